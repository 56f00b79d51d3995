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

// What the server's administrator is told after a library was made on the server or moved there:
// the library's two groups and the pg_hba.conf line for them, each name quoted so that any parses.
QString DesksAccessText(const QString &database);
// Why pg_hba.conf cannot hold the database's name (a double quote, a line break), or empty.
QString HbaNameRefusal(const QString &database);

// `password LIBRARY NAME`: the account's new password, read twice from standard input (hidden on a
// terminal): on the server its role's, in a file its row's hash.
int PasswordCommand(const QStringList &args);

// `upgrade --server SERVICE`: a library made when the desks shared one role gets the library's two
// groups and a role for each account (without a password until `password` sets one); the shared
// role loses its rights in the library and is dropped when nothing else holds it.
int UpgradeCommand(const QStringList &args);

// `web-catalogue --server SERVICE`: makes (or mends) the web catalogue's group and view for a
// library made before them, and says how to give the catalogue its own login role.
int WebCatalogueCommand(const QStringList &args);
// What the catalogue's group may do, and the steps for its login role and pg_hba.conf.
QString CatalogueAccessText(const QString &database);
