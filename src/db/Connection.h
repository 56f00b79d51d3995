#pragma once
// A connection to the library: the file beside the program, or the PostgreSQL server that a
// library.ini beside the program names.

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <utility>

class Dialect;
class Engine;
struct sqlite3;

// One open connection to the library. Shared by the record sets opened on it.
class Connection {
  public:
    // Opens the library file at the path (read-write; never creates it).
    explicit Connection(const QString &filePath);
    // Takes over an engine session already opened and checked; `serviceName` names a server.
    Connection(std::unique_ptr<Engine> engine, QString serviceName);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    Engine &engine() const { return *engine_; }
    // How a statement is written for this connection's engine.
    const Dialect &dialect() const;
    // The library file's SQLite handle and path; null and empty on the server.
    sqlite3 *handle() const;
    const QString &filePath() const { return filePath_; }
    bool onServer() const { return !serviceName_.isEmpty(); }
    // The libpq service of a server connection; empty for the file.
    const QString &serviceName() const { return serviceName_; }

  private:
    std::unique_ptr<Engine> engine_;
    QString filePath_;
    QString serviceName_;
};
using ConnectionPtr = std::shared_ptr<Connection>;

// Where a library is: its file, or the server's libpq service with the keywords it connects with.
// Resolved once, where the program starts and where library-admin reads its arguments, and passed
// down, so that the settings are read once. (A plain value: it may gain fields.)
struct StoreLocation {
    QString filePath;                                   // the library file; empty on the server
    QString service;                                    // the libpq service; empty for the file
    QList<std::pair<QByteArray, QByteArray>> keywords;  // libpq's keywords for the service
    bool onServer() const { return !service.isEmpty(); }
};

// The store the library.ini in `settingsDirectory` names (with the pg_service.conf there), or
// without one the file `libary.mdb` in `libraryDirectory`. Throws DbError for settings the
// program refuses.
StoreLocation ResolveStoreLocation(const QString &libraryDirectory, const QString &settingsDirectory);
// The program's library, resolved the first time it is asked for (start-up's first connection)
// and kept for the process: a changed library.ini takes effect at the next start.
StoreLocation ProgramStoreLocation();
ConnectionPtr OpenStore(const StoreLocation &location);
// Makes the next ProgramStoreLocation resolve again; only SetLibraryDirectoryForTesting calls it.
void ForgetProgramStoreLocation();

// The program's library (ProgramStoreLocation).
ConnectionPtr OpenLibraryConnection();
// The library file at this path, always the file.
ConnectionPtr OpenLibraryConnection(const QString &filePath);
// The library kept in this directory: the server its library.ini names, else its libary.mdb (its
// settings read now).
ConnectionPtr OpenLibraryInDirectory(const QString &directory);
// The library whose file would be at this path: the program's library for the program's own
// libary.mdb, as OpenLibraryInDirectory for another directory's libary.mdb. The data controls use
// it with their connection text.
ConnectionPtr OpenLibraryForFile(const QString &filePath);
