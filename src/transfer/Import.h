#pragma once
// Bringing a school's rows into the library under the same rules as the windows that add them,
// all or nothing. Rows are read, checked and stored as they come, so that a file of any length
// takes little memory.

#include "db/Store.h"
#include "transfer/FileReaders.h"
#include "transfer/Records.h"
#include "transfer/TableSink.h"

#include <QStringList>

#include <functional>
#include <memory>

struct ImportOptions {
    bool checkOnly = false;    // validate, write nothing
    bool skipBad = false;      // store the good rows, list the others
    bool recordLines = false;  // the lines count a MARC file's records, not a sheet's rows
    // Told of each row that passes the checks: its line and the values it stores, in the order of
    // ImportColumns (a preview of the rows, their made numbers included).
    std::function<void(int line, const QStringList &values)> accepted;
    // Asked on the calling thread as the reading goes on (with each progress); true ends the
    // import there, nothing stored.
    std::function<bool()> cancelled;
};

// The most problems kept one by one; the rest are counted.
inline constexpr std::size_t kProblemsKept = 100;

struct ImportOutcome {
    qint64 goodRows = 0;
    qint64 stored = 0;
    std::vector<RowProblem> problems;  // the first kProblemsKept, in the order of the file's lines
    qint64 problemCount = 0;           // all of them
    std::vector<RowProblem> notes;     // rows passed over on purpose (a title above the header)
    // Rows stored or storable that the operator should look at (a book the library already
    // holds): the first kProblemsKept, and how many in all.
    std::vector<RowProblem> warnings;
    qint64 warningCount = 0;
    bool headerRefused = false;  // nothing could be checked under a bad header
    bool records = false;        // the lines count records, not a sheet's rows
    bool cancelled = false;      // ended by ImportOptions::cancelled; nothing stored
};

// Called with how far reading the file has come, in any unit, and where it ends.
using ImportProgress = std::function<void(qint64 done, qint64 total)>;

// The reader for a file handed in for `kind`; throws TransferError, as OpenRowReader does, and for
// records that are not books.
std::unique_ptr<RowReader> OpenImportFile(const QString &path, RecordKind kind,
                                          const FileReadOptions &options);
// Reads the file into the library: what library-admin's import does, and what a window would.
// Throws DbError when the store fails and TransferError when the file turns out to be unreadable;
// then nothing is stored. `progress` is called on the calling thread.
ImportOutcome ImportFile(const ConnectionPtr &conn, RecordKind kind, RowReader &reader, ImportOptions options,
                         const ImportProgress &progress = {});

// What the operator is told of an import that ran to its end: the problems, the rows passed over, then the
// closing line; and whether it went through.
struct ImportReport {
    QStringList lines;
    bool succeeded = false;
};
ImportReport ReportOfImport(const ImportOutcome &outcome, RecordKind kind, const ImportOptions &options);
// The closing line of an import the store refused.
QString ImportStoreFailure(RecordKind kind, const QString &storeDescription);

// Reads `source` into the library. Throws DbError when the store fails and TransferError when
// the file turns out to be unreadable; then nothing is stored.
ImportOutcome ImportRows(const ConnectionPtr &conn, RecordKind kind, const RowSource &source,
                         const ImportOptions &options, const ImportProgress &progress = {});
// The same for a table already in memory.
ImportOutcome ImportTable(const ConnectionPtr &conn, RecordKind kind, const Table &table,
                          const ImportOptions &options, const ImportProgress &progress = {});
