#include "webcatalogue/FileCatalogueSource.h"

#include "db/Schema.h"

#include <sqlite3.h>

#include <stdexcept>

namespace {

std::string Name(const QString &name) {
    return '"' + name.toStdString() + '"';
}

std::string BooksSql() {
    using namespace Schema::Book;
    return "SELECT rowid, " + Name(Number) + ", " + Name(Isbn) + ", " + Name(StockedTime) + ", " +
           Name(Title) + ", " + Name(Author) + ", " + Name(Publisher) + ", " + Name(PublishedDate) + ", " +
           Name(Category) + " FROM " + Name(Schema::Table::Book) +
           " WHERE rowid > ?1 ORDER BY rowid LIMIT ?2";
}

// Through the status index and the loans' book index: as cheap as the number of books lent.
std::string LentSql() {
    return "SELECT b.rowid, (SELECT min(l." + Name(Schema::Loan::DueTime) + ") FROM " +
           Name(Schema::Table::Loan) + " l WHERE l." + Name(Schema::Loan::Book) + " = b." +
           Name(Schema::Book::Number) + ") FROM " + Name(Schema::Table::Book) + " b WHERE b." +
           Name(Schema::Book::Status) + " = ?1";
}

std::string Column(sqlite3_stmt *stmt, int column) {
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string();
}

// Finalizes a statement however its reading ends.
struct Statement {
    sqlite3_stmt *stmt;
    ~Statement() { sqlite3_finalize(stmt); }
};

}  // namespace

FileCatalogueSource::FileCatalogueSource(const std::string &filePath) : path_(filePath) {
    const int rc =
        sqlite3_open_v2(filePath.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("无法打开数据库文件 " + filePath + "：" + message);
    }
    // A desk's commit holds the file for milliseconds; a read waits for it rather than fail.
    sqlite3_busy_timeout(db_, 2000);
    sqlite3_exec(db_, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    Statement check{
        prepare("SELECT (SELECT application_id FROM pragma_application_id), (SELECT count(*) FROM "
                "sqlite_schema WHERE type = 'table' AND name IN ('" +
                Schema::Table::Book.toStdString() + "', '" + Schema::Table::Loan.toStdString() + "'))")};
    if (sqlite3_step(check.stmt) != SQLITE_ROW)
        fail("无法读取数据库文件 ");
    if (sqlite3_column_int(check.stmt, 0) != Schema::ApplicationId ||
        sqlite3_column_int(check.stmt, 1) != 2) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw std::runtime_error("文件 " + filePath + " 不是图书管理系统的数据库。");
    }
}

FileCatalogueSource::~FileCatalogueSource() {
    sqlite3_close_v2(db_);
}

void FileCatalogueSource::fail(const char *what) const {
    throw std::runtime_error(std::string(what) + path_ + "：" + sqlite3_errmsg(db_));
}

sqlite3_stmt *FileCatalogueSource::prepare(const std::string &sql) const {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
        fail("无法读取数据库文件 ");
    return stmt;
}

bool FileCatalogueSource::mayHaveChanged() {
    Statement version{prepare("PRAGMA data_version")};
    if (sqlite3_step(version.stmt) != SQLITE_ROW)
        fail("无法读取数据库文件 ");
    const std::int64_t now = sqlite3_column_int64(version.stmt, 0);
    const bool changed = now != dataVersion_;
    dataVersion_ = now;
    return changed;
}

std::vector<CatalogueBook> FileCatalogueSource::booksAfter(std::int64_t after, int limit) {
    static const std::string sql = BooksSql();
    Statement books{prepare(sql)};
    sqlite3_bind_int64(books.stmt, 1, after);
    sqlite3_bind_int(books.stmt, 2, limit);
    std::vector<CatalogueBook> read;
    int rc;
    while ((rc = sqlite3_step(books.stmt)) == SQLITE_ROW) {
        read.push_back({sqlite3_column_int64(books.stmt, 0), Column(books.stmt, 1), Column(books.stmt, 2),
                        Column(books.stmt, 3), Column(books.stmt, 4), Column(books.stmt, 5),
                        Column(books.stmt, 6), Column(books.stmt, 7), Column(books.stmt, 8)});
    }
    if (rc != SQLITE_DONE)
        fail("无法读取图书：");
    return read;
}

NewestBook FileCatalogueSource::newestBook() {
    static const std::string sql = "SELECT rowid, " + Name(Schema::Book::Number) + " FROM " +
                                   Name(Schema::Table::Book) + " ORDER BY rowid DESC LIMIT 1";
    Statement newest{prepare(sql)};
    const int rc = sqlite3_step(newest.stmt);
    if (rc == SQLITE_ROW)
        return {sqlite3_column_int64(newest.stmt, 0), Column(newest.stmt, 1)};
    if (rc != SQLITE_DONE)
        fail("无法读取图书：");
    return {};
}

std::int64_t FileCatalogueSource::bookCount() {
    static const std::string sql = "SELECT count(*) FROM " + Name(Schema::Table::Book);
    Statement count{prepare(sql)};
    if (sqlite3_step(count.stmt) != SQLITE_ROW)
        fail("无法读取图书：");
    return sqlite3_column_int64(count.stmt, 0);
}

LentBooks FileCatalogueSource::lentBooks() {
    static const std::string sql = LentSql();
    static const std::string lent = Schema::Status::Lent.toStdString();
    Statement rows{prepare(sql)};
    sqlite3_bind_text(rows.stmt, 1, lent.data(), static_cast<int>(lent.size()), SQLITE_STATIC);
    LentBooks books;
    int rc;
    while ((rc = sqlite3_step(rows.stmt)) == SQLITE_ROW)
        books.emplace(sqlite3_column_int64(rows.stmt, 0), Column(rows.stmt, 1));
    if (rc != SQLITE_DONE)
        fail("无法读取借阅记录：");
    return books;
}
