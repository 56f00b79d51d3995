/*
 * Reads the library's records and loans from the database into an ExportSheet and writes that
 * sheet as CSV or as an Excel workbook. ReadExport fills the sheet: book and reader records stay
 * in the database's record set, while loan rows are built here as text. WriteExportFile then picks
 * the writer by the target's extension. Both writers fetch values through sheet.cell(), so it
 * makes no difference to them which form holds the rows. The output file is put in place last,
 * once everything has been written without an error.
 */
#include "transfer/Export.h"

#include "db/Dialect.h"
#include "db/Schema.h"
#include "db/Statements.h"
#include "platform/FileKinds.h"
#include "platform/Platform.h"
#include "transfer/FileErrors.h"
#include "transfer/Records.h"
#include "transfer/TransferError.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringEncoder>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {

// Header and SELECT list are built in the same loop, so a header index is also the record set's
// column index. The rows are not copied into sheet.rows; ExportSheet::cell() reads them from the
// record set.
ExportSheet ReadRecords(const ConnectionPtr &conn, RecordKind kind) {
    ExportSheet sheet;
    sheet.name = KindName(kind);
    QStringList columns;
    for (const ImportColumn &column : ImportColumns(kind)) {
        sheet.header << column.column;
        columns << QuotedName(column.column);
    }
    // Both flag lists must be as long as the header, because WriteXlsx indexes them with every
    // header column.
    sheet.numberColumn.assign(std::size_t(sheet.header.size()), false);
    sheet.amountColumn.assign(std::size_t(sheet.header.size()), false);
    for (const QString &amount : {Schema::Book::Price, Schema::Book::Copies}) {
        // A name missing from the header gives -1 and is passed over; reader sheets get no amount
        // columns, even for a column of the same name.
        if (const qsizetype at = sheet.header.indexOf(amount); at >= 0 && kind == RecordKind::Books)
            sheet.amountColumn[std::size_t(at)] = true;
    }
    sheet.records =
        Execute(conn, QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                          .arg(columns.join(u','), TableOf(kind), conn->dialect().insertionOrder()));
    return sheet;
}

// Every current loan with its reader and book; `dueBefore` keeps only those due before it.
Recordset ReadLoans(const ConnectionPtr &conn, const std::optional<QDateTime> &dueBefore) {
    using namespace Schema;
    // The first arg() call fills %1 to %9 and the second %10 to %12. The SELECT order is a
    // contract: callers read the cells by position, 0 to 4 for card, name, class, book and title,
    // 5 for the lending time and 6 for the due time. The LEFT JOINs keep a loan whose reader or
    // book has no matching row.
    const QString sql =
        QStringLiteral(
            "SELECT l.%1, r.%2, r.%3, l.%4, b.%5, l.%6, l.%7 FROM %8 l"
            " LEFT JOIN %9 r ON %10 LEFT JOIN %11 b ON %12")
            .arg(QuotedName(Loan::Reader), QuotedName(Reader::Name), QuotedName(Reader::Class),
                 QuotedName(Loan::Book), QuotedName(Book::Title), QuotedName(Loan::LentTime),
                 QuotedName(Loan::DueTime), Schema::Table::Loan, Schema::Table::Reader)
            .arg(Sql::Equals(conn->dialect(), Reader::Card, QStringLiteral("r.") + QuotedName(Reader::Card),
                             QStringLiteral("l.") + QuotedName(Loan::Reader)),
                 Schema::Table::Book,
                 Sql::Equals(conn->dialect(), Book::Number, QStringLiteral("b.") + QuotedName(Book::Number),
                             QStringLiteral("l.") + QuotedName(Loan::Book)));
    if (dueBefore)
        return Execute(conn,
                       sql + QStringLiteral(" WHERE l.%1 < ? ORDER BY l.%1").arg(QuotedName(Loan::DueTime)),
                       {Value(*dueBefore)});
    return Execute(conn, sql + QStringLiteral(" ORDER BY l.%1").arg(QuotedName(Loan::LentTime)));
}

