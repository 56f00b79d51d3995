#pragma once
// Reads a supplier's bibliographic records (ISO 2709 or MARCXML; CNMARC or MARC 21) into the
// books the import takes. YAZ decodes the records and their character sets; Qt reads the MARCXML.

#include "transfer/TableReader.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <vector>

enum class MarcFormat { Automatic, Cnmarc, Marc21 };
enum class MarcCharset { Automatic, Utf8, Gb18030, Marc8 };

struct MarcOptions {
    MarcFormat format = MarcFormat::Automatic;
    MarcCharset charset = MarcCharset::Automatic;
    // Where the supplier puts its barcode numbers ("905" and 'b'); empty: numbers are made.
    QString numberTag;
    QChar numberCode;
};

// One record's book as its fields give it.
struct MarcBook {
    int record = 0;  // counted from 1, as the file holds them
    QString number;  // empty when the number is to be made from the class number
    QString isbn, title, author, publisher, published, category, price;
    QString classNumber;
    int copies = 1;
};

// Books decoded from a run of records, and the records of it that could not be read, each in the
// file's order.
struct MarcBatch {
    std::vector<MarcBook> books;
    std::vector<RowProblem> problems;
};

// Whether the content is ISO 2709 or MARCXML (the name does not matter).
bool IsMarcContent(const QByteArray &bytes);
bool IsMarcFile(const QString &path);

// A MARC file in memory with its records found. An ISO 2709 file's records are decoded while
// they are read, so that the import stores the first while the rest are still being decoded.
class MarcFile {
  public:
    // Throws TransferError when the content holds no record or is MARCXML that cannot be read.
    MarcFile(QByteArray bytes, const MarcOptions &options);

    // Hands the books to `take` a batch at a time, in the file's order and on the calling thread;
    // the batches after it are decoded meanwhile on other threads.
    void read(const std::function<void(MarcBatch &&)> &take) const;
    qsizetype recordCount() const { return recordCount_; }
    // The user named the field the numbers come from: no number is made.
    bool numbersFromField() const { return !options_.numberTag.isEmpty(); }

  private:
    struct Piece {
        int number = 0;  // the record's place, counted from 1
        qsizetype offset = 0;
        int size = 0;
    };
    QByteArray bytes_;
    MarcOptions options_;
    std::vector<Piece> pieces_;  // ISO 2709: each record's bytes
    MarcBatch xml_;              // MARCXML: read whole when the file is opened
    qsizetype recordCount_ = 0;
};

// Throws TransferError when the file cannot be read or holds no record.
MarcFile ReadMarcFile(const QString &path, const MarcOptions &options);

// Gives a book without a number its class number up to the first dot and a running number
// ("I242-001"), after the highest of that stem the library holds (`libraryNumbers`, as FoldKey
// folds them) or this numbering has made.
class MarcNumbering {
  public:
    explicit MarcNumbering(const QSet<QString> &libraryNumbers);
    // The book's own number, or one made for it when `make`; empty for a book with neither.
    QString numberFor(const MarcBook &book, bool make);

  private:
    QHash<QString, int> highest_;
};

// The columns of the rows the import takes from records, and a book's row among them.
QStringList MarcImportHeader();
Table::Row MarcImportRow(const MarcBook &book, const QString &number, const QString &stockedDate);

// The 中图法 main class of a class number ("I242.4" → "文学"); empty for none.
QString ClcMainClass(const QString &classNumber);
