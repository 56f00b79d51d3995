#pragma once
// Copy cataloguing: the records of scanned ISBNs fetched from union catalogues and stored as books
// under the MARC import's rules.

#include "db/Store.h"
#include "transfer/Import.h"
#include "transfer/MarcOptions.h"
#include "transfer/RecordFetcher.h"
#include "transfer/TableSink.h"

#include <QDate>

#include <functional>
#include <optional>
#include <vector>

struct FetchRequest {
    int line = 0;    // its place in the list, counted from 1
    QString isbn;    // as scanned or typed
    QString number;  // the 图书编号 given with it ("ISBN=NUMBER"); empty: made as the import makes it
};

// "ISBN" or "ISBN=NUMBER".
FetchRequest FetchRequestOf(const QString &text, int line);
// A scanner's list, one ISBN (or ISBN=NUMBER) a line; blank lines are passed over.
QStringList FetchListLines(const QByteArray &bytes);

struct FetchedBook {
    FetchRequest request;
    std::optional<NamedRow> row;  // the record as the MARC reader names its fields
    QString target;               // the target that gave it
    QString line;                 // what the operator is told of this ISBN
};

// One target's record read by the MARC import's reader, its day of stocking `stocked`. `declared`
// is the character set the target gives; where the record's bytes contradict it, the record's own
// reading wins and `note` says so. Nothing, with `why` said, for a record that does not read or has
// no title.
std::optional<NamedRow> MapFetchedRecord(const QByteArray &record, MarcCharset declared, const QDate &stocked,
                                         QString &why, QString &note);

// Asks the targets in order for each ISBN and keeps the first record that maps; an ISBN asked
// twice is asked once. `each` hears of every ISBN as soon as its answer is in.
std::vector<FetchedBook> FetchBooks(RecordFetcher &fetcher, const std::vector<FetchRequest> &requests,
                                    const QDate &stocked,
                                    const std::function<void(const FetchedBook &)> &each = {});

// Stores the books found as the MARC import stores its records, all or nothing: an ISBN without a
// book is a problem at its place in the list; a record without an ISBN takes the one asked for, and
// a number given with the ISBN is the book's. Throws DbError.
ImportOutcome StoreFetchedBooks(const ConnectionPtr &conn, const std::vector<FetchedBook> &books,
                                const ImportOptions &options);
