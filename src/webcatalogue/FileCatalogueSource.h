#pragma once
// The library file, opened read-only: the catalogue never writes it nor takes its write lock.

#include "webcatalogue/CatalogueSource.h"

struct sqlite3;
struct sqlite3_stmt;

class FileCatalogueSource : public CatalogueSource {
  public:
    // Opens the library file read-only and checks that it is one; throws std::runtime_error.
    explicit FileCatalogueSource(const std::string &filePath);
    ~FileCatalogueSource() override;
    FileCatalogueSource(const FileCatalogueSource &) = delete;
    FileCatalogueSource &operator=(const FileCatalogueSource &) = delete;

    bool mayHaveChanged() override;
    std::vector<CatalogueBook> booksAfter(std::int64_t after, int limit) override;
    NewestBook newestBook() override;
    std::int64_t bookCount() override;
    LentBooks lentBooks() override;
    std::string description() const override { return path_; }

  private:
    [[noreturn]] void fail(const char *what) const;
    sqlite3_stmt *prepare(const std::string &sql) const;

    std::string path_;
    sqlite3 *db_ = nullptr;
    // SQLite's count of the commits of other connections; -1 before the first look.
    std::int64_t dataVersion_ = -1;
};
