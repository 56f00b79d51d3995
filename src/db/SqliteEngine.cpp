/*
 * Runs the library's SQL against one SQLite file through a single connection handle. The
 * constructor opens an existing file, accepts it only with the expected application id and the
 * schema's tables, then registers the SQL function begins_with. run and insert pass their SQL to a
 * SqliteRows, which prepares it and binds the values; a statement without result columns is
 * carried out in that constructor, while a select advances as its reader calls next().
 */
#include "db/SqliteEngine.h"

#include "db/Errors.h"
#include "db/Schema.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

namespace {

[[noreturn]] void ThrowSqliteFailure(sqlite3 *db, int code) {
    ThrowEngineFailure(code, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString());
}

// One prepared statement with its bound values, finalised when it goes out of scope. Steps to
// the end as it is read: no read stays open between commands.
class SqliteRows : public EngineRows {
  public:
    SqliteRows(sqlite3 *db, const QString &sql, const Params &params) : db_(db) {
        const QByteArray text = sql.toUtf8();
        sqlite3_stmt *prepared = nullptr;
        const int rc = sqlite3_prepare_v3(db_, text.constData(), int(text.size()), 0, &prepared, nullptr);
        owner_.reset(prepared);
        stmt_ = prepared;
        if (rc != SQLITE_OK)
            ThrowSqliteFailure(db_, rc);
        // SQLite numbers parameters from 1, so params[0] fills the first "?".
        for (int i = 0; i < params.size(); ++i)
            bind(i + 1, params[i]);
        columns_ = sqlite3_column_count(stmt_);
        // No result columns means there is nothing to read, and next() will not step such a
        // statement, so it runs here. The change count belongs to the connection and is taken
        // before another statement can alter it.
        if (columns_ == 0) {
            step();
            affected_ = sqlite3_changes(db_);
        }
    }
    SqliteRows(const SqliteRows &) = delete;
    SqliteRows &operator=(const SqliteRows &) = delete;

    int columnCount() const override { return columns_; }
    QString columnName(int column) const override {
        return QString::fromUtf8(sqlite3_column_name(stmt_, column));
    }
    bool isIntegerColumn(int column) const override {
        // Only a column read straight from a table has a declared type; for an expression such as
        // count(*) SQLite gives null, and the answer is false.
        const char *declared = sqlite3_column_decltype(stmt_, column);
        return declared && QByteArray(declared).compare("INTEGER", Qt::CaseInsensitive) == 0;
    }
    // Once this has returned false the caller must stop: stepping a finished select again makes
    // SQLite start it over.
    bool next() override { return columns_ > 0 && step(); }
    void addCell(RowStore::RowBuilder &row, int column) const override {
        switch (sqlite3_column_type(stmt_, column)) {
            case SQLITE_NULL:
                row.addNull();
                break;
            case SQLITE_INTEGER:
                row.addInteger(sqlite3_column_int64(stmt_, column));
                break;
            default: {
                // Floating-point and blob values come here too. The text is fetched before its
                // byte count because the fetch may convert the value, and the count must be that
                // of the converted UTF-8.
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
                row.addText(
                    std::string_view(text ? text : "", std::size_t(sqlite3_column_bytes(stmt_, column))));
            }
        }
    }
    qint64 integerAt(int column) const override { return sqlite3_column_int64(stmt_, column); }
    int rowsAffected() const override { return affected_; }

