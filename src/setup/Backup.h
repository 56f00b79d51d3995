#pragma once
// The library-admin backup: a consistent copy of a library file, safe while desks are working.

#include <QString>

// Copies the library file `sourceFile` to `targetFile` through the store's online backup, checks
// the copy's integrity and only then puts it in place. Refuses an existing target; on any failure
// throws DbError and leaves no target behind.
void BackupLibrary(const QString &sourceFile, const QString &targetFile);