// A stored time as the clock on the wall showed it, without its time zone: comparing and printing
// local times asks the C library for the zone each time, which costs more than the rest of a
// large export.
QDateTime WallClock(const QDateTime &time) {
    return QDateTime(time.date(), time.time(), Qt::UTC);
}
// Characters 0 to 9 are the date and those from 11 on the time, so "2024-03-01 08:30:00" splits
// around the space. If either half does not parse, the result is an invalid QDateTime, which
// TimeText turns into an empty cell.
QDateTime WallClock(const Value &stored) {
    // Stored as "YYYY-MM-DD HH:MM:SS" by either store.
    const QString text = stored.toText();
    const QDate date = QDate::fromString(QStringView(text).left(10), Qt::ISODate);
    const QTime time = QTime::fromString(QStringView(text).mid(11), Qt::ISODate);
    return date.isValid() && time.isValid() ? QDateTime(date, time, Qt::UTC) : QDateTime();
}

QString TimeText(const QDateTime &time) {
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// Follows the column order of the SELECT in ReadLoans; the overdue sheet adds an eighth column for
// the days.
const QStringList &LoanHeader() {
    static const QStringList header{Schema::Reader::Card,      Schema::Reader::Name, Schema::Reader::Class,
                                    Schema::Book::Number,      Schema::Book::Title,  Schema::Loan::LentTime,
                                    QStringLiteral("应还时间")};
    return header;
}

// Classes in the order of the school year: 高一 before 高二, which pinyin alone would not give
// (er < san < yi). The numerals become digits and the collator compares numbers as numbers.
QString ClassSortKey(const QString &className) {
    static const QString numerals = QStringLiteral("一二三四五六七八九");
    QString key = className;
    for (QChar &c : key) {
        // The position in the list gives the digit: 二 is at 1 and becomes '2', so 高二 sorts as 高2.
        // Characters outside the list, such as 十, stay as they are.
        if (const qsizetype n = numerals.indexOf(c); n >= 0)
            c = QChar(char16_t(u'1' + n));
    }
    return key;
}

// The decimals of a plain number ("59.70": 2) that a workbook can hold without changing what it
// shows (no leading zeros, at most 15 digits); -1 for any other text.
int PlainNumberDecimals(const QString &text) {
    // For "59.70" the scan counts two whole digits, steps over the point and counts two decimals.
    // The test below 128 keeps out full-width and other non-ASCII digits, which isDigit() accepts
    // as well.
    qsizetype i = text.startsWith(u'-') ? 1 : 0;
    const qsizetype wholeStart = i;
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128)
        ++i;
    const qsizetype whole = i - wholeStart;
    // A single zero may stand before the point, so "0.5" passes with one decimal, but "007" and
    // ".5" stay text.
    if (whole == 0 || (whole > 1 && text[wholeStart] == u'0'))
        return -1;
    qsizetype decimals = 0;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128) {
            ++i;
            ++decimals;
        }
        if (decimals == 0)
            return -1;
    }
    // Anything left over, such as a unit or an exponent, makes the value text. A double keeps 15
    // significant decimal digits, so a longer number could come back changed.
    if (i != text.size() || whole + decimals > 15)
        return -1;
    return int(decimals);
}

// For file and zip errors the system's reason is used when errno was set, since it says more than
// the library's code; with zero a general text stands in.
QString XlsxErrorText(lxw_error error, int systemError) {
    switch (error) {
        case LXW_ERROR_CREATING_XLSX_FILE:
        case LXW_ERROR_CREATING_TMPFILE:
            return systemError != 0 ? ErrnoText(systemError) : QStringLiteral("文件建立不了");
        case LXW_ERROR_MEMORY_MALLOC_FAILED:
            return QStringLiteral("内存不够");
        case LXW_ERROR_ZIP_FILE_OPERATION:
        case LXW_ERROR_ZIP_FILE_ADD:
        case LXW_ERROR_ZIP_CLOSE:
            return systemError != 0 ? ErrnoText(systemError) : QStringLiteral("写入时出错，可能磁盘已满");
        default:
            return QStringLiteral("写入时出错（%1）").arg(QString::fromUtf8(lxw_strerror(error)));
    }
}

// A cell with a comma, quote or line break is wrapped in quotes and its own quotes are doubled:
// a"b becomes "a""b".
void AppendCsvCell(QString &out, const QString &cell) {
    bool quote = false;
    for (const QChar c : cell) {
        if (c == u',' || c == u'"' || c == u'\n' || c == u'\r') {
            quote = true;
            break;
        }
    }
    if (quote)
        out += u'"';
    // The mark goes inside the quotes, so that it is the cell's first character once a reader has
    // removed them: =A1,B1 is written as "'=A1,B1".
    if (CsvCellNeedsMark(cell))
        out += u'\'';
    if (!quote) {
        out += cell;
        return;
    }
    for (const QChar c : cell) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
}

}  // namespace

