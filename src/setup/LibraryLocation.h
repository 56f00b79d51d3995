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
    // The store, resolved once by WithServerOfDirectory: its settings are read then, not again.
    std::optional<StoreLocation> store;

    bool isServer() const { return !service.isEmpty(); }
    // Where the library.ini and the pg_service.conf of a directory are: in the directory itself,
    // but for the program's own library those the build chose (an installed library's directory is
    // its staff's to write, its settings only root's).
    QString settingsDirectory() const;
    // Where the server's pg_service.conf is looked for first: the directory's settings, else the
    // program's own.
    QString serviceDirectory() const;
    // The library as the operator would name it in a message.
    QString describe() const;
    // The files of the library and the program that no output may ever be written over: the
    // library with its journals, the store's settings, the programs.
    QStringList ownFiles() const;
};

// Takes the library's location from the front of args: "--server SERVICE" or a directory. The
// program's own directory, where the build keeps the library elsewhere, means that library (and
// says so on standard error). Returns nothing (and leaves args alone) when args do not start with
// one.
std::optional<LibraryLocation> TakeLibraryLocation(QStringList &args);

// The location resolved: the server filled in that its directory's library.ini names, if any, and
// the store with its keywords. Throws DbError for settings the program would refuse.
LibraryLocation WithServerOfDirectory(LibraryLocation location);

// Opens a connection to the library (for a directory, the server its library.ini names, else its
// libary.mdb), read-write, never creating it; on the server as the service's own user, whatever
// operator has logged in. Throws DbError.
ConnectionPtr OpenLibraryAt(const LibraryLocation &location);
