#include "db/sqlite/SqliteEngine.h"

#include "db/Dialect.h"
#include "db/Errors.h"
#include "db/Schema.h"
#include "db/sqlite/LibraryFile.h"
#include "db/sqlite/SqliteDialect.h"
#include "platform/FileAccess.h"

#include <QDir>
#include <QFileInfo>
#include <QStringEncoder>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

namespace {

// Where a file marked as moved says the library lives now.
DbError LibraryMoved(sqlite3 *db, const QString &shownName) {
    QString service;
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql =
        QStringLiteral("SELECT service FROM %1").arg(QuotedName(Schema::MovedTable)).toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        service = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    return DbError(
        QStringLiteral("图书馆已经搬到数据库服务器上（服务 %1），文件 %2 不再使用。").arg(service, shownName),
        StoreErrors::NotALibrary);
}

[[noreturn]] void ThrowSqliteFailure(sqlite3 *db, int code) {
    // A change refused by a moved file's triggers, on a connection opened before the move.
    if (db && code == SQLITE_CONSTRAINT_TRIGGER && qstrcmp(sqlite3_errmsg(db), Schema::MovedRefusal) == 0)
        throw LibraryMoved(db, QDir::toNativeSeparators(QString::fromUtf8(sqlite3_db_filename(db, "main"))));
    ThrowEngineFailure(code, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString());
}

// Whether the path no longer names the file the connection opened (removed, or another put in its
// place). The write-ahead log would take a write into the old file without a word. Windows' file
// layer cannot tell (SQLITE_NOTFOUND), nor need it: there an open file can be neither removed nor
// renamed.
bool FileMovedAway(sqlite3 *db) {
    int moved = 0;
    const int rc = sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved);
    return rc != SQLITE_NOTFOUND && (rc != SQLITE_OK || moved != 0);
}

[[noreturn]] void ThrowFileMoved() {
    ThrowEngineFailure(SQLITE_READONLY_DBMOVED, QString::fromUtf8(sqlite3_errstr(SQLITE_READONLY_DBMOVED)));
}

// How long a statement waits for another connection's lock.
constexpr int kBusyTimeoutMs = 5000;

}  // namespace

// The connection's prepared statements by their text, the most recently used last, so that a
// statement run again (the import's INSERT, a window's search) is not parsed and planned again.
// A statement is lent to one run at a time and comes back reset with its values cleared: it holds
// no read open and passes no value on to the next run. A text whose statement is already out is
// prepared afresh for that run. All are finalised before the connection closes.
class SqliteStatementCache {
  public:
    static constexpr std::size_t kKept = 16;

    // A statement out on loan, with the buffer its bound texts are read from until it comes back.
    struct Loan {
        sqlite3_stmt *stmt = nullptr;
        std::string *texts = nullptr;
        bool kept = false;
    };

    explicit SqliteStatementCache(sqlite3 *db) : db_(db) {}
    ~SqliteStatementCache() { close(); }
    SqliteStatementCache(const SqliteStatementCache &) = delete;
    SqliteStatementCache &operator=(const SqliteStatementCache &) = delete;

