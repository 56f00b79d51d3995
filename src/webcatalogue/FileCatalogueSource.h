#pragma once
// The library file, opened read-only: the catalogue never writes it nor takes its write lock. It
// may lie in a directory the catalogue cannot write (a service's read-only view of it): then
// SQLite reads the desks' log (-wal) through their index of it (-shm) without writing either, and
// where neither is there (no desk has the library open) the file alone is the library, read as
// one that cannot change until a log appears beside it.

#include "webcatalogue/CatalogueSource.h"

#include "platform/FileAccess.h"

#include <optional>

struct sqlite3;
struct sqlite3_stmt;

class FileCatalogueSource : public CatalogueSource {
  public:
    // Opens the library file read-only and checks that it is one; throws std::runtime_error.
    explicit FileCatalogueSource(const std::string &filePath);
    ~FileCatalogueSource() override;
    FileCatalogueSource(const FileCatalogueSource &) = delete;
    FileCatalogueSource &operator=(const FileCatalogueSource &) = delete;

    StoreChange mayHaveChanged() override;
    std::vector<CatalogueBook> booksAfter(std::int64_t after, int limit) override;
    NewestBook newestBook() override;
    std::int64_t bookCount() override;
    LentBooks lentBooks(const NumberOf &numberOf) override;
    std::string description() const override { return path_; }

  private:
    // The file and its log's two files, as the connection found them.
    struct Files {
        std::optional<platform::FileIdentity> file, log, logIndex;
    };
    Files files() const;
    void open();
    void close();
    [[noreturn]] void fail(const char *what) const;
    sqlite3_stmt *prepare(const std::string &sql) const;

    std::string path_;
    sqlite3 *db_ = nullptr;
    bool withoutLog_ = false;  // opened as a file that cannot change (no log beside it)
    Files opened_;
    // SQLite's count of the commits of other connections; -1 before the first look.
    std::int64_t dataVersion_ = -1;
};