std::vector<OverdueLoan> ReadOverdueLoans(const ConnectionPtr &conn, const QDateTime &now) {
    const Recordset rs = ReadLoans(conn, now);
    // Brought to the same zone-free form as the stored times, so that the dates below are compared
    // as the wall clock showed them.
    const QDateTime wallNow = WallClock(now);
    std::vector<OverdueLoan> loans;
    loans.reserve(std::size_t(rs.RecordCount()));
    for (int row = 0; row < rs.RecordCount(); ++row) {
        OverdueLoan loan;
        loan.card = rs.cellText(row, 0);
        loan.name = rs.cellText(row, 1);
        loan.className = rs.cellText(row, 2);
        loan.book = rs.cellText(row, 3);
        loan.title = rs.cellText(row, 4);
        loan.lent = WallClock(rs.cell(row, 5));
        loan.due = WallClock(rs.cell(row, 6));
        // Days on the calendar, as a teacher counts them; a loan due earlier today is one day late.
        loan.daysOverdue = int(std::max<qint64>(1, loan.due.date().daysTo(wallNow.date())));
        loans.push_back(std::move(loan));
    }
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    collator.setNumericMode(true);
    // Each different class name gets its key once here, instead of at every comparison of the
    // sort.
    QHash<QString, QString> classKeys;
    for (const OverdueLoan &loan : loans)
        classKeys.insert(loan.className, ClassSortKey(loan.className));
    // Class decides first, then name, then the earlier due time; loans equal in all three keep the
    // order the query gave them.
    std::stable_sort(loans.begin(), loans.end(), [&](const OverdueLoan &a, const OverdueLoan &b) {
        if (const int byClass = collator.compare(classKeys.value(a.className), classKeys.value(b.className));
            byClass != 0)
            return byClass < 0;
        if (const int byName = collator.compare(a.name, b.name); byName != 0)
            return byName < 0;
        return a.due < b.due;
    });
    return loans;
}

// Only the overdue list depends on `now`; the other kinds ignore it.
ExportSheet ReadExport(const ConnectionPtr &conn, ExportKind kind, const QDateTime &now) {
    switch (kind) {
        case ExportKind::Books:
            return ReadRecords(conn, RecordKind::Books);
        case ExportKind::Readers:
            return ReadRecords(conn, RecordKind::Readers);
        case ExportKind::Loans: {
            ExportSheet sheet;
            sheet.name = QStringLiteral("借阅");
            sheet.header = LoanHeader();
            sheet.numberColumn.assign(std::size_t(sheet.header.size()), false);
            sheet.amountColumn.assign(std::size_t(sheet.header.size()), false);
            const Recordset rs = ReadLoans(conn, std::nullopt);
            for (int row = 0; row < rs.RecordCount(); ++row) {
                QStringList cells;
                for (int c = 0; c < 5; ++c)
                    cells << rs.cellText(row, c);
                // The times are parsed and printed again instead of copied, so both loan sheets
                // show them in one form and an unreadable time comes out empty.
                cells << TimeText(WallClock(rs.cell(row, 5))) << TimeText(WallClock(rs.cell(row, 6)));
                sheet.rows.push_back(std::move(cells));
            }
            return sheet;
        }
        case ExportKind::Overdue: {
            ExportSheet sheet;
            sheet.name = QStringLiteral("超期");
            sheet.header = LoanHeader();
            sheet.header << QStringLiteral("超期天数");
            sheet.numberColumn.assign(std::size_t(sheet.header.size()), false);
            // The day count, added last to the header, is the one column written as a plain
            // number.
            sheet.numberColumn.back() = true;
            sheet.amountColumn.assign(std::size_t(sheet.header.size()), false);
            for (const OverdueLoan &loan : ReadOverdueLoans(conn, now)) {
                sheet.rows.push_back({loan.card, loan.name, loan.className, loan.book, loan.title,
                                      TimeText(loan.lent), TimeText(loan.due),
                                      QString::number(loan.daysOverdue)});
            }
            return sheet;
        }
    }
    return {};
}

