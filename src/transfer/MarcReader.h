#pragma once
// Reads a supplier's bibliographic records (ISO 2709 or MARCXML; CNMARC or MARC 21) into the
// books the import takes, each a row of named fields. YAZ decodes the records and their character sets; Qt
// reads the MARCXML.

#include "transfer/MarcOptions.h"
#include "transfer/RowReader.h"

#include <QByteArray>
#include <QDate>

#include <functional>
#include <vector>

// One record's book as its fields give it.
struct MarcBook {
    int record = 0;       // counted from 1, as the file holds them
    QStringList numbers;  // each copy's, from the field named; empty when numbers are made
    QString isbn, title, author, publisher, published, category, price;
    QString classNumber;
    int copies = 1;   // the holdings' copies, each a row of its own
    int volumes = 1;  // of one copy (册数)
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
class MarcReader : public RowReader {
  public:
    // `stocked` is the day the books come in. Throws TransferError when the content holds no
    // record or is MARCXML that cannot be read.
    MarcReader(QByteArray bytes, const MarcOptions &options, QDate stocked);

    QString formatName() const override;
    bool countsRecords() const override { return true; }
    // A record's row names the book's columns; without a number field named, its number is left
    // to be made from the class number (BookNumbers.h).
    void read(TableSink &sink) override;
    qsizetype recordCount() const { return recordCount_; }

  private:
    struct Piece {
        int number = 0;  // the record's place, counted from 1
        qsizetype offset = 0;
        int size = 0;
        QString problem;  // refused as split, before decoding
    };
    void hand(MarcBatch &&batch, TableSink &sink) const;
    NamedRow rowOf(const MarcBook &book, const QString &number) const;

    QByteArray bytes_;
    MarcOptions options_;
    QString stocked_;
    std::vector<Piece> pieces_;  // ISO 2709: each record's bytes
    MarcBatch xml_;              // MARCXML: read whole when the file is opened
    qsizetype recordCount_ = 0;
};

// The 中图法 main class of a class number ("I242.4" → "文学"); empty for none.
QString ClcMainClass(const QString &classNumber);
