#pragma once
// A new library file, written through the SQLite C API: the file's own column types, its indexes
// and its marks (the server's are CreateServerSchema's, db/pg/ServerStore.h).

#include <QString>

namespace Schema {

// Writes a new, empty library file: the five tables, their indexes and the marks. Refuses an
// existing file.
void CreateLibraryFile(const QString &filePath);

}  // namespace Schema