bool WriteCsv(const ExportSheet &sheet, TextEncoding encoding, QIODevice &out) {
    QStringEncoder encoder(encoding == TextEncoding::Gb18030 ? "GB18030" : "UTF-8");
    // The mark is what makes Excel on Windows read the file as UTF-8.
    if (encoding != TextEncoding::Gb18030 && out.write("\xEF\xBB\xBF") != 3)
        return false;
    constexpr qsizetype kChunk = 1 << 17;
    QString text;
    text.reserve(kChunk + 4096);
    // Encodes and writes what has gathered, then empties the buffer; a short write counts as a
    // failure. Called after whole rows only, so no character is split between two calls.
    auto flush = [&] {
        const QByteArray bytes = encoder.encode(text);
        text.clear();
        return out.write(bytes) == bytes.size();
    };
    const int columns = int(sheet.header.size());
    // Row -1 stands for the header, so a sheet without rows still yields its header line.
    for (qsizetype row = -1; row < sheet.rowCount(); ++row) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                text += u',';
            AppendCsvCell(text, row < 0 ? sheet.header[c] : sheet.cell(row, c));
        }
        text += QStringLiteral("\r\n");
        // Checked once a row, so the buffer can outgrow kChunk by the length of one row.
        if (text.size() >= kChunk && !flush())
            return false;
    }
    // Writes the rows gathered since the last full chunk.
    return flush();
}

// The library writes to the file by name, not through out.device(). Every failure leaves by an
// exception before putInPlace() is reached.
void WriteXlsx(const ExportSheet &sheet, OutputFile &out) {
    const QString shown = QDir::toNativeSeparators(out.target());
    // Builds the exception without throwing it, so that each caller has a visible throw.
    auto failed = [&](lxw_error error, int systemError) {
        return TransferError(
            QStringLiteral("无法写入文件 %1（%2）。").arg(shown, XlsxErrorText(error, systemError)));
    };
    // libxlsxwriter tells its failures on standard error in English; they are told here instead.
    const platform::QuietStandardError quiet;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;  // rows go straight to the file: any size of library
    // libxlsxwriter opens its file by a narrow name; the new file's own name is ASCII where that
    // matters, and it is moved into place by the wide API.
    const QByteArray fileName = platform::NarrowFileName(out.handOver());
    if (fileName.isEmpty())
        throw TransferError(
            QStringLiteral("无法写入文件 %1（文件夹的名字里有这台电脑的代码页写不出的字，请换一个文件夹）。")
                .arg(shown));
    // Cleared before the call, so that an error left over from earlier work is not reported as the
    // reason for this one.
    errno = 0;
    lxw_workbook *workbook = workbook_new_opt(fileName.constData(), &options);
    if (!workbook)
        throw failed(LXW_ERROR_CREATING_XLSX_FILE, errno);
    // Closes the workbook when an exception leaves the function. It holds a reference to the
    // pointer, so setting `workbook` to null turns it off.
    struct Closed {
        lxw_workbook *&workbook;
        ~Closed() {
            if (workbook)
                workbook_close(workbook);
        }
    } closed{workbook};
    lxw_worksheet *worksheet = workbook_add_worksheet(workbook, sheet.name.toUtf8().constData());
    lxw_format *bold = workbook_add_format(workbook);
    // Text cells: Excel keeps the leading zeros and every digit of a card number or an ISBN.
    lxw_format *text = workbook_add_format(workbook);
    if (!worksheet || !bold || !text)
        throw failed(LXW_ERROR_MEMORY_MALLOC_FAILED, 0);
    format_set_bold(bold);
    format_set_num_format(text, "@");
    // One format for each number of decimals an amount shows with.
    std::vector<lxw_format *> decimalFormats;
    // The list's index is the number of decimals, so missing formats are made in order: a first
    // request for 2 adds "0", "0.0" and "0.00". PlainNumberDecimals allows 15 digits with at least
    // one before the point, which keeps the index at 14 or less.
    auto decimalFormat = [&](int decimals) {
        while (int(decimalFormats.size()) <= decimals) {
            lxw_format *format = workbook_add_format(workbook);
            if (!format)
                throw failed(LXW_ERROR_MEMORY_MALLOC_FAILED, 0);
            const int places = int(decimalFormats.size());
            const QByteArray code = places == 0 ? QByteArray("0") : "0." + QByteArray(places, '0');
            format_set_num_format(format, code.constData());
            decimalFormats.push_back(format);
        }
        return decimalFormats[std::size_t(decimals)];
    };
    // Excel's limit for one cell: a longer value would be lost, so the export stops and says where.
    // Counted as Excel counts, in UTF-16 units (as the import reads it back).
    auto checkLength = [&](qsizetype row, int c, const QString &cell) {
        // Exactly kXlsxCellLimit units still pass. The message gives row + 2 because the sheet
        // counts from 1 and its first line is the header; the row's first cell, cut to 40
        // characters, helps to find the record.
        if (cell.size() > kXlsxCellLimit)
            throw TransferError(
                QStringLiteral("无法导出到 %1：第 %2 行（%3 %4）的“%5”有 %6 个字符，Excel 的一个单元格最多 "
                               "%7 个字符。导出为 CSV 文件（.csv）就没有这个限制。")
                    .arg(shown)
                    .arg(row + 2)
                    .arg(sheet.header[0], sheet.cell(row, 0).left(40), sheet.header[c])
                    .arg(cell.size())
                    .arg(kXlsxCellLimit));
    };
    auto check = [&](lxw_error error) {
        if (error != LXW_NO_ERROR)
            throw failed(error, errno);
    };
    for (qsizetype c = 0; c < sheet.header.size(); ++c) {
        const bool numbers = sheet.numberColumn[std::size_t(c)] || sheet.amountColumn[std::size_t(c)];
        // The text format is set on the column too, so that it also covers the cells left
        // unwritten below because they are empty.
        check(worksheet_set_column(worksheet, lxw_col_t(c), lxw_col_t(c), numbers ? 10 : 18,
                                   numbers ? nullptr : text));
        check(worksheet_write_string(worksheet, 0, lxw_col_t(c), sheet.header[c].toUtf8().constData(), bold));
    }
    // Rows must be written from top to bottom: with constant_memory the library lets go of a row
    // once a later one is begun.
    for (qsizetype row = 0; row < sheet.rowCount(); ++row) {
        const auto rowNumber = lxw_row_t(row + 1);
        for (int c = 0; c < int(sheet.header.size()); ++c) {
            const QString cell = sheet.cell(row, c);
            if (cell.isEmpty())
                continue;
            checkLength(row, c, cell);
            errno = 0;
            // Three cases: a count becomes a number without a format; an amount such as "59.70"
            // becomes 59.7 shown with "0.00"; everything else, including an amount that is no
            // plain number, is written as text.
            if (sheet.numberColumn[std::size_t(c)])
                check(worksheet_write_number(worksheet, rowNumber, lxw_col_t(c), cell.toDouble(), nullptr));
            else if (const int decimals = sheet.amountColumn[std::size_t(c)] ? PlainNumberDecimals(cell) : -1;
                     decimals >= 0)
                check(worksheet_write_number(worksheet, rowNumber, lxw_col_t(c), cell.toDouble(),
                                             decimalFormat(decimals)));
            else
                check(worksheet_write_string(worksheet, rowNumber, lxw_col_t(c), cell.toUtf8().constData(),
                                             text));
        }
    }
    // Closing is what assembles the .xlsx file, so a full disk may show up only here.
    errno = 0;
    const lxw_error error = workbook_close(workbook);
    // workbook_close() frees the workbook even when it fails. The pointer must be null before
    // check() can throw, or Closed would close it a second time.
    workbook = nullptr;
    check(error);
    out.putInPlace();
}

