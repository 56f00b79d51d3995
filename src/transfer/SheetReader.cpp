/*
 * Keeps a sheet format's name and row source, and runs the source through ReadAhead.
 */
#include "transfer/SheetReader.h"

#include "transfer/ReadAhead.h"

SheetReader::SheetReader(QString formatName, RowSource readRows)
    : formatName_(std::move(formatName)), readRows_(std::move(readRows)) {}

void SheetReader::read(TableSink &sink) {
    ReadAhead(readRows_)(sink);
}