    // The prepared statement of `sql` (null for a text with no statement in it); `ownTexts` serves
    // a statement that is not kept. Throws when the text does not prepare.
    Loan take(const QString &sql, std::string &ownTexts) {
        const std::size_t hash = qHash(sql);
        bool out = false;
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            Entry &entry = **it;
            if (entry.hash != hash || entry.sql != sql)
                continue;
            if (entry.lent) {
                out = true;
                continue;
            }
            entry.lent = true;
            const Loan loan{entry.stmt, &entry.texts, true};
            std::rotate(it, it + 1, entries_.end());
            return loan;
        }
        const bool keep = !closed_ && !out && makeRoom();
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt *stmt = nullptr;
        const int rc = sqlite3_prepare_v3(db_, text.constData(), int(text.size()),
                                          keep ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            ThrowSqliteFailure(db_, rc);
        }
        if (!keep || !stmt)
            return {stmt, &ownTexts, false};
        entries_.push_back(std::make_unique<Entry>(Entry{sql, hash, stmt, true, {}}));
        return {stmt, &entries_.back()->texts, true};
    }

    void giveBack(const Loan &loan) noexcept {
        if (loan.kept && !closed_) {
            for (const auto &entry : entries_) {
                if (entry->stmt == loan.stmt) {
                    sqlite3_reset(loan.stmt);
                    sqlite3_clear_bindings(loan.stmt);
                    entry->lent = false;
                    return;
                }
            }
        }
        sqlite3_finalize(loan.stmt);
    }

    bool anyLent() const {
        return std::any_of(entries_.begin(), entries_.end(), [](const auto &entry) { return entry->lent; });
    }
    // A statement run on the connection failed: it is not kept for the next command.
    void markFailed() noexcept { failed_ = true; }
    bool failed() const { return failed_; }

    // Finalises the kept statements not out on loan; those out are finalised when they come back.
    void close() noexcept {
        closed_ = true;
        for (const auto &entry : entries_) {
            if (!entry->lent)
                sqlite3_finalize(entry->stmt);
        }
        entries_.clear();
    }

  private:
    struct Entry {
        QString sql;
        std::size_t hash;
        sqlite3_stmt *stmt;
        bool lent;
        std::string texts;
    };

    // Makes room for one more by finalising the least recently used one not out on loan; false
    // when every kept statement is out.
    bool makeRoom() {
        if (entries_.size() < kKept)
            return true;
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (!(*it)->lent) {
                sqlite3_finalize((*it)->stmt);
                entries_.erase(it);
                return true;
            }
        }
        return false;
    }

    sqlite3 *db_;
    std::vector<std::unique_ptr<Entry>> entries_;
    bool closed_ = false;
    bool failed_ = false;
};

namespace {

// A statement borrowed from the cache for one run, given back however the run ends.
class StatementLoan {
  public:
    StatementLoan(std::shared_ptr<SqliteStatementCache> cache, const QString &sql)
        : cache_(std::move(cache)), loan_(cache_->take(sql, ownTexts_)) {}
    ~StatementLoan() { cache_->giveBack(loan_); }
    StatementLoan(const StatementLoan &) = delete;
    StatementLoan &operator=(const StatementLoan &) = delete;

    sqlite3_stmt *get() const { return loan_.stmt; }
    std::string &texts() const { return *loan_.texts; }
    void markFailed() const noexcept { cache_->markFailed(); }

  private:
    std::shared_ptr<SqliteStatementCache> cache_;
    std::string ownTexts_;
    SqliteStatementCache::Loan loan_;
};

// One statement with its bound values. Steps to the end as it is read: no read stays open
// between commands.
class SqliteRows : public EngineRows {
  public:
    // `beforeChange`, where given, runs before a statement that writes.
    SqliteRows(sqlite3 *db, const std::shared_ptr<SqliteStatementCache> &cache, const QString &sql,
               const Params &params, const std::function<void()> &beforeChange)
        : db_(db), loan_(cache, sql), stmt_(loan_.get()) {
        if (stmt_ && beforeChange && !sqlite3_stmt_readonly(stmt_))
            beforeChange();
        // Within a transaction the file was looked at when it began.
        if (stmt_ && sqlite3_get_autocommit(db_) != 0 && !sqlite3_stmt_readonly(stmt_) &&
            FileMovedAway(db_)) {
            loan_.markFailed();
            ThrowFileMoved();
        }
        bindAll(params);
        // Stepped before its columns are read: a kept statement whose table changed shape since
        // it was prepared is prepared again by its first step, and only then has the new columns.
        rowPending_ = step();
        columns_ = sqlite3_column_count(stmt_);
        if (columns_ == 0)
            affected_ = sqlite3_changes(db_);
    }
    SqliteRows(const SqliteRows &) = delete;
    SqliteRows &operator=(const SqliteRows &) = delete;

