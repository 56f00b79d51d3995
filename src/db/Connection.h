#pragma once
// A connection to the library: the file beside the program, or the PostgreSQL server that a
// library.ini beside the program names.

#include <QString>

#include <memory>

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

// The program's library: the store the library.ini in the library's directory names, or without
// one the file `libary.mdb` there.
ConnectionPtr OpenLibraryConnection();
// The library file at this path, always the file.
ConnectionPtr OpenLibraryConnection(const QString &filePath);
// The library kept in this directory: the server its library.ini names, else its libary.mdb.
ConnectionPtr OpenLibraryInDirectory(const QString &directory);
// The library whose file would be at this path: as OpenLibraryInDirectory for the file's directory
// when the file is the directory's libary.mdb. The data controls use it with their connection text.
ConnectionPtr OpenLibraryForFile(const QString &filePath);
