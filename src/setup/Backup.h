#pragma once
// The library-admin backup: a consistent copy of a library file, safe while desks are working.

#include <QString>

// Copies the library file `sourceFile` to `targetFile` through the store's online backup, checks
// the copy's integrity and only then puts it in place. Refuses an existing target; on any failure
// throws DbError and leaves no target behind.
void BackupLibrary(const QString &sourceFile, const QString &targetFile);

// The copy and its check alone: `sourceFile` copied into the new file `temporaryFile` through the
// online backup and checked. Throws DbError; the caller owns and removes the new file.
void CopyCheckedLibrary(const QString &sourceFile, const QString &temporaryFile);
