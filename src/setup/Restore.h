#pragma once
// Putting a backup back as the library: checked first, never under an open desk, the library it
// replaces kept beside it.

#include <QString>
#include <QStringList>

struct RestoreOutcome {
    QString library;  // the library file now holding the backup's contents
    QString keptAs;   // where the replaced library is kept; empty when there was none
};

// Restores the backup file into the library file of `directory` and returns where everything
// went. Refuses (DbError, nothing changed) a backup that does not pass the library check, a
// library that a desk holds open or that is being written. The backup is copied beside the library
// and checked; then one rename puts it in place, and the old library keeps its contents as
// "libary.mdb.before-restore-DATE" (with its -wal, where it had one); no -wal or -shm of the old
// file stays beside the new one.
RestoreOutcome RestoreLibrary(const QString &backupFile, const QString &directory);

// What a restore tells: the backup now the library, then where the old library is kept.
QStringList RestoreLines(const QString &backupFile, const RestoreOutcome &outcome);
