#pragma once
// Where the program's library is, and opening a library on its engine: the file's (SQLite) or the
// server's that a library.ini beside it names. The one place that knows both engines.

#include "db/Connection.h"

#include <QString>

// The store the library.ini in `settingsDirectory` names (with the pg_service.conf there), or
// without one the file `libary.mdb` in `libraryDirectory`. Throws DbError for settings the
// program refuses.
StoreLocation ResolveStoreLocation(const QString &libraryDirectory, const QString &settingsDirectory);
// The program's library, resolved the first time it is asked for (start-up's first connection)
// and kept for the process: a changed library.ini takes effect at the next start.
StoreLocation ProgramStoreLocation();
ConnectionPtr OpenStore(const StoreLocation &location);

// The program's library (ProgramStoreLocation).
ConnectionPtr OpenLibraryConnection();
// The library file at this path, always the file.
ConnectionPtr OpenLibraryConnection(const QString &filePath);
// The library kept in this directory: the server its library.ini names, else its libary.mdb (its
// settings read now).
ConnectionPtr OpenLibraryInDirectory(const QString &directory);
// The library whose file would be at this path: the program's library for the program's own
// libary.mdb, as OpenLibraryInDirectory for another directory's libary.mdb. The data controls use
// it with their connection text.
ConnectionPtr OpenLibraryForFile(const QString &filePath);

// Tests point the program at a library of their own (and its location is resolved again); the
// program never calls this.
void SetLibraryDirectoryForTesting(const QString &directory);
