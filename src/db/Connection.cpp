#include "db/Connection.h"

#include "db/Engine.h"
#include "db/LibrarySettings.h"
#include "db/Schema.h"
#include "db/ServerStore.h"
#include "db/SqliteEngine.h"

#include <QDir>
#include <QFileInfo>

Connection::Connection(const QString &filePath)
    : engine_(std::make_unique<SqliteEngine>(filePath)), filePath_(filePath) {}

Connection::Connection(std::unique_ptr<Engine> engine, QString serviceName)
    : engine_(std::move(engine)), serviceName_(std::move(serviceName)) {}

Connection::~Connection() = default;

sqlite3 *Connection::handle() const {
    return engine_->fileHandle();
}

ConnectionPtr OpenLibraryConnection() {
    if (const auto service = ServerServiceIn(SettingsDirectory()))
        return OpenServerLibrary(*service, SettingsDirectory());
    return OpenLibraryConnection(LibraryFilePath());
}

ConnectionPtr OpenLibraryConnection(const QString &filePath) {
    return std::make_shared<Connection>(filePath);
}

ConnectionPtr OpenLibraryInDirectory(const QString &directory) {
    if (const auto service = ServerServiceIn(directory))
        return OpenServerLibrary(*service, directory);
    return OpenLibraryConnection(QDir(directory).filePath(Schema::FileName));
}

ConnectionPtr OpenLibraryForFile(const QString &filePath) {
    const QFileInfo file(filePath);
    if (file.fileName() == Schema::FileName)
        return OpenLibraryInDirectory(file.path());
    return OpenLibraryConnection(filePath);
}