// Takes what follows the last dot, in any case: "LIST.CSV" is CSV and "list.csv.xlsx" a workbook.
std::optional<ExportFormat> ExportFormatOf(const QString &fileName) {
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == u"csv")
        return ExportFormat::Csv;
    if (suffix == u"xlsx")
        return ExportFormat::Xlsx;
    return std::nullopt;
}

void WriteExportFile(const ExportSheet &sheet, OutputFile &out, TextEncoding encoding) {
    // The name judged is the target the user asked for, before anything is written.
    const std::optional<ExportFormat> format = ExportFormatOf(out.target());
    if (!format)
        throw TransferError(
            QStringLiteral("不能导出到 %1：文件名要以 .csv（CSV 文件）或 .xlsx（Excel 工作簿）结尾。")
                .arg(QDir::toNativeSeparators(out.target())));
    // WriteXlsx puts the file in place itself, and `encoding` has no bearing on a workbook.
    if (*format == ExportFormat::Xlsx) {
        WriteXlsx(sheet, out);
        return;
    }
    // WriteCsv tells of a refused write by returning false, so the result has to be checked before
    // the file is put in place.
    if (!WriteCsv(sheet, encoding, out.device()))
        out.failWriting();
    out.putInPlace();
}

// The count leaves out the header line. The path is filled in last, so that a percent sign with a
// digit in it is not taken for a placeholder.
QString ExportWrittenText(const ExportSheet &sheet, const QString &file) {
    return QStringLiteral("已导出 %1 行到 %2").arg(sheet.rowCount()).arg(QDir::toNativeSeparators(file));
}
