#pragma once
// Bringing a school's rows into the library under the same rules as the windows that add them,
// all or nothing. Rows are read, checked and stored as they come, so that a file of any length
// takes little memory.

#include "db/Store.h"
#include "transfer/Records.h"
#include "transfer/TableReader.h"

#include <functional>

struct ImportOptions {
    bool checkOnly = false;    // validate, write nothing
    bool skipBad = false;      // store the good rows, list the others
    bool recordLines = false;  // the lines count a MARC file's records, not a sheet's rows
};

// The most problems kept one by one; the rest are counted.
inline constexpr std::size_t kProblemsKept = 100;

struct ImportOutcome {
    qint64 goodRows = 0;
    qint64 stored = 0;
    std::vector<RowProblem> problems;  // the first kProblemsKept, in the order of the file's lines
    qint64 problemCount = 0;           // all of them
    std::vector<RowProblem> notes;     // rows passed over on purpose (a title above the header)
    bool headerRefused = false;        // nothing could be checked under a bad header
};

// Called with how far reading the file has come, in any unit, and where it ends.
using ImportProgress = std::function<void(qint64 done, qint64 total)>;

// Reads `source` into the library. Throws DbError when the store fails and TransferError when
// the file turns out to be unreadable; then nothing is stored.
ImportOutcome ImportRows(const ConnectionPtr &conn, RecordKind kind, const RowSource &source,
                         const ImportOptions &options, const ImportProgress &progress = {});
// The same for a table already in memory.
ImportOutcome ImportTable(const ConnectionPtr &conn, RecordKind kind, const Table &table,
                          const ImportOptions &options, const ImportProgress &progress = {});
