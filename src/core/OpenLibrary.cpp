/*
 * Decides whether a library lives on the server or in a file and opens a connection accordingly. A
 * service named in the settings directory chooses the server; otherwise the location is a file
 * path. The openers for the program's library and for a directory go through OpenStore, while a
 * plain file path goes straight to SQLite. The program's own location is worked out once and kept
 * under a mutex, so later connections agree on it.
 */
#include "core/OpenLibrary.h"

#include "db/Engine.h"
#include "db/LibrarySettings.h"
#include "db/OperatorCredentials.h"
#include "db/Schema.h"
#include "db/pg/ServerStore.h"
#include "db/sqlite/SqliteKeptConnections.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <optional>

namespace {

// Forgotten when a test points the program at another library.
QMutex gProgramLocationLock;
std::optional<StoreLocation> gProgramLocation;

}  // namespace

StoreLocation ResolveStoreLocation(const QString &libraryDirectory, const QString &settingsDirectory) {
    StoreLocation location;
    if (const std::optional<QString> service = ServerServiceIn(settingsDirectory)) {
        location.service = *service;
        location.keywords = ServerKeywords(*service, settingsDirectory);
    } else {
        location.filePath = QDir(libraryDirectory).filePath(Schema::FileName);
    }
    return location;
}

StoreLocation ProgramStoreLocation() {
    QMutexLocker locker(&gProgramLocationLock);
    // Checked and filled under the lock, so threads asking at the same time share one resolution.
    // If resolving throws, nothing is kept and the next call tries again.
    if (!gProgramLocation)
        gProgramLocation = ResolveStoreLocation(LibraryDirectory(), SettingsDirectory());
    return *gProgramLocation;
}

void SetLibraryDirectoryForTesting(const QString &directory) {
    SetLibraryDirectoryOverride(directory);
    QMutexLocker locker(&gProgramLocationLock);
    gProgramLocation.reset();
}

ConnectionPtr OpenStore(const StoreLocation &location) {
    // On the server the program's connections log in as the operator of the last login that passed.
    if (location.onServer()) {
        if (const auto operatorLogin = CurrentOperatorCredentials())
            return OpenServerLibraryAs(location, *operatorLogin);
        return OpenServerLibrary(location);
    }
    return OpenLibraryConnection(location.filePath);
}

ConnectionPtr OpenLibraryConnection() {
    return OpenStore(ProgramStoreLocation());
}

ConnectionPtr OpenLibraryConnection(const QString &filePath) {
    return std::make_shared<Connection>(OpenKeptSqlite(filePath), filePath, QString());
}

ConnectionPtr OpenLibraryInDirectory(const QString &directory) {
    return OpenStore(ResolveStoreLocation(directory, directory));
}

ConnectionPtr OpenLibraryForFile(const QString &filePath) {
    const QFileInfo file(filePath);
    // Any other file name means exactly that file, with no settings consulted.
    if (file.fileName() != Schema::FileName)
        return OpenLibraryConnection(filePath);
    // Compared as absolute paths, so a relative spelling of the program's own file matches as
    // well.
    if (file.absoluteFilePath() == QFileInfo(LibraryFilePath()).absoluteFilePath())
        return OpenLibraryConnection();
    return OpenLibraryInDirectory(file.path());
}
