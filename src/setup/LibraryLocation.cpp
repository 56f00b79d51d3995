// Finding and opening the library a library-admin command names.

#include "setup/LibraryLocation.h"

#include "core/OpenLibrary.h"
#include "db/LibrarySettings.h"
#include "db/Schema.h"
#include "db/pg/ServerStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <iostream>

QString LibraryLocation::describe() const {
    if (isServer())
        return QStringLiteral("服务 %1").arg(service);
    return QDir::toNativeSeparators(QDir(directory).filePath(Schema::FileName));
}

// Covers the library's directory and both settings directories, since the settings may be kept
// apart from the library. With no directory given, the program's own library is listed.
QStringList LibraryLocation::ownFiles() const {
    QStringList files;
    for (const QString &dir :
         {directory.isEmpty() ? LibraryDirectory() : directory, settingsDirectory(), serviceDirectory()}) {
        // For a server named directly, settingsDirectory() is empty; without this its names would
        // be taken relative to the working directory.
        if (dir.isEmpty())
            continue;
        const QString library = QDir(dir).filePath(Schema::FileName);
        for (const char16_t *suffix : {u"", u"-journal", u"-wal", u"-shm"})
            files << library + QString::fromUtf16(suffix);
        files << QDir(dir).filePath(LibrarySettings::FileName)
              << QDir(dir).filePath(LibrarySettings::ServiceFileName);
    }
    files << QCoreApplication::applicationFilePath();
    files.removeDuplicates();
    return files;
}

namespace {

// Compares canonical paths, so links and ".." do not matter. A path that does not exist has an
// empty canonical path, and two such paths must not count as the same.
bool SameDirectory(const QString &a, const QString &b) {
    return QFileInfo(a).canonicalFilePath() == QFileInfo(b).canonicalFilePath() &&
           !QFileInfo(a).canonicalFilePath().isEmpty();
}

}  // namespace

QString LibraryLocation::settingsDirectory() const {
    return SameDirectory(directory, LibraryDirectory()) ? SettingsDirectory() : directory;
}

QString LibraryLocation::serviceDirectory() const {
    return directory.isEmpty() ? SettingsDirectory() : settingsDirectory();
}

// From "--server main check" it takes two arguments and leaves "check". A service or directory
// that is empty or starts with "-" is refused before args is touched.
std::optional<LibraryLocation> TakeLibraryLocation(QStringList &args) {
    if (args.isEmpty())
        return std::nullopt;
    if (args.first() == QStringLiteral("--server")) {
        if (args.size() < 2 || args[1].isEmpty() || args[1].startsWith(u'-'))
            return std::nullopt;
        LibraryLocation location;
        location.service = args[1];
        args.remove(0, 2);
        return location;
    }
    if (args.first().isEmpty() || args.first().startsWith(u'-'))
        return std::nullopt;
    LibraryLocation location;
    location.directory = args.takeFirst();
    const QString programDirectory = QCoreApplication::applicationDirPath();
    // The second test leaves the directory alone where the library is kept beside the program, as
    // there is nowhere else to point to.
    if (SameDirectory(location.directory, programDirectory) &&
        !SameDirectory(programDirectory, LibraryDirectory())) {
        std::cerr << QStringLiteral("library-admin: %1 是程序的目录；这里的图书馆在 %2。")
                         .arg(QDir::toNativeSeparators(location.directory),
                              QDir::toNativeSeparators(LibraryDirectory()))
                         .toStdString()
                  << "\n";
        location.directory = LibraryDirectory();
    }
    return location;
}

// A location already resolved comes back unchanged, so calling this again reads no settings.
LibraryLocation WithServerOfDirectory(LibraryLocation location) {
    if (location.store)
        return location;
    if (location.isServer())
        location.store = StoreLocation{
            {}, location.service, ServerKeywords(location.service, location.serviceDirectory())};
    else
        location.store = ResolveStoreLocation(location.directory, location.settingsDirectory());
    // From here on isServer() is also true for a directory whose settings name a server.
    location.service = location.store->service;
    return location;
}

ConnectionPtr OpenLibraryAt(const LibraryLocation &given) {
    // Copied out, because the resolved location is a temporary that ends with this statement.
    const StoreLocation store = *WithServerOfDirectory(given).store;
    // The service's own user (the owner), never the desk operator whose login the same process
    // may hold (图书馆工具's): a backup or a check reads what only the owner may.
    if (store.onServer())
        return OpenServerLibrary(store);
    return OpenStore(store);
}
