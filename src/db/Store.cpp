/*
 * Runs SQL on a SQLite library file and holds each result in memory as a set that can be walked,
 * edited and sorted. A connection is accepted only after the file's mark and tables are checked; a
 * statement is then prepared, bound and stepped to its end, and its rows are copied into a
 * RowStore. Edits gather in the set until Update writes them, with a WHERE clause that compares
 * the old values so that another user's change is noticed. Sorting rearranges a list of row
 * numbers and leaves the rows where they are. SQLite failures become DbError with a readable text,
 * and a transaction rolls back unless it was committed.
 */
#include "db/Store.h"

#include "db/CollationRanks.h"
#include "db/RowStore.h"
#include "db/Schema.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <sqlite3.h>

#include <algorithm>
#include <numeric>

// ---------------------------------------------------------------------------------------------
// Errors

DbError::DbError(QString description, int number)
    : description_(std::move(description)), number_(number), what_(description_.toUtf8()) {}

namespace {

// Picks the text by the primary result code and appends SQLite's own message in brackets, so that
// the exact cause stays visible to whoever reads the report.
QString DescribeEngineFailure(int code, const QString &engineMessage) {
    QString text;
    // Extended codes carry the primary code in their low byte: SQLITE_CONSTRAINT_UNIQUE is 2067,
    // and 2067 & 0xff is 19, SQLITE_CONSTRAINT.
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            text = QStringLiteral("数据库文件正被另一个程序使用，请稍后再试。");
            break;
        case SQLITE_FULL:
            text = QStringLiteral("磁盘空间已满，数据没有能够写入。");
            break;
        case SQLITE_READONLY:
            text = QStringLiteral("数据库文件是只读的，不能写入。");
            break;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            text = QStringLiteral("数据库文件已损坏，或不是图书管理系统的数据库。");
            break;
        case SQLITE_CANTOPEN:
            text = QStringLiteral("无法打开数据库文件。");
            break;
        case SQLITE_IOERR:
            text = QStringLiteral("读写数据库文件时发生磁盘错误。");
            break;
        case SQLITE_TOOBIG:
            text = QStringLiteral("输入的内容太长。");
            break;
        case SQLITE_CONSTRAINT:
            // The full code is compared here, because the low byte alone cannot tell a duplicate
            // value from other constraint failures. It arrives in full since the connection turns
            // extended codes on.
            if (code == SQLITE_CONSTRAINT_UNIQUE)
                text = QStringLiteral("该编号已经存在，不能重复添加。");
            else
                text = QStringLiteral("输入的值与字段的类型不符。");
            break;
        default:
            text = QStringLiteral("数据库发生错误。");
    }
    return text + QStringLiteral("（") + engineMessage + QStringLiteral("）");
}

[[noreturn]] void ThrowEngineFailure(int code, const QString &engineMessage) {
    throw DbError(DescribeEngineFailure(code, engineMessage), code);
}

// sqlite3_errmsg describes the latest call on the handle, so this must run before any other call
// on `db` replaces the message.
[[noreturn]] void ThrowEngineFailure(sqlite3 *db, int code) {
    ThrowEngineFailure(code, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString());
}

[[noreturn]] void ThrowNoCurrentRow() {
    throw DbError(QStringLiteral("当前没有记录（已到记录集的开头或结尾，或该记录已被删除）。"),
                  StoreErrors::NoCurrentRow);
}

[[noreturn]] void ThrowConversion(const QString &column, const QString &text) {
    throw DbError(QStringLiteral("数据类型不匹配：“%1”不能存入字段 %2。").arg(text, column),
                  StoreErrors::Conversion);
}

