#pragma once
// Writes a large, realistic library for the benchmark: `library-admin create` makes the file with
// the program's own schema, then books, readers and current loans go in one transaction.

#include <QString>

namespace bench {

struct LibrarySize {
    int books = 200000;
    int readers = 20000;
    int loans = 10000;
};

// Makes `directory`/libary.mdb (the directory must exist and hold no library). Throws
// std::runtime_error on any failure.
void GenerateLibrary(const QString &directory, const LibrarySize &size, const QString &libraryAdmin);

}  // namespace bench
