/*
 * Supplies the yardsticks: loans and table reads on the bare SQLite C API, and table grids built
 * from Qt's SQL and proxy models. BareLend and BareReturn open a connection for each command,
 * while FloorDesk keeps one connection and its prepared statements; both read and check first,
 * then write, inside one immediate transaction, and throw on a refusal. The grid classes hold
 * their rows in a model, show them in a table view and end each step in WaitPainted, which runs
 * the event loop and so needs a live QApplication.
 */
#include "References.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QUuid>

#include <sqlite3.h>

#include <stdexcept>

namespace bench {
namespace {

// Adds SQLite's latest message for the connection; after a refusal by a check here, `what` carries
// the reason. The handle can be null when opening ran out of memory.
[[noreturn]] void Fail(sqlite3 *db, const std::string &what) {
    throw std::runtime_error("reference: " + what + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}

// Owns one prepared statement and finalizes it at the end of its scope. Copying is off because two
// owners would finalize the same statement twice.
class BareStatement {
  public:
    BareStatement(sqlite3 *db, const std::string &sql, const std::vector<std::string> &params = {})
        : db_(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &stmt_, nullptr) != SQLITE_OK)
            Fail(db, sql);
        // SQLite numbers parameters from 1, hence the shift. SQLITE_TRANSIENT makes SQLite copy
        // the text, so the caller's strings may be temporaries that are gone before the first
        // step.
        for (std::size_t i = 0; i < params.size(); ++i)
            sqlite3_bind_text(stmt_, int(i) + 1, params[i].data(), int(params[i].size()), SQLITE_TRANSIENT);
    }
    ~BareStatement() { sqlite3_finalize(stmt_); }
    BareStatement(const BareStatement &) = delete;
    BareStatement &operator=(const BareStatement &) = delete;

    // True means a row is ready to read, false that the statement has run to its end. Any other
    // result throws, so callers that only write can ignore the return value.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            Fail(db_, sqlite3_sql(stmt_));
        return false;
    }
    sqlite3_stmt *get() const { return stmt_; }
    std::string text(int column) const {
        // The text is fetched before its length, because the fetch may convert the value and the
        // byte count then belongs to the converted form. A NULL column reads as an empty string.
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
        return t ? std::string(t, std::size_t(sqlite3_column_bytes(stmt_, column))) : std::string();
    }

  private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

void Exec(sqlite3 *db, const char *sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail(db, sql);
}

// Keeps the reads from being optimised away.
volatile std::size_t gSink;

// Reads every column of every row as text, as a grid would show it.
int StepRows(BareStatement &stmt) {
    int rows = 0;
    std::size_t bytes = 0;
    const int columns = sqlite3_column_count(stmt.get());
    while (stmt.step()) {
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_text(stmt.get(), c))
                bytes += std::size_t(sqlite3_column_bytes(stmt.get(), c));
        }
        ++rows;
    }
    gSink = bytes;
    return rows;
}

// Fixed width with the largest unit first, so comparing two of these strings compares the times:
// "2024-03-09 08:00:00" sorts before "2024-03-10 07:00:00". The overdue checks rely on this.
std::string StoreTime(const QDateTime &time) {
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

// Catches the first paint that reaches the watched widget or one of its children.
class PaintWatcher : public QObject {
  public:
    // Filters on the application, not the widget, because a grid paints in its viewport, a child
    // whose events a filter on the window would not see.
    explicit PaintWatcher(QWidget *widget) : widget_(widget) { qApp->installEventFilter(this); }
    ~PaintWatcher() override { qApp->removeEventFilter(this); }
    bool painted = false;

  protected:
    bool eventFilter(QObject *object, QEvent *event) override {
        if (event->type() == QEvent::Paint && object->isWidgetType()) {
            auto *w = static_cast<QWidget *>(object);
            if (w == widget_ || widget_->isAncestorOf(w))
                painted = true;
        }
        // Never swallows the event, so the widget still does the painting that is being waited
        // for.
        return false;
    }

  private:
    QWidget *widget_;
};

}  // namespace

void WaitPainted(QWidget *widget, bool show) {
    // Installed before the widget is shown, so that a paint sent while showing it is noticed too.
    PaintWatcher watcher(widget);
    if (show && !widget->isVisible())
        widget->show();
    // A change that leaves the rows as they were schedules no paint of its own.
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->update();
    widget->update();
    QElapsedTimer timer;
    timer.start();
    while (!watcher.painted) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (timer.elapsed() > 60000)
            throw std::runtime_error("the window did not paint within a minute");
    }
    // Let the paint finish and be flushed.
    QCoreApplication::processEvents();
}

