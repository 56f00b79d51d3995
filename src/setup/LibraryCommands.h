#pragma once
// library-admin's commands on the library file: create, check, backup and restore. Each takes the
// arguments after its name and returns the exit code.

#include <QStringList>

int CreateCommand(const QStringList &args);
int CheckCommand(const QStringList &args);
int BackupCommand(const QStringList &args);
int RestoreCommand(const QStringList &args);
