#pragma once
// library-admin's commands on the library file: create, check, backup and restore. Each takes the
// arguments after its name and returns the exit code.

#include "setup/LibraryLocation.h"

#include <QStringList>

// What `check` finds: a warning first where there is one, then each problem.
struct LibraryCheckReport {
    QString shownName;  // the library as the messages name it
    QStringList warnings;
    QStringList problems;
    QString groupRefusal;  // the user's login lacks the library's group: nothing was checked
};
// The check of the library there (for a directory, also the files a stopped backup left), or of a
// backup file when `location` names one.
LibraryCheckReport CheckLibraryAt(const LibraryLocation &location);

int CreateCommand(const QStringList &args);
int CheckCommand(const QStringList &args);
int BackupCommand(const QStringList &args);
int RestoreCommand(const QStringList &args);
