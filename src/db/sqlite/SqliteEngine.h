#pragma once
// The library file's engine: SQLite through its C API.

#include "db/Engine.h"

#include <memory>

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
    void commit() override;
    void rollback() noexcept override;
    const Dialect &dialect() const override;
    sqlite3 *fileHandle() const override { return db_; }

  private:
    sqlite3 *db_ = nullptr;
    // The statements run lately, kept prepared for the next run of the same text.
    std::shared_ptr<SqliteStatementCache> statements_;
};
