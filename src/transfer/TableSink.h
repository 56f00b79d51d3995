#pragma once
// Where a reader hands what it reads.

#include "transfer/Table.h"

#include <functional>
#include <utility>
#include <vector>

// A record whose fields are named by the format itself (a MARC record's book): each value under
// its table column's name. A name the import does not know is passed over.
struct NamedRow {
    int line = 0;
    std::vector<std::pair<QString, QString>> fields;
};

// Rows go to the sink as they are read, in the file's order, their fields named: a sheet's by its
// header (once, then each row laid out under it, as wide as the header), a record's by the record
// itself; or the problem that kept a row out.
//
// Threads: every call but namesColumns() comes on the thread that started the reading, one at a
// time; a reader that reads ahead on other threads hands its rows over to that thread.
// namesColumns() may be asked from a reading thread, so it depends only on what the sink was made
// with, never on what it has been handed.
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
    // Sinks that only gather sheets pass records over.
    virtual void record(NamedRow &&row) { (void)row; }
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
