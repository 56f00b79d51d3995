#pragma once
// Bringing a school's rows into the library under the same rules as the windows that add them,
// all or nothing.

#include "db/Store.h"
#include "transfer/Records.h"
#include "transfer/TableReader.h"

#include <functional>

struct ImportOptions {
    bool checkOnly = false;  // validate, write nothing
    bool skipBad = false;    // store the good rows, list the others
};

struct ImportOutcome {
    int goodRows = 0;
    int stored = 0;
    std::vector<RowProblem> problems;  // in the order of the file's lines
    bool headerRefused = false;        // nothing could be checked under a bad header
};

// Called with the number of rows stored so far and the number to store.
using ImportProgress = std::function<void(qint64 done, qint64 total)>;

// Throws DbError when the store fails; then nothing is stored.
ImportOutcome ImportTable(const ConnectionPtr &conn, RecordKind kind, const Table &table,
                          const ImportOptions &options, const ImportProgress &progress = {});