    int columnCount() const override { return columns_; }
    QString columnName(int column) const override {
        return QString::fromUtf8(sqlite3_column_name(stmt_, column));
    }
    bool isIntegerColumn(int column) const override {
        const char *declared = sqlite3_column_decltype(stmt_, column);
        return declared && QByteArray(declared).compare("INTEGER", Qt::CaseInsensitive) == 0;
    }
    bool next() override {
        if (columns_ == 0)
            return false;
        if (rowPending_) {
            rowPending_ = false;
            return true;
        }
        return !done_ && step();
    }
    void addCell(RowStore::RowBuilder &row, int column) const override {
        switch (sqlite3_column_type(stmt_, column)) {
            case SQLITE_NULL:
                row.addNull();
                break;
            case SQLITE_INTEGER:
                row.addInteger(sqlite3_column_int64(stmt_, column));
                break;
            default: {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
                row.addText(
                    std::string_view(text ? text : "", std::size_t(sqlite3_column_bytes(stmt_, column))));
            }
        }
    }
    qint64 integerAt(int column) const override { return sqlite3_column_int64(stmt_, column); }
    int rowsAffected() const override { return affected_; }

  private:
    // The texts go into one UTF-8 buffer that the statement reads from until it is reset, rather
    // than each into a copy of its own.
    void bindAll(const Params &params) {
        QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        qsizetype room = 0;
        for (const Value &value : params) {
            if (value.isText())
                room += utf8.requiredSpace(value.toText().size());
        }
        std::string &texts = loan_.texts();
        if (qsizetype(texts.size()) < room)
            texts.resize(std::size_t(room));
        char *out = texts.data();
        for (int i = 0; i < params.size(); ++i) {
            const Value &value = params[i];
            int rc;
            if (value.isNull()) {
                rc = sqlite3_bind_null(stmt_, i + 1);
            } else if (value.isInteger()) {
                rc = sqlite3_bind_int64(stmt_, i + 1, value.toInteger());
            } else {
                char *const end = utf8.appendToBuffer(out, value.toText());
                rc = sqlite3_bind_text64(stmt_, i + 1, out, sqlite3_uint64(end - out), SQLITE_STATIC,
                                         SQLITE_UTF8);
                out = end;
            }
            if (rc != SQLITE_OK) {
                loan_.markFailed();
                ThrowSqliteFailure(db_, rc);
            }
        }
    }
    // Steps once; true while a row is there.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE) {
            done_ = true;  // a step after the last would run the statement again
            return false;
        }
        loan_.markFailed();
        ThrowSqliteFailure(db_, sqlite3_extended_errcode(db_));
    }

    sqlite3 *db_;
    // Given back also when binding a value fails half-way through the constructor.
    StatementLoan loan_;
    sqlite3_stmt *stmt_;
    bool rowPending_ = false;  // the first step's row, not yet taken by next()
    bool done_ = false;
    int columns_ = 0;
    int affected_ = 0;
};

