#pragma once
// library-admin on the server store: creating a library there, backing it up, and moving a library
// between the file and the server.

#include "setup/LibraryCreation.h"
#include "setup/LibraryLocation.h"

#include <QString>
#include <QStringList>

// `create --server SERVICE` (or a directory whose library.ini names it): the tables, the meta row, the rule
// row and the accounts in one transaction into the service's empty database; prints the desks' GRANTs.
// Returns the exit code.
int CreateOnServer(const LibraryLocation &location, const NewLibrary &library);

// `backup --server SERVICE DEST`: pg_dump's custom format, verified by pg_restore --list, or with
// DEST ending in .mdb (or naming a directory) a library file. Throws DbError; leaves no DEST behind
// on a failure.
void BackupServerLibrary(const LibraryLocation &location, const QString &target);

// `move DIR --server SERVICE` and `move --server SERVICE DIR`.
int MoveCommand(const QStringList &args);

// The statements the server's administrator runs so that the desks' role may read and write the
// library's rows but not change its tables.
QString DesksGrantText(const QString &database, const QString &schema, const QString &owner);
