#pragma once
// Real spreadsheet files, made the way the programs a school uses make them.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <variant>
#include <vector>

// A cell of a workbook: a text, a number, a date (written as a date cell), a boolean or a
// formatted number.
struct DateCell {
    int year, month, day;
};
// A number shown through a number format of its own ("000000", "0.00").
struct FormattedNumber {
    double value;
    const char *format;
};
// A formula with the value it computed when the sheet was last saved: a number (shown through
// `format` when one is given), a text, or an error value by its BIFF code (0x2A is #N/A).
struct ErrorValue {
    int code;
};
struct FormulaCell {
    const char *expression;
    std::variant<double, QString, ErrorValue> computed;
    const char *format = nullptr;
};
using Cell = std::variant<QString, double, DateCell, bool, FormattedNumber, FormulaCell>;
using SheetRows = std::vector<std::vector<Cell>>;

// libxlsxwriter: shared strings by default, inline strings in its constant-memory mode.
void WriteWorkbook(const QString &path, const SheetRows &rows, bool inlineStrings = false);
// An Excel 97-2003 .xls, through Debian's python3-xlwt (under Wine, the machine's own).
bool WriteXls(const QString &path, const SheetRows &rows, QString *error);
bool CanWriteXls();
// A zip holding the named parts with the given contents.
QByteArray ZipOf(const std::vector<std::pair<QString, QByteArray>> &parts);
// A workbook whose part (its sheet, or its shared strings) holds `content` and says it expands to
// `claimedSize` bytes (both of its headers say so).
QByteArray ZipClaimingSize(const QString &part, quint32 claimedSize,
                           const QByteArray &content = QByteArray(4096, '<'));
// The XML of a worksheet part, to read back what kind each cell was written as.
QByteArray PartOfZip(const QString &zipPath, const QString &part);
