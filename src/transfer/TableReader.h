#pragma once
// Reads a school's spreadsheet into rows of texts: CSV (UTF-8, UTF-16 or GB18030), .xlsx and .xls.

#include <QByteArray>
#include <QString>
#include <QStringList>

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
};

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

// The format comes from the content; the name only has to agree with it.
Table ReadTableFile(const QString &path, TextEncoding encoding = TextEncoding::Automatic);

Table ReadCsv(const QByteArray &bytes, TextEncoding encoding = TextEncoding::Automatic);
Table ReadXlsx(const QByteArray &bytes);
Table ReadXls(const QString &path);

// A spreadsheet number as a person sees it: integral values in plain digits, never an exponent.
QString NumberText(double value);
// An Excel serial day number (with its time as the fraction) as "YYYY-MM-DD[ HH:MM:SS]".
QString SerialDateText(double serial, bool base1904);
// A zero-based column as a spreadsheet labels it: A, B, ..., Z, AA, ...
QString ColumnLetters(int column);
