#pragma once
// How a spreadsheet shows its numbers, dates and cell names, as the messages and the import give them.

#include <QString>

// A spreadsheet number as a person sees it: integral values in plain digits, never an exponent.
QString NumberText(double value);
// An Excel serial day number (with its time as the fraction) as "YYYY-MM-DD[ HH:MM:SS]".
QString SerialDateText(double serial, bool base1904);
// A zero-based column as a spreadsheet labels it: A, B, ..., Z, AA, ...
QString ColumnLetters(int column);
// "C5": a cell as a spreadsheet names it; row counted from 1.
QString CellName(int column, int line);
