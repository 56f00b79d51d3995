#pragma once
// What the CSV reader and the CSV export agree on: the text's encoding, and the mark that keeps a
// cell from being run as a formula.

#include <QStringView>

enum class TextEncoding { Automatic, Utf8, Gb18030 };

// Excel runs a CSV cell that begins with = + - @ (or a tab or CR) as a formula; the export writes
// such a cell with an apostrophe in front, and the import takes that apostrophe off again. A cell
// that already begins with apostrophes before such a character gets one more, so that every text
// comes back as it went out.
bool CsvCellNeedsMark(QStringView cell);