// begins_with(text, prefix): whether text begins with the whole prefix, letter case of A-Z ignored
// as the NOCASE columns do. Unlike LIKE it reads the whole value, a NUL inside included.
void BeginsWithFunction(sqlite3_context *context, int, sqlite3_value **args) {
    if (sqlite3_value_type(args[0]) == SQLITE_NULL || sqlite3_value_type(args[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *text = sqlite3_value_text(args[0]);
    const int textBytes = sqlite3_value_bytes(args[0]);
    const auto *prefix = sqlite3_value_text(args[1]);
    const int prefixBytes = sqlite3_value_bytes(args[1]);
    if (!text || !prefix || prefixBytes > textBytes) {
        sqlite3_result_int(context, 0);
        return;
    }
    for (int i = 0; i < prefixBytes; ++i) {
        if (FoldedAZ(text[i]) != FoldedAZ(prefix[i])) {
            sqlite3_result_int(context, 0);
            return;
        }
    }
    sqlite3_result_int(context, 1);
}

}  // namespace

SqliteEngine::SqliteEngine(const QString &filePath) : filePath_(filePath) {
    const QString shownName = QDir::toNativeSeparators(QFileInfo(filePath).absoluteFilePath());
    const QFileInfo info(filePath);
    // A file in a directory this user may not enter is there all the same.
    if (const int failure = platform::LookUpFailure(info.absoluteFilePath());
        failure != 0 && !platform::IsMissingCode(failure))
        ThrowUnreachableFile(info.absoluteFilePath(), failure);
    if (!info.exists() || !info.isFile())
        throw DbError(QStringLiteral("找不到数据库文件 %1。").arg(shownName), StoreErrors::NotALibrary);

    const QByteArray path = filePath.toUtf8();
    // A connection is used by one thread only, so it needs no lock of its own around every call.
    const int rc =
        sqlite3_open_v2(path.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString();
        const int systemCode = db_ ? sqlite3_system_errno(db_) : 0;
        sqlite3_close(db_);
        db_ = nullptr;
        if (platform::IsAccessDeniedCode(systemCode))
            ThrowUnreachableFile(info.absoluteFilePath(), systemCode);
        throw DbError(QStringLiteral("无法打开数据库文件 %1。（%2）").arg(shownName, message), rc);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);

    // Only a file marked as a library, with its tables, is used; nothing is written to find out.
    auto notALibrary = [&](const QString &detail) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw DbError(QStringLiteral("文件 %1 不是图书管理系统的数据库。%2").arg(shownName, detail),
                      StoreErrors::NotALibrary);
    };
    const QStringList tables{Schema::Table::Book, Schema::Table::Reader, Schema::Table::Loan,
                             Schema::Table::Account, Schema::Table::Rule};
    QStringList quotedTables;
    for (const QString &table : tables)
        quotedTables << u'\'' + table + u'\'';
    const QByteArray check =
        QStringLiteral(
            "SELECT (SELECT application_id FROM pragma_application_id),"
            " (SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN (%1))")
            .arg(quotedTables.join(QStringLiteral(", ")))
            .toUtf8();
    sqlite3_stmt *stmt = nullptr;
    int id = 0;
    int found = 0;
    int step = sqlite3_prepare_v2(db_, check.constData(), -1, &stmt, nullptr);
    if (step == SQLITE_OK)
        step = sqlite3_step(stmt);
    if (step == SQLITE_ROW) {
        id = sqlite3_column_int(stmt, 0);
        found = sqlite3_column_int(stmt, 1);
    }
    const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
    sqlite3_finalize(stmt);
    // Only "not a database" says the file is none; every other failure keeps its own cause.
    auto failed = [&](int code, const QString &why) {
        sqlite3_close(db_);
        db_ = nullptr;
        if (code == SQLITE_READONLY_ROLLBACK)
            throw DbError(
                QStringLiteral(
                    "数据库文件 %1 的上一次修改没有做完，而它所在的磁盘现在只能读不能写。要在可以写入"
                    "的地方把图书馆打开一次，它才能把那次修改做完。（%2）")
                    .arg(shownName, why),
                code, QByteArray::number(code));
        if ((code & 0xff) == SQLITE_BUSY)
            ThrowEngineFailure(code, why);
        throw DbError(
            QStringLiteral("无法打开数据库文件 %1：%2").arg(shownName, DescribeEngineFailure(code, why)),
            code, QByteArray::number(code));
    };
    if (step != SQLITE_ROW) {
        if ((step & 0xff) != SQLITE_NOTADB)
            failed(step, message);
        notALibrary(QStringLiteral("（%1）").arg(message));
    }
    if (id == Schema::MovedApplicationId && found == tables.size()) {
        const DbError moved = LibraryMoved(db_, shownName);
        sqlite3_close(db_);
        db_ = nullptr;
        throw moved;
    }
    if (id != Schema::ApplicationId || found != tables.size())
        notALibrary(QString());
    // Write-ahead: a commit syncs once, and the desks' reads never wait for a writer. A library of
    // the rollback journal is switched on its first open; one on read-only media stays as it is.
    // The -wal and -shm files stay when the last connection closes, so that a reader that may
    // not create them can still open the library.
    if (sqlite3_db_readonly(db_, "main") == 0) {
        sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        int persist = 1;
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    }
    // EXTRA: the log synced at every commit; in the rollback journal (read-only media) the
    // journal's removal reaches the disk too, so a change confirmed is not rolled back by a power cut.
    if (sqlite3_exec(db_, "PRAGMA synchronous = EXTRA", nullptr, nullptr, nullptr) != SQLITE_OK)
        failed(sqlite3_extended_errcode(db_), QString::fromUtf8(sqlite3_errmsg(db_)));
    // Taken once the file is open: a file put in its place later is another file.
    identity_ = platform::IdentityOf(filePath);
    if (movedAway())
        identity_.reset();
    sqlite3_create_function_v2(db_, "begins_with", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                               nullptr, &BeginsWithFunction, nullptr, nullptr, nullptr);
    statements_ = std::make_shared<SqliteStatementCache>(db_);
}

SqliteEngine::~SqliteEngine() {
    if (statements_)
        statements_->close();
    // The last connection's close writes the log into the file and empties the log, so that the
    // file alone holds the library once no desk has it open.
    if (db_)
        sqlite3_exec(db_, "PRAGMA journal_size_limit = 0", nullptr, nullptr, nullptr);
    sqlite3_close_v2(db_);
}

bool SqliteEngine::markedMoved() const {
    sqlite3_stmt *stmt = nullptr;
    const bool moved = sqlite3_prepare_v2(db_, "PRAGMA application_id", -1, &stmt, nullptr) == SQLITE_OK &&
                       sqlite3_step(stmt) == SQLITE_ROW &&
                       sqlite3_column_int(stmt, 0) == Schema::MovedApplicationId;
    sqlite3_finalize(stmt);
    return moved;
}

bool SqliteEngine::movedAway() const {
    return FileMovedAway(db_);
}

SqliteEngine::FileSince SqliteEngine::fileSince() const {
    // The path names the inode the connection opened (checked against it when it opened) as long
    // as its device and inode are the same.
    const std::optional<platform::FileIdentity> now = platform::IdentityOf(filePath_);
    if (!identity_ || !now || !now->sameFile(*identity_))
        return FileSince::Replaced;
    return *now == *identity_ ? FileSince::Same : FileSince::Changed;
}

bool SqliteEngine::idle() {
    if (!identity_ || statements_->failed() || statements_->anyLent() || sqlite3_get_autocommit(db_) == 0)
        return false;
    const std::optional<platform::FileIdentity> now = platform::IdentityOf(filePath_);
    if (!now || !now->sameFile(*identity_))
        return false;
    identity_ = now;
    return true;
}

void SqliteEngine::emptyLogIntoItsFile() noexcept {
    sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

void SqliteEngine::closeWithoutCheckpoint() noexcept {
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

void SqliteEngine::keepNoLog() noexcept {
    int persist = 0;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
}

std::unique_ptr<EngineRows> SqliteEngine::run(const QString &sql, const Params &params) {
    if (!beginAtFirstChange_)
        return std::make_unique<SqliteRows>(db_, statements_, sql, params, nullptr);
    return std::make_unique<SqliteRows>(db_, statements_, sql, params, [this] {
        beginAtFirstChange_ = false;
        begin();
    });
}

void SqliteEngine::beginSendingTogether() {
    // The reads before the first change run as they would before a transaction (a library on
    // read-only media still answers them); the write lock is taken at the first change.
    beginAtFirstChange_ = true;
}

void SqliteEngine::begin() {
    if (FileMovedAway(db_)) {
        statements_->markFailed();
        ThrowFileMoved();
    }
    const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        statements_->markFailed();
        ThrowSqliteFailure(db_, rc);
    }
}

void SqliteEngine::commit() {
    if (std::exchange(beginAtFirstChange_, false))
        return;
    const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        statements_->markFailed();
        ThrowSqliteFailure(db_, sqlite3_extended_errcode(db_));
    }
}

void SqliteEngine::rollback() noexcept {
    if (std::exchange(beginAtFirstChange_, false))
        return;
    const bool diskFull = (sqlite3_extended_errcode(db_) & 0xff) == SQLITE_FULL;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    // A change stopped by a full disk has grown the log to the disk's end, and other connections
    // keep it that size: emptied now, the disk has its space back for the next change (unless a
    // reader is in the log, which is not waited for).
    if (diskFull) {
        sqlite3_busy_timeout(db_, 0);
        sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    }
}

const Dialect &SqliteEngine::dialect() const {
    return FileDialect();
}