// One prepared statement, finalised when it goes out of scope.
class Statement {
  public:
    // When preparing fails, SQLite leaves stmt_ null. The destructor does not run for a
    // constructor that throws, and there is then nothing to finalise.
    Statement(const Connection &conn, const QString &sql) : db_(conn.handle()) {
        const QByteArray text = sql.toUtf8();
        const int rc = sqlite3_prepare_v3(db_, text.constData(), int(text.size()), 0, &stmt_, nullptr);
        if (rc != SQLITE_OK)
            ThrowEngineFailure(db_, rc);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *get() const { return stmt_; }

    // Binds one value by its own kind; `index` counts from 1, as SQLite's parameters do.
    void bind(int index, const Value &value) {
        int rc;
        if (value.isNull()) {
            rc = sqlite3_bind_null(stmt_, index);
        } else if (value.isInteger()) {
            rc = sqlite3_bind_int64(stmt_, index, value.toInteger());
        } else {
            const QByteArray utf8 = value.toText().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which it needs because `utf8` is gone
            // when this branch ends, before the statement is stepped. The explicit length keeps a
            // NUL inside the text.
            rc = sqlite3_bind_text64(stmt_, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        if (rc != SQLITE_OK)
            ThrowEngineFailure(db_, rc);
    }
    // Params count from 0 and SQL parameters from 1, hence i + 1.
    void bindAll(const Params &params) {
        for (int i = 0; i < params.size(); ++i)
            bind(i + 1, params[i]);
    }
    // Steps once; true while a row is there.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        // Callers stop at the first false: SQLite would start the statement again if it were
        // stepped after SQLITE_DONE.
        if (rc == SQLITE_DONE)
            return false;
        ThrowEngineFailure(db_, sqlite3_extended_errcode(db_));
    }

  private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

// Copies one column of the current row into the builder. The kind is that of the stored value, not
// of the declared column, since SQLite lets them differ; a real number or a blob is taken as text.
void AddColumnValue(RowStore::RowBuilder &row, sqlite3_stmt *stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_NULL:
            row.addNull();
            break;
        case SQLITE_INTEGER:
            row.addInteger(sqlite3_column_int64(stmt, column));
            break;
        default: {
            // The text is fetched before its byte count because sqlite3_column_text may convert
            // the value, and the count must be that of the converted form. A null pointer becomes
            // an empty text.
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
            row.addText(std::string_view(text ? text : "", std::size_t(sqlite3_column_bytes(stmt, column))));
        }
    }
}

// The counterpart of CellValue: it writes a Value in the stored form, so that an edited row can be
// rebuilt beside cells that came from the database.
void AddValue(RowStore::RowBuilder &row, const Value &value) {
    if (value.isNull())
        row.addNull();
    else if (value.isInteger())
        row.addInteger(value.toInteger());
    else
        row.addText(value.toText().toUtf8().toStdString());
}

Value CellValue(const RowStore::Cell &cell) {
    switch (cell.kind) {
        case RowStore::CellKind::Null:
            return Value();
        case RowStore::CellKind::Integer:
            return Value(cell.integer());
        case RowStore::CellKind::Text:
            break;
    }
    return Value(cell.text());
}

// begins_with(text, prefix): whether text begins with the whole prefix, letter case of A-Z ignored
// as the NOCASE columns do. Unlike LIKE it reads the whole value, a NUL inside included.
void BeginsWithFunction(sqlite3_context *context, int, sqlite3_value **args) {
    // NULL on either side gives NULL, which a WHERE clause treats as not true, so such rows are
    // left out.
    if (sqlite3_value_type(args[0]) == SQLITE_NULL || sqlite3_value_type(args[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *text = sqlite3_value_text(args[0]);
    const int textBytes = sqlite3_value_bytes(args[0]);
    const auto *prefix = sqlite3_value_text(args[1]);
    const int prefixBytes = sqlite3_value_bytes(args[1]);
    // A prefix longer than the text cannot match, and this test also keeps the loop below inside
    // `text`. An empty prefix passes it and matches every text that is not NULL.
    if (!text || !prefix || prefixBytes > textBytes) {
        sqlite3_result_int(context, 0);
        return;
    }
    // Works on bytes and changes only A to Z, so the bytes of multi-byte UTF-8 characters, all
    // 0x80 or above, are compared as they are. "ABc" begins with "ab"; "É" and "é" stay different.
    const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (int i = 0; i < prefixBytes; ++i) {
        if (fold(text[i]) != fold(prefix[i])) {
            sqlite3_result_int(context, 0);
            return;
        }
    }
    sqlite3_result_int(context, 1);
}

// Orders the rows by a text column through the characters' ranks; false (order untouched) when a
// text holds a character without a rank. Empty texts have the smallest key, so they come first
// when ascending; equal keys keep the rows' present order.
bool SortByRanks(const RowStore &rows, int column, bool descending, std::vector<int> &order) {
    // `order` is written only in the last loop. An early return therefore leaves it as it came,
    // and the caller can fall back on another kind of key.
    const CollationRanks &ranks = CollationRanks::instance();
    const int count = rows.rowCount();
    std::vector<int> position(static_cast<std::size_t>(count));
    // Inverts `order`: with order {2, 0, 1}, position becomes {1, 2, 0}, so row 2 stands first.
    // The entries are built by row number and need this to know their present place.
    for (int i = 0; i < count; ++i)
        position[std::size_t(order[std::size_t(i)])] = i;
    std::string keys;
    keys.reserve(static_cast<std::size_t>(count) * 32);
    // One more than the rows, so that row r's key runs from offsets[r] to offsets[r + 1], the last
    // row's included.
    std::vector<std::size_t> offsets(static_cast<std::size_t>(count) + 1);
    // Most comparisons end within a key's first sixteen bytes, held beside the row.
    struct Entry {
        std::uint64_t head[2];
        int row;
        int position;
    };
    std::vector<Entry> entries(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
        const std::size_t at = keys.size();
        offsets[std::size_t(r)] = at;
        if (!ranks.appendKey(rows.cell(r, column).bytes, keys))
            return false;
        Entry &entry = entries[std::size_t(r)];
        for (std::size_t half = 0; half < 2; ++half) {
            std::uint64_t head = 0;
            // Packs eight key bytes with the first as the most significant, so that comparing the
            // integers orders like comparing the bytes. A key of the two bytes 01 02 gives head[0]
            // = 0x0102000000000000 and head[1] = 0.
            for (std::size_t i = half * 8; i < half * 8 + 8; ++i)
                head = (head << 8) | (at + i < keys.size() ? static_cast<unsigned char>(keys[at + i]) : 0u);
            entry.head[half] = head;
        }
        entry.row = r;
        entry.position = position[std::size_t(r)];
    }
    offsets[std::size_t(count)] = keys.size();
    // Views are made only after every key has been appended; growing `keys` earlier could move its
    // buffer and leave them dangling.
    const auto key = [&](int r) {
        return std::string_view(keys.data() + offsets[std::size_t(r)],
                                offsets[std::size_t(r) + 1] - offsets[std::size_t(r)]);
    };
    // First by the heads alone, which stay in the cache; then each run of equal heads (the same
    // title held in several copies, say) by the rest of its keys. Equal keys keep their order.
    const auto headFirst = [&](const Entry &a, const Entry &b) {
        for (std::size_t half = 0; half < 2; ++half) {
            if (a.head[half] != b.head[half])
                return descending ? a.head[half] > b.head[half] : a.head[half] < b.head[half];
        }
        // std::sort is not stable, so the present position breaks ties. It is compared upwards in
        // a descending sort too, which keeps equal rows in their order.
        return a.position < b.position;
    };
    std::sort(entries.begin(), entries.end(), headFirst);
    for (auto run = entries.begin(); run != entries.end();) {
        // Finds the end of the run whose two heads equal the first entry's. Starting at run + 1 is
        // valid because the loop has checked that run is not the end.
        auto runEnd = std::find_if(run + 1, entries.end(), [&](const Entry &e) {
            return e.head[0] != run->head[0] || e.head[1] != run->head[1];
        });
        if (runEnd - run > 1) {
            // The heads hold the keys' first sixteen bytes, padded with 0 (never a key's last byte).
            std::sort(run, runEnd, [&](const Entry &a, const Entry &b) {
                const std::string_view ka = key(a.row), kb = key(b.row);
                // The first sixteen bytes are known to be equal, so only the rest is compared. The
                // std::min keeps substr from throwing on a shorter key, which then has an empty
                // rest and sorts before a longer one.
                const int byKey = ka.substr(std::min<std::size_t>(16, ka.size()))
                                      .compare(kb.substr(std::min<std::size_t>(16, kb.size())));
                if (byKey != 0)
                    return descending ? byKey > 0 : byKey < 0;
                return a.position < b.position;
            });
        }
        run = runEnd;
    }
    for (int i = 0; i < count; ++i)
        order[std::size_t(i)] = entries[std::size_t(i)].row;
    return true;
}

// Makes a name an SQL identifier: a"b becomes "a""b". Names cannot be bound as values, so each
// table and column name put into the SQL below goes through here.
QString Quoted(const QString &name) {
    QString copy = name;
    return u'"' + copy.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Values

Value::Value(const QDateTime &time) : v_(DateTimeToStoreText(time)) {}

// Null gives an empty text, the same as a value that holds one; callers that must tell them apart
// ask isNull first.
QString Value::toText() const {
    if (const auto *text = std::get_if<QString>(&v_))
        return *text;
    if (const auto *number = std::get_if<qint64>(&v_))
        return QString::number(*number);
    return {};
}

// Text is accepted when it is a whole number with optional spaces around it: " 42 " gives 42. Null
// and empty text fail with Conversion instead of counting as 0.
qint64 Value::toInteger() const {
    if (const auto *number = std::get_if<qint64>(&v_))
        return *number;
    bool ok = false;
    const QString text = toText();
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw DbError(QStringLiteral("数据类型不匹配：“%1”不是整数。").arg(text), StoreErrors::Conversion);
    return n;
}

// Null means no time and gives nullopt, while a text that is not in the stored form throws, so
// that bad data is not taken for a missing date.
std::optional<QDateTime> Value::toDateTime() const {
    if (isNull())
        return std::nullopt;
    auto time = DateTimeFromStoreText(toText());
    if (!time)
        throw DbError(QStringLiteral("数据类型不匹配：“%1”不是日期时间。").arg(toText()),
                      StoreErrors::Conversion);
    return time;
}

// Fixed width with the largest unit first, so that texts compare in time order, which Sort relies
// on. Milliseconds and the time zone are dropped.
QString DateTimeToStoreText(const QDateTime &time) {
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A date alone, or a day that does not exist such as 2023-02-30, gives nullopt; the caller decides
// whether that is an error.
std::optional<QDateTime> DateTimeFromStoreText(const QString &text) {
    const QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!time.isValid())
        return std::nullopt;
    return time;
}

// Turns "50%_a" into "50\%\_a", so that typed wildcards match themselves. SQLite's LIKE has no
// escape character by default, so the query must add ESCAPE '\'. The backslash is escaped as well,
// or one typed by the user would change the meaning of the character after it.
QString EscapeLikePattern(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_')
            out += u'\\';
        out += c;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Connections

Connection::Connection(const QString &filePath) : filePath_(filePath) {
    // A constructor that throws gets no destructor call, so each failing path below closes db_
    // itself before it leaves.
    const QString shownName = QFileInfo(filePath).absoluteFilePath();
    const QFileInfo info(filePath);
    if (!info.exists() || !info.isFile())
        throw DbError(QStringLiteral("找不到数据库文件 %1。").arg(shownName), StoreErrors::NotALibrary);

    const QByteArray path = filePath.toUtf8();
    // A connection is used by one thread only, so it needs no lock of its own around every call.
    const int rc =
        sqlite3_open_v2(path.constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. The message is copied from
        // it first, and then the handle still has to be closed.
        const QString message = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString();
        sqlite3_close(db_);
        db_ = nullptr;
        throw DbError(QStringLiteral("无法打开数据库文件 %1。（%2）").arg(shownName, message), rc);
    }
    // Without this, calls return only primary codes, and a duplicate number could not be told from
    // other constraint failures.
    sqlite3_extended_result_codes(db_, 1);
    // A locked file is tried again for up to 5000 ms before SQLITE_BUSY is reported.
    sqlite3_busy_timeout(db_, 5000);

    // Only a file marked as a library, with its tables, is used; nothing is written to find out.
    auto notALibrary = [&](const QString &detail) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw DbError(QStringLiteral("文件 %1 不是图书管理系统的数据库。%2").arg(shownName, detail),
                      StoreErrors::NotALibrary);
    };
    sqlite3_stmt *stmt = nullptr;
    int id = 0;
    int tables = 0;
    // `step` carries the result of preparing and then of stepping, so one test below covers both.
    // A file that is not a database typically fails here, since opening it does not yet read its
    // content.
    int step = sqlite3_prepare_v2(db_,
                                  "SELECT (SELECT application_id FROM pragma_application_id),"
                                  " (SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN"
                                  " ('book', 'reader', 'lendbook', 'admin', 'rule'))",
                                  -1, &stmt, nullptr);
    if (step == SQLITE_OK)
        step = sqlite3_step(stmt);
    if (step == SQLITE_ROW) {
        id = sqlite3_column_int(stmt, 0);
        tables = sqlite3_column_int(stmt, 1);
    }
    // Copied before the statement is finalised and the handle closed, either of which may replace
    // or free the text. Finalising must also come before sqlite3_close, which refuses while a
    // statement is left.
    const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
    sqlite3_finalize(stmt);
    if (step != SQLITE_ROW) {
        // A lock held by another program says nothing about what the file is, so it is reported as
        // busy and not as NotALibrary.
        if ((step & 0xff) == SQLITE_BUSY) {
            sqlite3_close(db_);
            db_ = nullptr;
            ThrowEngineFailure(step, message);
        }
        notALibrary(QStringLiteral("（%1）").arg(message));
    }
    // Both must hold: the application id in the file's header and all five tables named in the
    // query. A database with only some of them is refused.
    if (id != Schema::ApplicationId || tables != 5)
        notALibrary(QString());
    // FULL makes SQLite wait for the disk at each commit. The setting belongs to the connection
    // and is not stored in the file, so it is made on every open.
    sqlite3_exec(db_, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    // SQL functions also belong to one connection; a query that uses begins_with fails on a handle
    // where it was not registered.
    sqlite3_create_function_v2(db_, "begins_with", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                               nullptr, &BeginsWithFunction, nullptr, nullptr, nullptr);
}

Connection::~Connection() {
    // The _v2 form puts off the real closing until statements still in use are finalised, where
    // sqlite3_close would refuse and leave the handle open.
    sqlite3_close_v2(db_);
}

void Connection::check(int resultCode) const {
    // SQLITE_ROW and SQLITE_DONE are ordinary results of a step, so they count as success beside
    // SQLITE_OK.
    if (resultCode != SQLITE_OK && resultCode != SQLITE_ROW && resultCode != SQLITE_DONE)
        ThrowEngineFailure(db_, resultCode);
}

ConnectionPtr OpenLibraryConnection() {
    return OpenLibraryConnection(LibraryFilePath());
}

ConnectionPtr OpenLibraryConnection(const QString &filePath) {
    return std::make_shared<Connection>(filePath);
}

// ---------------------------------------------------------------------------------------------
// Record sets

struct Recordset::Impl {
    // Shared ownership keeps the connection open as long as a set may still write through it.
    ConnectionPtr conn;
    QString table;  // the base table of an updatable set
    bool updatable = false;
    bool clientSide = false;
    int affected = 0;
    QStringList names;
    std::vector<bool> integerColumn;
    RowStore rows{0, false};    // in the order they were read, so a pass over them runs through memory
    std::vector<int> order;     // the set's present order: position -> row; empty while unsorted
    // Deleted rows are marked and stay in `rows`, so the row numbers held in `order` remain valid.
    std::vector<bool> deleted;  // by row
    // Equal to the row count when past the end. It may also rest on a deleted row, right after
    // Delete.
    int current = 0;            // a position
    // The rows not marked deleted; it changes together with `deleted`.
    int liveCount = 0;

    enum class Mode { None, Editing, Adding } mode = Mode::None;
    // Column index and converted value, at most one entry for a column.
    std::vector<std::pair<int, Value>> edits;  // in the order they were set

    // Turns a position in the set into a row number. With order {2, 0, 1}, position 0 is row 2; an
    // empty `order` means that both are the same. `deleted` and `rows` take row numbers, so
    // `current` goes through here first.
    int stored(int position) const { return order.empty() ? position : order[std::size_t(position)]; }
    bool hasRow() const { return current >= 0 && current < rows.rowCount(); }
    bool currentDeleted() const { return deleted[std::size_t(stored(current))]; }
    void requireRow() const {
        // hasRow is tested first because currentDeleted indexes the vectors without a check of its
        // own.
        if (!hasRow() || currentDeleted())
            ThrowNoCurrentRow();
    }
    void requireUpdatable() const {
        if (!updatable)
            throw DbError(QStringLiteral("该记录集是只读的，不能修改。"), StoreErrors::NotUpdatable);
    }
    int indexOf(const QString &name) const {
        const int i = names.indexOf(name);
        if (i < 0)
            throw DbError(QStringLiteral("记录集中没有字段 %1。").arg(name), StoreErrors::NoSuchColumn);
        return i;
    }
    Value convert(int column, const Value &value) const;
    void load(Statement &stmt);
    void readRow(qint64 rowid, RowStore::RowBuilder &builder) const;
};

// Makes a value fit its column before it is kept as an edit, so that a wrong type is reported with
// the field's name when it is set. Null passes for every column; whether it is allowed is left to
// the database.
Value Recordset::Impl::convert(int column, const Value &value) const {
    if (value.isNull())
        return value;
    const QString &name = names[column];
    if (integerColumn[std::size_t(column)]) {
        if (value.isInteger())
            return value;
        bool ok = false;
        // " 12 " is stored as the integer 12; an empty text is refused, so clearing an integer
        // field takes a null Value.
        const qint64 n = value.toText().trimmed().toLongLong(&ok);
        if (!ok)
            ThrowConversion(name, value.toText());
        return Value(n);
    }
    if (Schema::IsDateTimeColumn(name)) {
        if (!DateTimeFromStoreText(value.toText()))
            ThrowConversion(name, value.toText());
        return Value(value.toText());
    }
    // An integer put into a text column becomes its digits, so 7 is kept as "7".
    return Value(value.toText());
}

// Reads a row back by its rowid in the layout load uses: the rowid first, then the columns in the
// order of `names`. That order fits because an updatable set was itself opened with "select *".
void Recordset::Impl::readRow(qint64 rowid, RowStore::RowBuilder &builder) const {
    Statement stmt(*conn, QStringLiteral("SELECT * FROM %1 WHERE rowid = ?").arg(Quoted(table)));
    stmt.bind(1, Value(rowid));
    if (!stmt.step())
        throw DbError(QStringLiteral("记录已被其他用户删除。"), StoreErrors::RowChanged);
    builder.clear();
    builder.addRowId(rowid);
    for (int c = 0; c < names.size(); ++c)
        AddColumnValue(builder, stmt.get(), c);
}

// The special members are defined here, where Impl is complete, because destroying it needs its
// full type. A set that was moved from has no Impl and may only be assigned to or destroyed.
Recordset::Recordset() : d(std::make_unique<Impl>()) {}
Recordset::~Recordset() = default;
Recordset::Recordset(Recordset &&) noexcept = default;
Recordset &Recordset::operator=(Recordset &&) noexcept = default;

namespace {

// "select * from <table> ..." names one base table whose rows can be written back.
const QRegularExpression &SelectAllPattern() {
    // Compiled once, at the first call. `SELECT * FROM "book" WHERE ...` captures book without its
    // quotes; a query that lists its columns does not match, and its set stays read-only.
    static const QRegularExpression pattern(
        QStringLiteral(R"re(^\s*select\s+\*\s+from\s+"?([^\s"]+)"?(\s|$))re"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

}  // namespace

// Reads every row of a prepared, bound statement into the set. Steps to the end at once: no read
// stays open between commands.
void Recordset::Impl::load(Statement &stmt) {
    Impl &d = *this;
    // An updatable query has the rowid as column 0, which is kept apart from the fields: the first
    // named column is then column 1 of the statement.
    const int first = d.updatable ? 1 : 0;
    const int columns = sqlite3_column_count(stmt.get()) - first;
    for (int c = 0; c < columns; ++c) {
        d.names << QString::fromUtf8(sqlite3_column_name(stmt.get(), c + first));
        const char *declared = sqlite3_column_decltype(stmt.get(), c + first);
        // The declared type is null for an expression such as count(*), so that column is not
        // treated as an integer column, although its cells may still hold integers.
        d.integerColumn.push_back(declared &&
                                  QByteArray(declared).compare("INTEGER", Qt::CaseInsensitive) == 0);
    }
    d.rows = RowStore(columns, d.updatable);
    RowStore::RowBuilder row;
    while (stmt.step()) {
        row.clear();
        if (d.updatable)
            row.addRowId(sqlite3_column_int64(stmt.get(), 0));
        for (int c = 0; c < columns; ++c)
            AddColumnValue(row, stmt.get(), c + first);
        d.rows.append(row.blob());
    }
    d.deleted.assign(std::size_t(d.rows.rowCount()), false);
    d.liveCount = d.rows.rowCount();
}

Recordset OpenRecords(const ConnectionPtr &conn, const QString &sql, const Params &params,
                      CursorLocation cursor, LockType lock) {
    Recordset rs;
    Recordset::Impl &d = *rs.d;
    d.conn = conn;
    d.clientSide = cursor == CursorLocation::Client;

    QString text = sql;
    // Asking for Optimistic is not an error when the query does not fit the pattern: the set opens
    // read-only, and SetField, AddNew or Delete then fails with NotUpdatable.
    if (lock == LockType::Optimistic) {
        const auto match = SelectAllPattern().match(sql);
        if (match.hasMatch()) {
            d.updatable = true;
            d.table = match.captured(1);
            // The hidden rowid leads every row so that Update and Delete find it again.
            text = QStringLiteral("select rowid, ") + sql.mid(sql.indexOf(u'*', 0));
        }
    }

    Statement stmt(*conn, text);
    stmt.bindAll(params);
    d.load(stmt);
    return rs;
}

Recordset Execute(const ConnectionPtr &conn, const QString &sql, const Params &params) {
    Statement stmt(*conn, sql);
    stmt.bindAll(params);
    Recordset rs;
    rs.d->conn = conn;
    // No result columns means a statement such as INSERT or UPDATE: one step runs it to its end.
    // The change count is read at once, before another statement on this connection replaces it.
    if (sqlite3_column_count(stmt.get()) == 0) {
        stmt.step();
        rs.d->affected = sqlite3_changes(conn->handle());
        return rs;
    }
    // A query: its rows, read-only.
    rs.d->load(stmt);
    return rs;
}

int Recordset::RecordCount() const {
    return d->liveCount;
}

bool Recordset::Eof() const {
    // True at once for an empty set, where `current` and the row count are both 0.
    return d->current >= d->rows.rowCount();
}

void Recordset::MoveNext() {
    if (Eof())
        ThrowNoCurrentRow();
    // Moving on saves a pending edit first. If Update throws, the position has not changed and the
    // edit is still there to be corrected or cancelled.
    if (d->mode != Impl::Mode::None)
        Update();
    // Moves at least one place and then over deleted rows; hasRow ends the loop before
    // currentDeleted could look past the last row.
    do {
        ++d->current;
    } while (d->hasRow() && d->currentDeleted());
}

void Recordset::MoveFirst() {
    if (d->mode != Impl::Mode::None)
        Update();
    d->current = 0;
    // Stops past the end when every row is deleted, so Eof is then true.
    while (d->hasRow() && d->currentDeleted())
        ++d->current;
}

Value Recordset::Field(const QString &name) const {
    return Field(d->indexOf(name));
}

Value Recordset::Field(int index) const {
    if (index < 0 || index >= d->names.size())
        throw DbError(QStringLiteral("记录集中没有第 %1 个字段。").arg(index), StoreErrors::NoSuchColumn);
    // Pending edits come first, so a field reads back as it was just set, before it is saved.
    for (const auto &[column, value] : d->edits) {
        if (column == index)
            return value;
    }
    // A new row has no stored cells yet: a field that was not set reads as null, even where the
    // table has a default that the insert will fill in.
    if (d->mode == Impl::Mode::Adding)
        return Value();
    d->requireRow();
    return CellValue(d->rows.cell(d->stored(d->current), index));
}

void Recordset::SetField(const QString &name, const Value &value) {
    const int column = d->indexOf(name);
    d->requireUpdatable();
    if (d->mode == Impl::Mode::None) {
        d->requireRow();
        d->mode = Impl::Mode::Editing;
    }
    const Value converted = d->convert(column, value);
    // Setting a field twice replaces its value, so that Update names each column once and the
    // numbers of its parameters stay in step with the edits.
    for (auto &[c, v] : d->edits) {
        if (c == column) {
            v = converted;
            return;
        }
    }
    d->edits.emplace_back(column, converted);
}

// Nothing is written yet, and `current` stays where it was, so CancelUpdate returns to the same
// row.
void Recordset::AddNew() {
    d->requireUpdatable();
    if (d->mode != Impl::Mode::None)
        Update();
    d->mode = Impl::Mode::Adding;
    d->edits.clear();
}

void Recordset::CancelUpdate() {
    d->mode = Impl::Mode::None;
    d->edits.clear();
}

// Writes the pending edits: an INSERT after AddNew, otherwise an UPDATE of the current row. Mode
// and edits are cleared only at the end, so a refused write leaves them for another try or for
// CancelUpdate.
void Recordset::Update() {
    Impl &s = *d;
    if (s.mode == Impl::Mode::None)
        return;
    if (s.mode == Impl::Mode::Adding) {
        QStringList columns;
        QStringList marks;
        // Only the fields that were set are named, so the table's defaults apply to the rest.
        for (const auto &edit : s.edits) {
            columns << Quoted(s.names[edit.first]);
            marks << QStringLiteral("?");
        }
        // SQL has no form with an empty column list, so a row without any field set needs DEFAULT
        // VALUES.
        const QString sql = columns.isEmpty()
                                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(Quoted(s.table))
                                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                      .arg(Quoted(s.table), columns.join(u','), marks.join(u','));
        Statement stmt(*s.conn, sql);
        for (std::size_t i = 0; i < s.edits.size(); ++i)
            stmt.bind(int(i) + 1, s.edits[i].second);
        stmt.step();
        RowStore::RowBuilder row;
        // The inserted row is read back for the values the database filled in. The last rowid
        // belongs to the connection, so it must be fetched before another insert runs there.
        s.readRow(sqlite3_last_insert_rowid(s.conn->handle()), row);
        s.rows.append(row.blob());
        // An empty `order` already stands for the plain row order, the new row included; a sorted
        // one must be extended. Either way the new row takes the last position, whatever the sort,
        // and becomes the current one.
        if (!s.order.empty())
            s.order.push_back(s.rows.rowCount() - 1);
        s.deleted.push_back(false);
        ++s.liveCount;
        s.current = s.rows.rowCount() - 1;
    } else {
        s.requireRow();
        // Optimistic: store only while the row still holds every value that was read.
        QStringList sets;
        QStringList checks{QStringLiteral("rowid = ?")};
        for (const auto &edit : s.edits)
            sets << Quoted(s.names[edit.first]) + QStringLiteral(" = ?");
        // IS also matches NULL with NULL, which = does not. COLLATE BINARY makes a change of
        // letter case count as a change, even in a NOCASE column.
        for (int c = 0; c < s.names.size(); ++c)
            checks << Quoted(s.names[c]) + QStringLiteral(" IS ? COLLATE BINARY");
        Statement stmt(*s.conn,
                       QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                           .arg(Quoted(s.table), sets.join(u','), checks.join(QStringLiteral(" AND "))));
        // Parameters follow the order of the SQL text. With two edits in a set of three columns, 1
        // and 2 are the new values, 3 is the rowid, and 4 to 6 are the values as read.
        int n = 1;
        for (const auto &edit : s.edits)
            stmt.bind(n++, edit.second);
        const qint64 rowid = s.rows.rowId(s.stored(s.current));
        stmt.bind(n++, Value(rowid));
        for (int c = 0; c < s.names.size(); ++c)
            stmt.bind(n++, CellValue(s.rows.cell(s.stored(s.current), c)));
        stmt.step();
        // The rowid limits the statement to one row, so a count of 0 means that the row is gone or
        // that some value differs from what was read.
        if (sqlite3_changes(s.conn->handle()) != 1)
            throw DbError(QStringLiteral("记录已被其他用户更改或删除，您的修改没有保存。"),
                          StoreErrors::RowChanged);
        // Builds the new row from the edits and the old cells, with no second read. It is complete
        // before replace is called, since the old cells are still needed until then. The row keeps
        // its position, even if the sorted column changed.
        RowStore::RowBuilder row;
        row.addRowId(rowid);
        for (int c = 0; c < s.names.size(); ++c) {
            auto edit =
                std::find_if(s.edits.begin(), s.edits.end(), [c](const auto &e) { return e.first == c; });
            if (edit != s.edits.end())
                AddValue(row, edit->second);
            else
                AddValue(row, CellValue(s.rows.cell(s.stored(s.current), c)));
        }
        s.rows.replace(s.stored(s.current), row.blob());
    }
    s.mode = Impl::Mode::None;
    s.edits.clear();
}

void Recordset::Delete() {
    Impl &s = *d;
    s.requireUpdatable();
    if (s.mode == Impl::Mode::Adding) {
        // A row that was never inserted only has to be dropped; the database is not touched.
        CancelUpdate();
        return;
    }
    s.requireRow();
    QStringList checks{QStringLiteral("rowid = ?")};
    // Compares the values as read, not the pending edits, so a row that is being edited can be
    // deleted; its edits are then dropped.
    for (int c = 0; c < s.names.size(); ++c)
        checks << Quoted(s.names[c]) + QStringLiteral(" IS ? COLLATE BINARY");
    Statement stmt(
        *s.conn,
        QStringLiteral("DELETE FROM %1 WHERE %2").arg(Quoted(s.table), checks.join(QStringLiteral(" AND "))));
    int n = 1;
    stmt.bind(n++, Value(s.rows.rowId(s.stored(s.current))));
    for (int c = 0; c < s.names.size(); ++c)
        stmt.bind(n++, CellValue(s.rows.cell(s.stored(s.current), c)));
    stmt.step();
    if (sqlite3_changes(s.conn->handle()) != 1)
        throw DbError(QStringLiteral("记录已被其他用户更改或删除，不能删除。"), StoreErrors::RowChanged);
    // The position stays on the deleted row, so reading a field fails with NoCurrentRow until
    // MoveNext or MoveFirst is called.
    s.deleted[std::size_t(s.stored(s.current))] = true;
    --s.liveCount;
    s.mode = Impl::Mode::None;
    s.edits.clear();
}

// Takes a column name with an optional " DESC" or " ASC" after it, in any letter case; without one
// the order is ascending. "name desc" gives the column "name", descending.
void Recordset::Sort(const QString &sortSpec) {
    Impl &s = *d;
    if (!s.clientSide)
        throw DbError(QStringLiteral("只有客户端记录集可以排序。"), StoreErrors::NotUpdatable);
    QString column = sortSpec.trimmed();
    bool descending = false;
    if (column.endsWith(QStringLiteral(" DESC"), Qt::CaseInsensitive)) {
        descending = true;
        column.chop(5);
        column = column.trimmed();
    } else if (column.endsWith(QStringLiteral(" ASC"), Qt::CaseInsensitive)) {
        column.chop(4);
        column = column.trimmed();
    }
    // Looked up before the pending edit is saved, so an unknown column changes nothing. The row
    // count is taken after the save, which may add a row.
    const int c = s.indexOf(column);
    if (s.mode != Impl::Mode::None)
        Update();

    // Keys are made row by row in memory order; `order` (rows in their present order) is what is
    // sorted, stably.
    const int count = s.rows.rowCount();
    // Starts from the present order, so that sorting by one column and then by another keeps the
    // first order among equal values of the second.
    std::vector<int> order = s.order;
    if (order.empty()) {
        order.resize(static_cast<std::size_t>(count));
        std::iota(order.begin(), order.end(), 0);
    }
    const bool numeric = s.integerColumn[std::size_t(c)];
    const bool dateTime = Schema::IsDateTimeColumn(s.names[c]);
    // When SortByRanks succeeds, `order` is already sorted and the block is skipped. Integer and
    // date columns do not try it; a text column comes in only when some character has no rank.
    if (numeric || dateTime || !SortByRanks(s.rows, c, descending, order)) {
        // Empty values first when ascending; each row's key computed once.
        std::vector<char> empty(static_cast<std::size_t>(count));
        for (int r = 0; r < count; ++r) {
            const auto cell = s.rows.cell(r, c);
            empty[std::size_t(r)] = cell.kind == RowStore::CellKind::Null || cell.bytes.empty();
        }
        auto emptyFirst = [&](int a, int b, auto &&less) {
            const bool ea = empty[std::size_t(a)], eb = empty[std::size_t(b)];
            // Exactly one is empty: ascending puts it first and descending last. Two empty cells
            // count as equal and keep their order, so `less` never sees the key of an empty cell.
            if (ea != eb)
                return descending ? eb : ea;
            if (ea)
                return false;
            // Descending swaps the arguments instead of negating the result: a negated "less"
            // would be true for equal keys, which std::stable_sort does not allow.
            return descending ? less(b, a) : less(a, b);
        };
        if (numeric) {
            std::vector<qint64> keys(static_cast<std::size_t>(count));
            for (int r = 0; r < count; ++r)
                keys[std::size_t(r)] = s.rows.cell(r, c).integer();
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                return emptyFirst(a, b,
                                  [&](int x, int y) { return keys[std::size_t(x)] < keys[std::size_t(y)]; });
            });
        } else if (dateTime) {
            // The stored form "YYYY-MM-DD HH:MM:SS" orders by time byte for byte.
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                return emptyFirst(
                    a, b, [&](int x, int y) { return s.rows.cell(x, c).bytes < s.rows.cell(y, c).bytes; });
            });
        } else {
            // A text outside the ranked characters: the collator's own keys.
            QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            std::vector<QCollatorSortKey> keys;
            keys.reserve(static_cast<std::size_t>(count));
            for (int r = 0; r < count; ++r)
                keys.push_back(collator.sortKey(s.rows.cell(r, c).text()));
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                return emptyFirst(a, b, [&](int x, int y) {
                    return keys[std::size_t(x)].compare(keys[std::size_t(y)]) < 0;
                });
            });
        }
    }

    // Replaced only after all the keys were made and compared, so a failure before this leaves the
    // old order whole.
    s.order = std::move(order);
    MoveFirst();
}

int Recordset::columnCount() const {
    return int(d->names.size());
}

QString Recordset::columnName(int column) const {
    // An index out of range gives an empty name, where Field would throw.
    return d->names.value(column);
}

int Recordset::columnIndex(const QString &name) const {
    // Returns -1 for an unknown name, for callers that want to ask without an exception.
    return int(d->names.indexOf(name));
}

// `row` is a position in the present order and must be within the set. Deleted rows still answer
// here, and pending edits do not show; Field serves the current row with its edits.
Value Recordset::cell(int row, int column) const {
    return CellValue(d->rows.cell(d->stored(row), column));
}

QString Recordset::cellText(int row, int column) const {
    return d->rows.cell(d->stored(row), column).text();
}

bool Recordset::isClientSide() const {
    return d->clientSide;
}

const QString &Recordset::tableName() const {
    return d->table;
}

int Recordset::RecordsAffected() const {
    return d->affected;
}

// ---------------------------------------------------------------------------------------------
// Transactions

Transaction::Transaction(ConnectionPtr conn) : conn_(std::move(conn)) {
    // IMMEDIATE takes the write lock at once, so another writer is met here and not halfway
    // through the work. SQLite refuses a BEGIN inside an open transaction, so these do not nest.
    conn_->check(sqlite3_exec(conn_->handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    // Set only after BEGIN has succeeded, so that the destructor rolls back nothing it did not
    // open.
    open_ = true;
}

Transaction::~Transaction() {
    // Runs on any exit without a successful Commit, such as an exception. The result is not
    // checked, because a destructor must not throw.
    if (open_)
        sqlite3_exec(conn_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
    const int rc = sqlite3_exec(conn_->handle(), "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        ThrowEngineFailure(conn_->handle(), sqlite3_extended_errcode(conn_->handle()));
    // Not reached when COMMIT fails, so the transaction still counts as open: the caller may try
    // Commit again, or the destructor rolls it back.
    open_ = false;
}
