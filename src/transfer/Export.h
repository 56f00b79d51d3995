#pragma once
// The library's lists as a school hands them out: CSV for any tool, .xlsx for Excel.

#include "db/Store.h"
#include "transfer/CsvText.h"
#include "transfer/OutputFile.h"

#include <QDateTime>
#include <QIODevice>

#include <optional>

enum class ExportKind { Books, Readers, Loans, Overdue };

struct ExportSheet {
    QString name;  // the sheet's name in a workbook
    QStringList header;
    std::vector<bool> numberColumn;  // counts; every other column is text, as stored
    // Text columns whose plain numbers (a price, a number of copies) go into a workbook as numbers,
    // shown with the text's decimals, so that a sum over them works.
    std::vector<bool> amountColumn;
    // The rows: the store's own record set where it holds them as they go out, else made here.
    std::optional<Recordset> records;
    std::vector<QStringList> rows;

    qsizetype rowCount() const { return records ? records->RecordCount() : qsizetype(rows.size()); }
    QString cell(qsizetype row, int column) const {
        return records ? records->cellText(int(row), column) : rows[std::size_t(row)][column];
    }
};

// Overdue means due strictly before `now`.
ExportSheet ReadExport(const ConnectionPtr &conn, ExportKind kind, const QDateTime &now);

// RFC 4180 CSV with CR LF; UTF-8 with a byte-order mark, or GB18030. A cell that Excel would take
// for a formula is written with a leading apostrophe. Written as it is made, so that a large
// library is never held twice; false when `out` refuses a write.
bool WriteCsv(const ExportSheet &sheet, TextEncoding encoding, QIODevice &out);

// The most characters one cell of a workbook holds.
constexpr qsizetype kXlsxCellLimit = 32767;

// Writes the workbook and puts it in place. Throws TransferError when it cannot be written, and
// for a value longer than a cell holds (naming its row and column).
void WriteXlsx(const ExportSheet &sheet, OutputFile &out);

// Loans due before `now`, grouped for their class teachers: by class, then name in pinyin order.
// The formats an export writes, by the file name's extension; empty for any other name.
enum class ExportFormat { Csv, Xlsx };
std::optional<ExportFormat> ExportFormatOf(const QString &fileName);

// Writes the sheet in the format its name says, CSV in `encoding` or a workbook, and puts it in
// place. Throws TransferError when the name fits neither or the file cannot be written.
void WriteExportFile(const ExportSheet &sheet, OutputFile &out, TextEncoding encoding);
// What an export tells when it is done.
QString ExportWrittenText(const ExportSheet &sheet, const QString &file);

struct OverdueLoan {
    QString card, name, className, book, title;
    QDateTime lent, due;
    int daysOverdue = 0;
};
std::vector<OverdueLoan> ReadOverdueLoans(const ConnectionPtr &conn, const QDateTime &now);
