#include "db/Connection.h"

#include "db/Engine.h"
#include "db/LibrarySettings.h"
#include "db/OperatorCredentials.h"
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

namespace {

// On the server the program's connections log in as the operator of the last login that passed.
ConnectionPtr OpenServerForProgram(const QString &service, const QString &directory) {
    if (const auto operatorLogin = CurrentOperatorCredentials())
        return OpenServerLibraryAs(service, directory, *operatorLogin);
    return OpenServerLibrary(service, directory);
}

}  // namespace

ConnectionPtr OpenLibraryConnection() {
    if (const auto service = ServerServiceIn(SettingsDirectory()))
        return OpenServerForProgram(*service, SettingsDirectory());
    return OpenLibraryConnection(LibraryFilePath());
}

ConnectionPtr OpenLibraryConnection(const QString &filePath) {
    return std::make_shared<Connection>(filePath);
}

ConnectionPtr OpenLibraryInDirectory(const QString &directory) {
    if (const auto service = ServerServiceIn(directory))
        return OpenServerForProgram(*service, directory);
    return OpenLibraryConnection(QDir(directory).filePath(Schema::FileName));
}

ConnectionPtr OpenLibraryForFile(const QString &filePath) {
    const QFileInfo file(filePath);
    if (file.fileName() == Schema::FileName)
        return OpenLibraryInDirectory(file.path());
    return OpenLibraryConnection(filePath);
}
