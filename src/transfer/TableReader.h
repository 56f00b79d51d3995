#pragma once
// Reads a school's spreadsheet row by row: CSV (UTF-8, UTF-16 or GB18030), .xlsx and .xls.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>
#include <vector>

// A file that cannot be read at all; the message is for the operator.
class TransferError : public std::runtime_error {
  public:
    explicit TransferError(const QString &message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString &message() const { return message_; }

  private:
    QString message_;
};

// A problem with one row ("第 N 行：…"); line 0 is the file as a whole.
struct RowProblem {
    int line = 0;
    QString text;
};

struct Table {
    struct Row {
        int line = 0;  // the row's number as the spreadsheet or the text editor shows it
        QStringList cells;
    };
    int headerLine = 0;
    QStringList header;
    std::vector<Row> rows;
    std::vector<RowProblem> problems;  // rows that could not be laid out under the header
    bool records = false;              // the lines count a MARC file's records, not a sheet's rows
    std::vector<RowProblem> notes;     // rows passed over on purpose (a title above the header)
};

// Where rows go as they are read, in the file's order: the header once, then each row laid out
// under it (as wide as the header) or the problem that kept it out. A reader of another format
// (MARC records, say) feeds an import through the same calls.
class TableSink {
  public:
    virtual ~TableSink() = default;
    // Whether a row names columns; a row above the header holding a single text that does not
    // is a title, passed over.
    virtual bool namesColumns(const QStringList &cells) const {
        (void)cells;
        return true;
    }
    virtual void header(int line, const QStringList &cells) = 0;
    virtual void row(Table::Row &&row) = 0;
    virtual void problem(RowProblem &&problem) = 0;
    virtual void note(RowProblem &&note) = 0;
    // How far through the file the reader is, in any unit.
    virtual void progress(qint64 done, qint64 total) {
        (void)done;
        (void)total;
    }
};

// A file opened and checked, ready to be read into a sink. Throws TransferError while reading
// when the file turns out to be unreadable; rows already handed on must then be dropped.
using RowSource = std::function<void(TableSink &sink)>;

enum class TextEncoding { Automatic, Utf8, Gb18030 };

// The longest cell a spreadsheet can hold (Excel's own limit); a longer one is not a record.
inline constexpr int kMaxCellLength = 32767;
// The most a file, or one part of an .xlsx, may take when read or expanded.
inline constexpr qint64 kMaxFileBytes = qint64(512) << 20;

// Excel runs a CSV cell that begins with = + - @ (or a tab or CR) as a formula; the export writes
// such a cell with an apostrophe in front, and the import takes that apostrophe off again. A cell
// that already begins with apostrophes before such a character gets one more, so that every text
// comes back as it went out.
bool CsvCellNeedsMark(QStringView cell);

// Opens a file handed in for reading. Throws TransferError, saying why in Chinese, when it is
// missing, cannot be opened or is larger than kMaxFileBytes.
void OpenHandedInFile(QFile &file, const QString &path);

// The format comes from the content; the name only has to agree with it. Throws TransferError
// at once when the file is missing, unreadable or too large.
RowSource TableFileSource(const QString &path, TextEncoding encoding = TextEncoding::Automatic);
// The whole file gathered in memory (small files, tests).
Table ReadTableFile(const QString &path, TextEncoding encoding = TextEncoding::Automatic);

Table ReadCsv(const QByteArray &bytes, TextEncoding encoding = TextEncoding::Automatic);
Table ReadXlsx(const QByteArray &bytes);
Table ReadXls(const QByteArray &bytes);

// Collects what a source reads into a Table; throws as the readers do when there is no header
// or no row under it.
Table CollectTable(const RowSource &source);

// A spreadsheet number as a person sees it: integral values in plain digits, never an exponent.
QString NumberText(double value);
// An Excel serial day number (with its time as the fraction) as "YYYY-MM-DD[ HH:MM:SS]".
QString SerialDateText(double serial, bool base1904);
// A zero-based column as a spreadsheet labels it: A, B, ..., Z, AA, ...
QString ColumnLetters(int column);
// "C5": a cell as a spreadsheet names it; row counted from 1.
QString CellName(int column, int line);
