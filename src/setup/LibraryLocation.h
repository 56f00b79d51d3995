#pragma once
// Where a library-admin command finds its library: a directory (its libary.mdb, or the server its
// library.ini names) or a server store named by a libpq service.

#include "db/Store.h"

#include <QString>
#include <QStringList>

#include <optional>

struct LibraryLocation {
    QString directory;  // set for a directory given on the command line
    QString service;    // set for the server store, named directly or by the directory's library.ini

    bool isServer() const { return !service.isEmpty(); }
    // The library as the operator would name it in a message.
    QString describe() const;
};

// Takes the library's location from the front of args: "--server SERVICE" or a directory.
// Returns nothing (and leaves args alone) when args do not start with one.
std::optional<LibraryLocation> TakeLibraryLocation(QStringList &args);

// Opens a connection to the library, read-write, never creating it. Throws DbError.
ConnectionPtr OpenLibraryAt(const LibraryLocation &location);

// The server's side, for the commands that put a library there.
// A session on the service's database, which need not hold a library yet.
ConnectionPtr ConnectToServer(const QString &service);
// The service's library, checked as the program checks it when it opens.
ConnectionPtr OpenServerLibrary(const QString &service);
// The library's tables and its meta row, inside the caller's transaction on an empty database.
void CreateServerTables(const ConnectionPtr &conn);
// The one-row table that marks a server database as a library.
QString ServerMetaTable();
