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
    // Takes over an engine session already opened and checked: the library file's at `filePath`, or
    // the server's that `serviceName` names (core/OpenLibrary.h opens them).
    Connection(std::unique_ptr<Engine> engine, QString filePath, QString serviceName);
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
