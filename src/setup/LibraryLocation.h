#pragma once
// Where a library-admin command finds its library: a directory (its libary.mdb) or a server
// store named by a libpq service.

#include "db/Store.h"

#include <QString>
#include <QStringList>

#include <optional>

struct LibraryLocation {
    QString directory;  // set for the library file
    QString service;    // set for the server store

    bool isServer() const { return !service.isEmpty(); }
    // The library as the operator would name it in a message.
    QString describe() const;
};

// Takes the library's location from the front of args: "--server SERVICE" or a directory.
// Returns nothing (and leaves args alone) when args do not start with one.
std::optional<LibraryLocation> TakeLibraryLocation(QStringList &args);

// Opens a connection to the library, read-write, never creating it. Throws DbError.
ConnectionPtr OpenLibraryAt(const LibraryLocation &location);
