#pragma once
// Reads a supplier's bibliographic records (ISO 2709 or MARCXML; CNMARC or MARC 21) into the
// books the import takes. YAZ decodes the records and their character sets; Qt reads the MARCXML.

#include "transfer/TableReader.h"

#include <QSet>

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

struct MarcFile {
    std::vector<MarcBook> books;
    std::vector<RowProblem> problems;  // records that could not be read at all
    bool numbersFromField = false;     // the user named the field: no number is made
};

// Whether the content is ISO 2709 or MARCXML (the name does not matter).
bool IsMarcContent(const QByteArray &bytes);
bool IsMarcFile(const QString &path);

// Throws TransferError when the file cannot be read or holds no record.
MarcFile ReadMarcFile(const QString &path, const MarcOptions &options);
MarcFile ReadMarc(const QByteArray &bytes, const MarcOptions &options);

// The rows the import checks and stores, one per record, its line the record's place. A book
// without a number gets its class number up to the first dot and a running number ("I242-001"),
// after the highest the library (`libraryNumbers`, as FoldKey folds them) or the file holds.
Table MarcBooksTable(const MarcFile &file, const QSet<QString> &libraryNumbers, const QString &stockedDate);

// The 中图法 main class of a class number ("I242.4" → "文学"); empty for none.
QString ClcMainClass(const QString &classNumber);
