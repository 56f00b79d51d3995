#pragma once
// The library-admin check: the store's own integrity check and the library's bookkeeping.

#include "db/Store.h"

#include <QString>
#include <QStringList>

// Every problem found in the library file at `filePath`, each in plain words; empty when the file
// is sound. A file that cannot be opened as a library is one problem. Nothing is written, except
// that a journal left by a crash is rolled back, as the program itself would on its next command.
QStringList CheckLibrary(const QString &filePath);
// The same on an open connection to either store.
QStringList CheckLibrary(const ConnectionPtr &conn);

// A stored value as it appears inside a problem: quoted, so blanks and empty values stay visible,
// and cut after `limit` characters.
QString ShownInProblem(const Value &value, qsizetype limit);

// A warning in plain words when the library file at `filePath` lies on a network file system,
// where the locks that keep two desks apart cannot be trusted; empty on a local disk.
QString NetworkStorageWarning(const QString &filePath);
