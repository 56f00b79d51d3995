// Finding and opening the library a library-admin command names.

#include "setup/LibraryLocation.h"

#include "db/Schema.h"

#include <QDir>

QString LibraryLocation::describe() const {
    if (isServer())
        return QStringLiteral("服务 %1").arg(service);
    return QDir(directory).filePath(Schema::FileName);
}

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
    return location;
}

ConnectionPtr OpenLibraryAt(const LibraryLocation &location) {
    if (location.isServer())
        throw DbError(QStringLiteral("这个版本不能连接服务器上的图书馆（%1）。").arg(location.service), -1);
    return OpenLibraryConnection(QDir(location.directory).filePath(Schema::FileName));
}
