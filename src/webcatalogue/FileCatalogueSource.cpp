#include "webcatalogue/FileCatalogueSource.h"

#include "db/Schema.h"
#include "webcatalogue/Utf8Text.h"

#include <sqlite3.h>

#include <optional>
#include <stdexcept>
#include <unordered_map>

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

// The status index alone: a book's row is not read (each would be a page of its own).
std::string LentSql() {
    return "SELECT rowid FROM " + Name(Schema::Table::Book) + " WHERE " + Name(Schema::Book::Status) +
           " = ?1";
}

std::string DueSql() {
    return "SELECT " + Name(Schema::Loan::Book) + ", " + Name(Schema::Loan::DueTime) + " FROM " +
           Name(Schema::Table::Loan);
}

std::string NumberSql() {
    return "SELECT " + Name(Schema::Book::Number) + " FROM " + Name(Schema::Table::Book) +
           " WHERE rowid = ?1";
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
    try {
        open();
    } catch (...) {
        close();
        throw;
    }
}

FileCatalogueSource::~FileCatalogueSource() {
    close();
}

FileCatalogueSource::Files FileCatalogueSource::files() const {
    const QString path = QString::fromStdString(path_);
    return {platform::IdentityOf(path), platform::IdentityOf(path + QStringLiteral("-wal")),
            platform::IdentityOf(path + QStringLiteral("-shm"))};
}

void FileCatalogueSource::close() {
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

void FileCatalogueSource::open() {
    const Files before = files();
    withoutLog_ = false;
    for (;;) {
        int rc;
        if (withoutLog_) {
            // immutable: SQLite neither looks for the log nor locks the file.
            std::string uri = "file:";
            for (const unsigned char c : path_) {
                // ASCII letters and digits as they are, every other byte percent-encoded.
                if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '/' ||
                    c == '-' || c == '_' || c == '.') {
                    uri += static_cast<char>(c);
                } else {
                    static const char hex[] = "0123456789ABCDEF";
                    uri += '%';
                    uri += hex[c >> 4];
                    uri += hex[c & 15];
                }
            }
            uri += "?immutable=1";
            rc = sqlite3_open_v2(uri.c_str(), &db_,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr);
        } else {
            rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        }
        if (rc != SQLITE_OK) {
            const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            close();
            throw std::runtime_error("无法打开数据库文件 " + path_ + "：" + message);
        }
        // A desk's commit holds the file for milliseconds; a read waits for it rather than fail.
        sqlite3_busy_timeout(db_, 2000);
        sqlite3_exec(db_, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
        const std::string sql =
            "SELECT (SELECT application_id FROM pragma_application_id), (SELECT count(*) "
            "FROM sqlite_schema WHERE type = 'table' AND name IN ('" +
            Schema::Table::Book.toStdString() + "', '" + Schema::Table::Loan.toStdString() + "'))";
        Statement check{nullptr};
        rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &check.stmt, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(check.stmt);
        // A library in WAL whose log is gone, in a directory this process cannot write: SQLite
        // cannot make the log's index, and the file alone holds every commit.
        if ((rc & 0xFF) == SQLITE_CANTOPEN && !withoutLog_ && !before.log && !before.logIndex) {
            sqlite3_finalize(check.stmt);
            check.stmt = nullptr;
            close();
            withoutLog_ = true;
            continue;
        }
        if (rc != SQLITE_ROW)
            fail("无法读取数据库文件 ");
        if (sqlite3_column_int(check.stmt, 0) != Schema::ApplicationId ||
            sqlite3_column_int(check.stmt, 1) != 2) {
            sqlite3_finalize(check.stmt);
            check.stmt = nullptr;
            close();
            throw std::runtime_error("文件 " + path_ + " 不是图书管理系统的数据库。");
        }
        dataVersion_ = -1;
        // Without a log, as they were before: a log made meanwhile is seen at the next look. With
        // one, as the opening left them (SQLite makes the log where it may).
        opened_ = withoutLog_ ? before : files();
        return;
    }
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

StoreChange FileCatalogueSource::mayHaveChanged() {
    if (!db_) {  // the last opening failed: what changed meanwhile is not known
        open();
        return StoreChange::Replaced;
    }
    // Another file at the path (a restore), the log made or removed, or a file without a log
    // written: SQLite would go on reading what it opened, so the path is opened again.
    const Files found = files();
    const auto same = [](const std::optional<platform::FileIdentity> &a,
                         const std::optional<platform::FileIdentity> &b) {
        return a.has_value() == b.has_value() && (!a || a->sameFile(*b));
    };
    if (!same(found.file, opened_.file) || !same(found.log, opened_.log) ||
        !same(found.logIndex, opened_.logIndex) || (withoutLog_ && found.file != opened_.file)) {
        const bool another = !same(found.file, opened_.file);
        close();
        try {
            open();
        } catch (...) {
            close();
            throw;
        }
        if (another)
            return StoreChange::Replaced;
    }
    Statement version{prepare("PRAGMA data_version")};
    if (sqlite3_step(version.stmt) != SQLITE_ROW)
        fail("无法读取数据库文件 ");
    const std::int64_t now = sqlite3_column_int64(version.stmt, 0);
    const bool changed = now != dataVersion_;
    dataVersion_ = now;
    return changed ? StoreChange::Some : StoreChange::None;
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

// The lent books and the loans' due times in one snapshot, two small reads joined here: held for
// a millisecond, where reading each lent book's row held it for tens, and a desk's checkpoint
// cannot pass a snapshot held.
LentBooks FileCatalogueSource::lentBooks(const NumberOf &numberOf) {
    static const std::string lentSql = LentSql(), dueSql = DueSql(), numberSql = NumberSql();
    static const std::string lent = Schema::Status::Lent.toStdString();
    if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("无法读取借阅记录：");
    struct End {
        sqlite3 *db;
        ~End() { sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); }
    } end{db_};
    std::vector<std::int64_t> rowids;
    {
        Statement rows{prepare(lentSql)};
        sqlite3_bind_text(rows.stmt, 1, lent.data(), static_cast<int>(lent.size()), SQLITE_STATIC);
        int rc;
        while ((rc = sqlite3_step(rows.stmt)) == SQLITE_ROW)
            rowids.push_back(sqlite3_column_int64(rows.stmt, 0));
        if (rc != SQLITE_DONE)
            fail("无法读取借阅记录：");
    }
    // Book number (folded as the store compares it) → the earliest due time of its loans.
    std::unordered_map<std::string, std::string> dues;
    {
        Statement rows{prepare(dueSql)};
        int rc;
        while ((rc = sqlite3_step(rows.stmt)) == SQLITE_ROW) {
            std::string due = Column(rows.stmt, 1);
            if (due.empty())
                continue;
            auto [it, added] = dues.try_emplace(Utf8Text::FoldCase(Column(rows.stmt, 0)), due);
            if (!added && due < it->second)
                it->second = std::move(due);
        }
        if (rc != SQLITE_DONE)
            fail("无法读取借阅记录：");
    }
    LentBooks books;
    books.reserve(rowids.size());
    for (const std::int64_t rowid : rowids) {
        std::optional<std::string> number = numberOf(rowid);
        if (!number) {  // a book added since the catalogue read the books
            Statement row{prepare(numberSql)};
            sqlite3_bind_int64(row.stmt, 1, rowid);
            if (sqlite3_step(row.stmt) == SQLITE_ROW)
                number = Column(row.stmt, 0);
        }
        const auto due = number ? dues.find(Utf8Text::FoldCase(*number)) : dues.end();
        books.emplace(rowid, due == dues.end() ? std::string() : due->second);
    }
    return books;
}
