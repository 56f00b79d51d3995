#pragma once
// The shape every import format's reader has: made for a file that OpenRowReader (FileReaders.h)
// has opened and checked, it says what the file is and hands its rows to a sink.

#include "transfer/TableSink.h"

#include <QString>

class RowReader {
  public:
    virtual ~RowReader() = default;
    // What the file turned out to be, for the operator ("CSV 文件").
    virtual QString formatName() const = 0;
    // Whether the lines of the problems count records (a MARC file's) rather than a sheet's rows.
    virtual bool countsRecords() const { return false; }
    // Hands the rows to the sink (as TableSink.h says, on the calling thread) while reading ahead
    // on threads of its own. Throws TransferError when the file turns out to be unreadable; the
    // rows handed on before must then be dropped. Read once.
    virtual void read(TableSink &sink) = 0;
};
