#pragma once
// Reading a large file and storing its rows take about as long as each other: the file is read on
// threads of their own, a few batches of rows ahead of the store.

#include "transfer/TableSink.h"

#include <cstddef>
#include <functional>

// A source that runs `source` on another thread and hands what it reads to the sink on the
// calling thread, in the same order and with the same exceptions. At most a few thousand rows
// wait between the two. A fault in the sink stops the reading before the exception goes on.
RowSource ReadAhead(RowSource source);

// The same for a file read in pieces that can be read apart from each other (a MARC file's
// records): `read` is called for each piece, on one of `threads` threads, and the sink is handed
// the pieces in their order, a fault after the pieces before it. At most a few pieces wait.
RowSource ReadAheadInPieces(std::size_t pieces, std::function<void(std::size_t piece, TableSink &sink)> read,
                            int threads);
