#pragma once
// A new library file, written through the SQLite C API: the file's own column types, its indexes
// and its marks (the server's are CreateServerSchema's, db/pg/ServerStore.h).

#include "db/Connection.h"

#include <QString>

namespace Schema {

// Writes a new, empty library file: the five tables, their indexes and the marks. Refuses an
// existing file.
void CreateLibraryFile(const QString &filePath);

// The refusal a moved file's triggers raise, which the engine tells as the move.
inline constexpr const char *MovedRefusal = "library moved to a server";

// Marks the library file on `file` as moved to the server's `service`, inside the caller's open
// Transaction: from its commit, every change in the file is refused (on connections already open
// too), and opening it says where the library lives now. Unmarking puts it back as it was.
void MarkLibraryFileMoved(const ConnectionPtr &file, const QString &service);
void UnmarkLibraryFileMoved(const ConnectionPtr &file);

}  // namespace Schema