  private:
    void bind(int index, const Value &value) {
        int rc;
        if (value.isNull()) {
            rc = sqlite3_bind_null(stmt_, index);
        } else if (value.isInteger()) {
            rc = sqlite3_bind_int64(stmt_, index, value.toInteger());
        } else {
            const QByteArray utf8 = value.toText().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is gone at the end of this
            // block.
            rc = sqlite3_bind_text64(stmt_, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        if (rc != SQLITE_OK)
            ThrowSqliteFailure(db_, rc);
    }
    // Steps once; true while a row is there.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        ThrowSqliteFailure(db_, sqlite3_extended_errcode(db_));
    }

    sqlite3 *db_;
    // Finalised also when binding a value fails half-way through the constructor.
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> owner_{nullptr, &sqlite3_finalize};
    sqlite3_stmt *stmt_ = nullptr;
    int columns_ = 0;
    // Stays 0 for a statement that returns rows.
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
    // A prefix longer than the text cannot match, and refusing it here keeps the loop below inside
    // text.
    if (!text || !prefix || prefixBytes > textBytes) {
        sqlite3_result_int(context, 0);
        return;
    }
    // Only A-Z change: 'B' (66) becomes 'b' (98). The bytes of a multi-byte UTF-8 character are
    // all 128 or more, so Chinese text is compared as it stands.
    const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (int i = 0; i < prefixBytes; ++i) {
        if (fold(text[i]) != fold(prefix[i])) {
            sqlite3_result_int(context, 0);
            return;
        }
    }
    sqlite3_result_int(context, 1);
}

}  // namespace

SqliteEngine::SqliteEngine(const QString &filePath) {
    const QString shownName = QDir::toNativeSeparators(QFileInfo(filePath).absoluteFilePath());
    const QFileInfo info(filePath);
    if (!info.exists() || !info.isFile())
        throw DbError(QStringLiteral("找不到数据库文件 %1。").arg(shownName), StoreErrors::NotALibrary);

    // SQLITE_OPEN_CREATE is left out, so a file that vanishes after the check above gives an error
    // instead of a new, empty database.
    const QByteArray path = filePath.toUtf8();
    // A connection is used by one thread only, so it needs no lock of its own around every call.
    const int rc =
        sqlite3_open_v2(path.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually supplies a handle even when opening fails, and the message has to be read
        // before it is closed. A constructor that throws gets no destructor call, so the failure
        // paths close db_ themselves.
        const QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString();
        sqlite3_close(db_);
        db_ = nullptr;
        throw DbError(QStringLiteral("无法打开数据库文件 %1。（%2）").arg(shownName, message), rc);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 5000);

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
    // Opening does not yet read the file's content, so a file that is no database first shows
    // itself here. step keeps the result of the last call made, whether prepare or step.
    int step = sqlite3_prepare_v2(db_, check.constData(), -1, &stmt, nullptr);
    if (step == SQLITE_OK)
        step = sqlite3_step(stmt);
    if (step == SQLITE_ROW) {
        id = sqlite3_column_int(stmt, 0);
        found = sqlite3_column_int(stmt, 1);
    }
    const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
    sqlite3_finalize(stmt);
    if (step != SQLITE_ROW) {
        // A locked file may still be a library, so it is reported as an engine failure. Extended
        // codes keep the primary code in the low byte: 261 & 0xff is 5, SQLITE_BUSY.
        if ((step & 0xff) == SQLITE_BUSY) {
            sqlite3_close(db_);
            db_ = nullptr;
            ThrowEngineFailure(step, message);
        }
        notALibrary(QStringLiteral("（%1）").arg(message));
    }
    // Both marks are needed: a file with the right id but only four of the five tables is refused.
    if (id != Schema::ApplicationId || found != tables.size())
        notALibrary(QString());
    sqlite3_exec(db_, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    // The function lives in the connection, not in the file, so it is registered at every opening.
    sqlite3_create_function_v2(db_, "begins_with", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                               nullptr, &BeginsWithFunction, nullptr, nullptr, nullptr);
}

SqliteEngine::~SqliteEngine() {
    // If a SqliteRows still holds a statement, sqlite3_close_v2 puts off the real close until that
    // statement is finalised.
    sqlite3_close_v2(db_);
}

std::unique_ptr<EngineRows> SqliteEngine::run(const QString &sql, const Params &params) {
    return std::make_unique<SqliteRows>(db_, sql, params);
}

qint64 SqliteEngine::insert(const QString &sql, const Params &params) {
    SqliteRows statement(db_, sql, params);
    // The constructor above has already run the insert or thrown. The rowid is the connection's
    // latest, so it is read before anything else is inserted.
    return sqlite3_last_insert_rowid(db_);
}

void SqliteEngine::begin() {
    // IMMEDIATE takes the write lock now, not at the first write, so a busy file fails before the
    // transaction has changed anything.
    const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        ThrowSqliteFailure(db_, rc);
}

void SqliteEngine::commit() {
    const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        ThrowSqliteFailure(db_, sqlite3_extended_errcode(db_));
}

void SqliteEngine::rollback() noexcept {
    // The result is ignored: some errors make SQLite end the transaction itself, and ROLLBACK then
    // merely reports that none is open.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

QString SqliteEngine::sameValueCondition(const QString &quotedColumn) const {
    // IS lets a bound NULL match a NULL column, which "=" would not; COLLATE BINARY overrides a
    // NOCASE column, so 'abc' does not match 'ABC'.
    return quotedColumn + QStringLiteral(" IS ? COLLATE BINARY");
}
