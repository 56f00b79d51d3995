#pragma once
// Reading a large file and storing its rows take about as long as each other: the file is read on
// a thread of its own, a batch of rows ahead of the store.

#include "transfer/TableSink.h"

// A source that runs `source` on another thread and hands what it reads to the sink on the
// calling thread, in the same order and with the same exceptions. At most a few thousand rows
// wait between the two. A fault in the sink stops the reading before the exception goes on.
RowSource ReadAhead(RowSource source);
