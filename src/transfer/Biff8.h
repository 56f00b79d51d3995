#pragma once
// The first worksheet of an Excel 97-2003 workbook stream (BIFF8), as its cells show: text, numbers
// through their number formats, the last computed value of each formula, and error values.

#include <QByteArray>
#include <QString>

#include <map>
#include <set>

struct BiffCell {
    QString text;
    bool error = false;  // `text` is an error value such as #N/A
};

// Cells by row and column (row << 16 | column, both from 0), in the sheet's order.
using BiffCells = std::map<quint32, BiffCell>;

// Reads the "Workbook" stream, and into `hiddenRows` (when given) the rows the sheet hides (from
// 0); throws TransferError for a stream it cannot read.
BiffCells ReadBiff8FirstSheet(const QByteArray &stream, std::set<quint16> *hiddenRows = nullptr);