BareConnection::BareConnection(const QString &file) {
    // Opened without SQLITE_OPEN_CREATE: a wrong path is an error and does not leave a new, empty
    // library behind.
    if (sqlite3_open_v2(file.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        Fail(db_, "open");
    sqlite3_busy_timeout(db_, 5000);
}

BareConnection::~BareConnection() {
    // Closing rolls back a transaction still open, which is how a loan refused halfway by BareLend
    // or BareReturn leaves the file unchanged. Their statements are finalized before this, being
    // declared after the connection.
    sqlite3_close_v2(db_);
}

int StepAllAsText(sqlite3 *db, const std::string &sql, const std::vector<std::string> &params) {
    BareStatement stmt(db, sql, params);
    return StepRows(stmt);
}

int BareReadBooks(const QString &file) {
    BareConnection conn(file);
    return StepAllAsText(conn.handle(), "select * from book");
}

QString QueryPlan(sqlite3 *db, const std::string &sql, const std::vector<std::string> &params) {
    BareStatement stmt(db, "EXPLAIN QUERY PLAN " + sql, params);
    QStringList lines;
    // The fourth column of EXPLAIN QUERY PLAN holds the readable step; the ones before it are
    // numbers.
    while (stmt.step())
        lines << QString::fromStdString(stmt.text(3));
    return lines.join(QStringLiteral("; "));
}

// "SCAN book" fails the test, while "SCAN book USING COVERING INDEX x" and any SEARCH step pass.
// An empty plan proves nothing and counts as false.
bool PlanUsesIndex(const QString &plan) {
    if (plan.isEmpty())
        return false;
    for (const QString &step : plan.split(QStringLiteral("; "))) {
        if (step.startsWith(QStringLiteral("SCAN")) && !step.contains(QStringLiteral("INDEX")))
            return false;
    }
    return true;
}

void BareLend(const QString &file, const LendPair &pair, int loanDays) {
    BareConnection conn(file);
    sqlite3 *db = conn.handle();
    // Takes the write lock before the first read, so no other connection can change the reader,
    // book or loans between the checks and the updates built on them.
    Exec(db, "BEGIN IMMEDIATE");
    qint64 readerRow = 0, books = 0, bookRow = 0;
    {
        BareStatement reader(db, "select rowid, * from reader where 借书证号 = ?", {pair.card});
        if (!reader.step())
            Fail(db, "no reader " + pair.card);
        readerRow = sqlite3_column_int64(reader.get(), 0);
        // rowid comes first in the select, so index 6 is the table's sixth column and index 11
        // below the book's eleventh. Reordering the tables' columns would break these reads
        // silently.
        books = sqlite3_column_int64(reader.get(), 6);
        BareStatement book(db, "select rowid, * from book where 图书编号 = ?", {pair.book});
        if (!book.step() || book.text(11) == "借出")
            Fail(db, "book not lendable " + pair.book);
        bookRow = sqlite3_column_int64(book.get(), 0);
        BareStatement loans(db, "select rowid, * from lendbook where 借书者 = ?", {pair.card});
        const std::string now = StoreTime(QDateTime::currentDateTime());
        while (loans.step()) {
            const std::string due = loans.text(3);
            // A loan without a due time is never overdue. Without the empty test it would be,
            // since an empty string sorts before any time.
            if (!due.empty() && due < now)
                Fail(db, "overdue loan of " + pair.card);
        }
    }
    const QDateTime lent = QDateTime::currentDateTime();
    {
        BareStatement add(db,
                          "insert into lendbook (图书编号, 借书时间, 还书时间, 借书者) values (?, ?, ?, ?)",
                          {pair.book, StoreTime(lent), StoreTime(lent.addDays(loanDays)), pair.card});
        add.step();
        // The numbers are bound as text; comparing with rowid turns them back into integers. The
        // count is the value read above plus one, which holds because the write lock is already
        // taken.
        BareStatement reader(db, "update reader set 借书数 = ? where rowid = ?",
                             {std::to_string(books + 1), std::to_string(readerRow)});
        reader.step();
        BareStatement book(db, "update book set 被借阅时间 = ?, 状况 = '借出' where rowid = ?",
                           {StoreTime(lent), std::to_string(bookRow)});
        book.step();
    }
    Exec(db, "COMMIT");
}

void BareReturn(const QString &file, const LendPair &pair) {
    BareConnection conn(file);
    sqlite3 *db = conn.handle();
    Exec(db, "BEGIN IMMEDIATE");
    qint64 readerRow = 0, books = 0, bookRow = 0, loanRow = 0;
    {
        BareStatement reader(db, "select rowid, * from reader where 借书证号 = ?", {pair.card});
        BareStatement book(db, "select rowid, * from book where 图书编号 = ?", {pair.book});
        // Looked up by book alone; the check below then makes sure that the loan belongs to this
        // card.
        BareStatement loan(db, "select rowid, * from lendbook where 图书编号 = ?", {pair.book});
        if (!reader.step() || !book.step() || !loan.step())
            Fail(db, "no loan of " + pair.book);
        if (loan.text(1) != pair.book || loan.text(4) != pair.card)
            Fail(db, "loan of another reader");
        readerRow = sqlite3_column_int64(reader.get(), 0);
        books = sqlite3_column_int64(reader.get(), 6);
        bookRow = sqlite3_column_int64(book.get(), 0);
        loanRow = sqlite3_column_int64(loan.get(), 0);
    }
    {
        BareStatement reader(db, "update reader set 借书数 = ? where rowid = ?",
                             {std::to_string(books - 1), std::to_string(readerRow)});
        reader.step();
        BareStatement book(db, "update book set 状况 = '在馆' where rowid = ?", {std::to_string(bookRow)});
        book.step();
        BareStatement loan(db, "delete from lendbook where rowid = ?", {std::to_string(loanRow)});
        loan.step();
    }
    Exec(db, "COMMIT");
}

FloorDesk::FloorDesk(const QString &file) {
    if (sqlite3_open_v2(file.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        Fail(db_, "open");
    sqlite3_busy_timeout(db_, 5000);
    Exec(db_, "PRAGMA journal_mode = WAL");
    Exec(db_, "PRAGMA synchronous = FULL");
    // One slot for each statement number: 0 to 5 belong to lend(), 6 to 9 to giveBack(). A new
    // statement needs a larger size here. Slots stay null until first used, and finalizing a null
    // statement does nothing.
    statements_.resize(10, nullptr);
}

FloorDesk::~FloorDesk() {
    for (sqlite3_stmt *stmt : statements_)
        sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
}

// Prepares on first use and afterwards returns the stored statement, ignoring `sql`, so a number
// must always come with the same text. The reset makes it ready to bind and run again; old
// bindings survive a reset, so callers bind each parameter anew.
sqlite3_stmt *FloorDesk::prepared(int which, const char *sql) {
    sqlite3_stmt *&stmt = statements_[std::size_t(which)];
    if (!stmt && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        Fail(db_, sql);
    sqlite3_reset(stmt);
    return stmt;
}

namespace {

void BindTexts(sqlite3_stmt *stmt, std::initializer_list<std::string_view> texts) {
    int i = 0;
    for (std::string_view text : texts)
        sqlite3_bind_text(stmt, ++i, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

void StepDone(sqlite3 *db, sqlite3_stmt *stmt) {
    if (sqlite3_step(stmt) != SQLITE_DONE)
        Fail(db, sqlite3_sql(stmt));
    // Leaves the statement inactive, so that it does not stand in the way of the COMMIT that
    // follows.
    sqlite3_reset(stmt);
}

}  // namespace

void FloorDesk::lend(const LendPair &pair, int loanDays) {
    Exec(db_, "BEGIN IMMEDIATE");
    sqlite3_stmt *reader = prepared(0, "select rowid, 身份, 借书数 from reader where 借书证号 = ?");
    BindTexts(reader, {pair.card});
    if (sqlite3_step(reader) != SQLITE_ROW)
        Fail(db_, "no reader " + pair.card);
    const qint64 readerRow = sqlite3_column_int64(reader, 0);
    const qint64 books = sqlite3_column_int64(reader, 2);
    // Ends the read once its values are copied out; a select left on its row would keep its read
    // open past the COMMIT.
    sqlite3_reset(reader);
    sqlite3_stmt *book = prepared(1, "select rowid, 状况 from book where 图书编号 = ?");
    BindTexts(book, {pair.book});
    if (sqlite3_step(book) != SQLITE_ROW ||
        std::string_view(reinterpret_cast<const char *>(sqlite3_column_text(book, 1))) == "借出")
        Fail(db_, "book not lendable " + pair.book);
    const qint64 bookRow = sqlite3_column_int64(book, 0);
    sqlite3_reset(book);
    const QDateTime lent = QDateTime::currentDateTime();
    const std::string now = StoreTime(lent);
    sqlite3_stmt *loans = prepared(2, "select 还书时间 from lendbook where 借书者 = ?");
    BindTexts(loans, {pair.card});
    while (sqlite3_step(loans) == SQLITE_ROW) {
        const auto *due = reinterpret_cast<const char *>(sqlite3_column_text(loans, 0));
        if (due && *due && due < now)
            Fail(db_, "overdue loan of " + pair.card);
    }
    sqlite3_reset(loans);
    sqlite3_stmt *add =
        prepared(3, "insert into lendbook (图书编号, 借书时间, 还书时间, 借书者) values (?, ?, ?, ?)");
    BindTexts(add, {pair.book, now, StoreTime(lent.addDays(loanDays)), pair.card});
    StepDone(db_, add);
    sqlite3_stmt *count = prepared(4, "update reader set 借书数 = ? where rowid = ?");
    sqlite3_bind_int64(count, 1, books + 1);
    sqlite3_bind_int64(count, 2, readerRow);
    StepDone(db_, count);
    sqlite3_stmt *mark = prepared(5, "update book set 被借阅时间 = ?, 状况 = '借出' where rowid = ?");
    // Binds the time as parameter 1; the row number follows separately as parameter 2, since it is
    // bound as an integer.
    BindTexts(mark, {now});
    sqlite3_bind_int64(mark, 2, bookRow);
    StepDone(db_, mark);
    Exec(db_, "COMMIT");
}

void FloorDesk::giveBack(const LendPair &pair) {
    Exec(db_, "BEGIN IMMEDIATE");
    sqlite3_stmt *loan = prepared(6, "select rowid, 图书编号, 借书者 from lendbook where 图书编号 = ?");
    BindTexts(loan, {pair.book});
    if (sqlite3_step(loan) != SQLITE_ROW ||
        std::string_view(reinterpret_cast<const char *>(sqlite3_column_text(loan, 2))) != pair.card)
        Fail(db_, "no loan of " + pair.book);
    const qint64 loanRow = sqlite3_column_int64(loan, 0);
    sqlite3_reset(loan);
    // Lets SQL do the subtraction, so unlike BareReturn this needs no read of the reader first.
    sqlite3_stmt *count = prepared(7, "update reader set 借书数 = 借书数 - 1 where 借书证号 = ?");
    BindTexts(count, {pair.card});
    StepDone(db_, count);
    sqlite3_stmt *mark = prepared(8, "update book set 状况 = '在馆' where 图书编号 = ?");
    BindTexts(mark, {pair.book});
    StepDone(db_, mark);
    sqlite3_stmt *remove = prepared(9, "delete from lendbook where rowid = ?");
    sqlite3_bind_int64(remove, 1, loanRow);
    StepDone(db_, remove);
    Exec(db_, "COMMIT");
}

QtSqlGrid::QtSqlGrid(const QString &file)
    : connectionName_(QStringLiteral("bench-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    db.setDatabaseName(file);
    if (!db.open())
        throw std::runtime_error("Qt SQL: " + db.lastError().text().toStdString());
}

QtSqlGrid::~QtSqlGrid() {
    // The view goes before the model it points to, and the model before the connection, since its
    // query still uses it. Qt warns when a connection is removed while in use.
    view_.reset();
    model_.reset();
    QSqlDatabase::database(connectionName_, false).close();
    QSqlDatabase::removeDatabase(connectionName_);
}

int QtSqlGrid::open() {
    view_.reset();
    model_ = std::make_unique<QSqlQueryModel>();
    model_->setQuery(
        QSqlQuery(QStringLiteral("select * from book"), QSqlDatabase::database(connectionName_)));
    if (model_->lastError().isValid())
        throw std::runtime_error("Qt SQL: " + model_->lastError().text().toStdString());
    // The model fetches in batches as a view scrolls; draining it here puts all rows into the
    // measurement and makes rowCount() the full count.
    while (model_->canFetchMore())
        model_->fetchMore();
    view_ = std::make_unique<QTableView>();
    view_->resize(1280, 800);
    view_->setModel(model_.get());
    WaitPainted(view_.get());
    return model_->rowCount();
}

int QtSqlGrid::column(const QString &name) const {
    return model_->record().indexOf(name);
}

// The source model is borrowed and has to outlive this object. QtSqlGrid::open() replaces its
// model, so a ProxySort built on the old one is of no use after that.
ProxySort::ProxySort(QSqlQueryModel *source, int column)
    : proxy_(std::make_unique<QSortFilterProxyModel>()),
      view_(std::make_unique<QTableView>()),
      column_(column) {
    proxy_->setSortLocaleAware(true);
    proxy_->setSortCaseSensitivity(Qt::CaseInsensitive);
    proxy_->setSourceModel(source);
    view_->resize(1280, 800);
    view_->setModel(proxy_.get());
    WaitPainted(view_.get());
}

ProxySort::~ProxySort() = default;

void ProxySort::sort() {
    proxy_->sort(column_, Qt::AscendingOrder);
    WaitPainted(view_.get(), false);
}

void ProxySort::unsort() {
    // Column -1 restores the source order. Between two timed sorts this is needed, because the
    // proxy skips a sort by the column and order it already has.
    proxy_->sort(-1);
    WaitPainted(view_.get(), false);
}

QString ProxySort::firstText() const {
    return proxy_->index(0, column_).data().toString();
}

}  // namespace bench
