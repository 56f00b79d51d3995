#pragma once
// The library file's engine: SQLite through its C API.

#include "db/Engine.h"
#include "platform/FileAccess.h"

#include <memory>
#include <optional>

class SqliteStatementCache;

class SqliteEngine : public Engine {
  public:
    // Opens the library file read-write and checks its marks and tables; never creates it.
    explicit SqliteEngine(const QString &filePath);
    ~SqliteEngine() override;
    SqliteEngine(const SqliteEngine &) = delete;
    SqliteEngine &operator=(const SqliteEngine &) = delete;

    std::unique_ptr<EngineRows> run(const QString &sql, const Params &params) override;
    void begin() override;
    void beginSendingTogether() override;
    void commit() override;
    void rollback() noexcept override;
    const Dialect &dialect() const override;
    sqlite3 *fileHandle() const override { return db_; }

    // What became of the file since the connection was last let go.
    enum class FileSince {
        Same,
        Changed,   // written by another program, or its mode or owners changed
        Replaced,  // removed, or another file put in its place
    };
    FileSince fileSince() const;
    // Whether the file has been marked as moved to a server since the connection opened it.
    bool markedMoved() const;
    // Whether the connection can serve a later command as a new one would: no transaction or
    // read open, nothing failed on it, and its file can be told apart from a replacement. Takes
    // note of the file as it is now.
    bool idle();
    // Closes without writing the log into the file (a file changed under the connection).
    void closeWithoutCheckpoint() noexcept;
    // Writes the log into the file the connection opened, wherever it now is, and empties it:
    // the log at the path must not be read with the file put in its place.
    void emptyLogIntoItsFile() noexcept;
    // The -wal and -shm files go when the last connection closes (a file about to be renamed).
    void keepNoLog() noexcept;

  private:
    bool movedAway() const;

    sqlite3 *db_ = nullptr;
    bool beginAtFirstChange_ = false;
    QString filePath_;
    std::optional<platform::FileIdentity> identity_;  // when last let go
    // The statements run lately, kept prepared for the next run of the same text.
    std::shared_ptr<SqliteStatementCache> statements_;
};
