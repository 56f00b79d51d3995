/*
 * Reads what libpq receives for a statement and turns it into rows or a DbError, with a limit on
 * how long the server may stay silent. AwaitAnswer comes before each PQgetResult, so the wait
 * happens where it can be timed and not inside libpq. At the deadline WaitOrCut ends the
 * connection and marks it in cutOff; the read that follows then fails, and ThrowResultFailure
 * finds the mark and reports the silence. Rows reach the caller through PgRows, either one by one
 * off the connection or from a result already read whole. RunPipelined sends several statements
 * together and hands back their raw results for the caller to judge.
 */
#include "db/pg/PgSession.h"

#include "platform/Sockets.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QStringList>

#include <atomic>
#include <charconv>
#include <cstdlib>

namespace pg {
namespace {

// In milliseconds. At zero, the starting value, SessionDeadline gives 0 and AwaitAnswer returns at
// once, so PQgetResult itself waits without limit.
std::atomic<int> answerDeadline{0};
// The connection last cut off at its deadline, whose failure is told as the silence it was, and
// how long it had been silent.
std::atomic<pg_conn *> cutOff{nullptr};
std::atomic<int> cutOffAfter{0};

// Type oids of the results (pg_type.h is not part of the client headers).
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kNumericOid = 1700;

// An empty text makes ThrowResultFailure ask DescribeEngineFailure for the wording of the number.
struct Failure {
    int number;
    QString text;  // empty: the file's description of the same number
};

// The notice a SQLSTATE stands for, and the number it shows (as the file numbers the same kind).
Failure FailureOf(const QByteArray &state) {
    // Exact states come before their class: 23505 is Unique while 23503 falls through to Check,
    // and 22007 is Check while 22003 goes on to DataType. The same holds for 53100 before the rest
    // of 53.
    if (state == "23505")
        return {EngineCodes::Unique, {}};
    // The file's date-time columns are checked, its other columns typed.
    if (state.startsWith("23") || state == "22007" || state == "22008")
        return {EngineCodes::Check, {}};
    if (state.startsWith("22"))
        return {EngineCodes::DataType, {}};
    if (state == "54000")
        return {EngineCodes::TooBig, {}};
    if (state == "57014")
        return {EngineCodes::Interrupted,
                QStringLiteral(
                    "数据库服务器中止了这一次的操作（超过了服务器规定的时间，或被服务器的管理员取消），"
                    "操作没有完成。")};
    // A lock not granted, a serialization failure and a deadlock: the same statement can succeed
    // when tried again.
    if (state == "55P03" || state == "40001" || state == "40P01")
        return {EngineCodes::Busy, QStringLiteral("要用的数据正被另一个程序使用，请稍后再试。")};
    if (state == "42501")
        return {EngineCodes::ReadOnly, QStringLiteral("没有在数据库服务器上做这件事的权限。")};
    if (state == "25006")
        return {EngineCodes::ReadOnly, QStringLiteral("数据库服务器现在只允许读取，不能写入。")};
    if (state == "53100")
        return {EngineCodes::Full, QStringLiteral("数据库服务器的磁盘空间已满，数据没有能够写入。")};
    if (state.startsWith("53"))
        return {EngineCodes::Busy,
                QStringLiteral("数据库服务器的资源（内存或连接数）不够用，操作没有完成，请稍后再试。")};
    if (state.startsWith("28"))
        return {StoreErrors::NotALibrary, QStringLiteral("数据库服务器拒绝了登录。")};
    if (state == "58030")
        return {EngineCodes::IoError, QStringLiteral("数据库服务器读写它的磁盘时发生错误。")};
    if (state == "XX001" || state == "XX002")
        return {EngineCodes::Corrupt, QStringLiteral("数据库服务器上的数据已损坏。")};
    return {EngineCodes::Error, {}};
}

// Works in two ways. Streamed, result_ holds one row at a time and row_ stays 0. Whole, result_
// holds all the rows, row_ walks through them, and done_ is true from the start, so the null conn_
// is never read.
class PgRows : public EngineRows {
  public:
    // The first result is read here because it brings the column descriptions, and so that a
    // refused statement throws before the caller has any rows object.
    PgRows(pg_conn *conn, QString service, int deadline)
        : conn_(conn), service_(std::move(service)), deadline_(deadline) {
        AwaitAnswer(conn_, deadline_);
        result_.reset(PQgetResult(conn_));
        take();
        if (!result_) {
            done_ = true;
            return;
        }
        if (PQresultStatus(result_.get()) == PGRES_COMMAND_OK) {
            // PQcmdTuples gives the count as text, "3" after an UPDATE of three rows, and an empty
            // string for a command without a count, which atoi turns into 0.
            affected_ = std::atoi(PQcmdTuples(result_.get()));
            finish();
            return;
        }
        describe();
        // Expects single-row mode: a first row then comes as PGRES_SINGLE_TUPLE, and
        // PGRES_TUPLES_OK means no rows at all. Without that mode the rows would all arrive in the
        // PGRES_TUPLES_OK result and finish() would drop them. The columns are described either
        // way.
        pending_ = PQresultStatus(result_.get()) == PGRES_SINGLE_TUPLE;
        if (!pending_)
            finish();
    }
    // Takes a result that has already succeeded, since nothing here throws for a failed one.
    explicit PgRows(Result whole) : result_(std::move(whole)), done_(true), whole_(true) {
        if (PQresultStatus(result_.get()) == PGRES_COMMAND_OK) {
            affected_ = std::atoi(PQcmdTuples(result_.get()));
            return;
        }
        describe();
        rowCount_ = PQntuples(result_.get());
        // Before the first row: next() adds one before it compares.
        row_ = -1;
    }
    // Rows the caller did not ask for are read and dropped, because libpq takes no new statement
    // until PQgetResult has given null.
    ~PgRows() override { drain(); }
    PgRows(const PgRows &) = delete;
    PgRows &operator=(const PgRows &) = delete;

    int columnCount() const override { return columns_; }
    QString columnName(int column) const override { return names_.value(column); }
    bool isIntegerColumn(int column) const override { return integer_[std::size_t(column)]; }
    bool next() override {
        if (whole_)
            return ++row_ < rowCount_;
        // The constructor already fetched this row; fetching again would skip it.
        if (pending_) {
            pending_ = false;
            return true;
        }
        if (done_)
            return false;
        AwaitAnswer(conn_, deadline_);
        result_.reset(PQgetResult(conn_));
        take();
        // Anything else is the end of the rows: a failure halfway through has already been thrown
        // by take().
        if (result_ && PQresultStatus(result_.get()) == PGRES_SINGLE_TUPLE)
            return true;
        finish();
        return false;
    }
    void addCell(RowStore::RowBuilder &row, int column) const override {
        if (PQgetisnull(result_.get(), row_, column)) {
            row.addNull();
            return;
        }
        if (integer_[std::size_t(column)]) {
            row.addInteger(integerAt(column));
            return;
        }
        const char *text = PQgetvalue(result_.get(), row_, column);
        const std::size_t length = std::size_t(PQgetlength(result_.get(), row_, column));
        // A numeric becomes an integer only if the whole text parses into 64 bits: "12" is added
        // as 12, while "12.50" stops at the point and a longer number overflows, and both stay
        // text.
        if (numeric_[std::size_t(column)]) {
            qint64 whole = 0;
            const auto [end, error] = std::from_chars(text, text + length, whole);
            if (error == std::errc() && end == text + length) {
                row.addInteger(whole);
                return;
            }
        }
        row.addText(std::string_view(text, length));
    }
    // A null cell reads as an empty string and gives 0 here, so addCell tests for null first.
    qint64 integerAt(int column) const override {
        const char *text = PQgetvalue(result_.get(), row_, column);
        if (bool_[std::size_t(column)])
            return *text == 't' ? 1 : 0;
        qint64 value = 0;
        std::from_chars(text, text + PQgetlength(result_.get(), row_, column), value);
        return value;
    }
    int rowsAffected() const override { return affected_; }

  private:
    void describe() {
        columns_ = PQnfields(result_.get());
        for (int c = 0; c < columns_; ++c) {
            names_ << QString::fromUtf8(PQfname(result_.get(), c));
            const Oid type = PQftype(result_.get(), c);
            // Booleans count as integers and are handed out as 1 or 0.
            integer_.push_back(type == kInt8Oid || type == kInt4Oid || type == kInt2Oid || type == kBoolOid);
            bool_.push_back(type == kBoolOid);
            numeric_.push_back(type == kNumericOid);
        }
    }
    // Throws a failed result, after reading what is left of it.
    void take() {
        // Null is the normal end of a result, unless the connection has died, which libpq can also
        // show as null.
        if (!result_) {
            if (PQstatus(conn_) == CONNECTION_BAD)
                ThrowResultFailure(nullptr, conn_, service_);
            return;
        }
        const ExecStatusType status = PQresultStatus(result_.get());
        if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
            return;
        // The rest of the result is read off the connection first, so that the session can run
        // its next statement (or be found lost).
        Result failed = std::move(result_);
        // Needed here because a throw from the constructor skips the destructor. It also sets
        // done_, so a later next() returns false.
        drain();
        ThrowResultFailure(failed.get(), conn_, service_);
    }
    // The end of the result: libpq gives null once nothing more is to come.
    void finish() {
        result_.reset();
        drain();
    }
    void drain() {
        if (done_)
            return;
        // Set before reading, so that the destructor's call after finish() or a failure does
        // nothing.
        done_ = true;
        for (AwaitAnswer(conn_, deadline_); PGresult *rest = PQgetResult(conn_);
             AwaitAnswer(conn_, deadline_))
            PQclear(rest);
    }

    pg_conn *conn_ = nullptr;  // the engine's session, which outlives the rows
    QString service_;
    int deadline_ = 0;
    Result result_;
    int columns_ = 0;
    QStringList names_;
    std::vector<bool> integer_;
    std::vector<bool> bool_;
    std::vector<bool> numeric_;  // sum() of whole numbers is numeric here, a whole number in the file
    bool pending_ = false;       // the first row is held, not yet handed out
    bool done_ = false;
    bool whole_ = false;  // every row is in result_
    int row_ = 0;         // the current row in result_
    int rowCount_ = 0;
    int affected_ = 0;
};

}  // namespace

// "ERROR: a\nDETAIL: b\n" becomes "ERROR: a DETAIL: b"; trimming first keeps the last line break
// from turning into a space.
QString ErrorText(const char *text) {
    // libpq's messages run over several lines: a notice holds one.
    static const QRegularExpression lineBreak(QStringLiteral("\\s*\\n\\s*"));
    return QString::fromUtf8(text).trimmed().replace(lineBreak, QStringLiteral(" "));
}

void SetAnswerDeadline(int milliseconds) {
    answerDeadline = milliseconds;
}

int AnswerDeadline() {
    return answerDeadline;
}

// With the desk at 30000 and a server time-out of 60000 the result is 60000 plus the margin, which
// leaves time for the server's own refusal to arrive. A time-out of 5000 shortens the wait in the
// same way. A desk value of zero switches the limit off whatever the server has.
int SessionDeadline(int statementTimeout) {
    const int desk = answerDeadline;
    if (desk <= 0)
        return 0;
    // The server ends a statement at its own time-out: a longer one is the server's to keep.
    return statementTimeout > 0 ? statementTimeout + kAnswerMarginMs : desk;
}

namespace {

// Waits until the socket is ready as asked; false at the deadline, when the connection has been
// ended.
bool WaitOrCut(pg_conn *conn, int socket, bool writing, const QDeadlineTimer &timer, int deadline) {
    const int remaining = int(timer.remainingTime());
    // Only a time-out cuts the connection; after any other outcome libpq's next call finds out
    // what happened.
    if (platform::WaitReadable(socket, remaining, writing) != platform::SocketWait::TimedOut)
        return true;
    // libpq 15's cancel waits for the server itself; ending the connection does not.
    cutOffAfter = deadline;
    // Stored after cutOffAfter, so whoever sees the mark also finds its time.
    cutOff = conn;
    platform::ShutDownSocket(socket);
    return false;
}

}  // namespace

// Returns once PQgetResult can answer without blocking, but also after a failure or a cut, which
// the caller learns from PQgetResult. Each call starts a new timer: the deadline limits the
// silence before one result, not the time for all the rows.
void AwaitAnswer(pg_conn *conn, int deadline) {
    if (deadline <= 0)
        return;
    const QDeadlineTimer timer(deadline);
    for (;;) {
        // A statement larger than the socket takes at once is still partly here.
        const int unsent = PQflush(conn);
        // PQflush gives 1 while bytes are still waiting to go out, 0 when all are sent and -1 on
        // failure.
        if (unsent < 0 || (unsent == 0 && !PQisBusy(conn)))
            return;
        const int socket = PQsocket(conn);
        if (socket < 0 || !WaitOrCut(conn, socket, unsent == 1, timer, deadline))
            return;
        // Done after a wait for writing too: a server blocked on sending its own output would
        // otherwise stop reading ours.
        if (!PQconsumeInput(conn))
            return;
    }
}

bool ResetWithin(pg_conn *conn, int deadline) {
    if (deadline <= 0) {
        PQreset(conn);
        return PQstatus(conn) == CONNECTION_OK;
    }
    const QDeadlineTimer timer(deadline);
    if (!PQresetStart(conn))
        return false;
    // libpq asks that a reset begin as if the last poll had wanted to write.
    for (PostgresPollingStatusType polled = PGRES_POLLING_WRITING;;) {
        if (polled == PGRES_POLLING_OK)
            break;
        if (polled == PGRES_POLLING_FAILED)
            return false;
        // Asked again on each turn, since libpq may change sockets while it connects.
        const int socket = PQsocket(conn);
        if (socket < 0 || !WaitOrCut(conn, socket, polled == PGRES_POLLING_WRITING, timer, deadline))
            return false;
        polled = PQresetPoll(conn);
    }
    // A reset puts the connection back into blocking mode, where PQflush would wait on a full
    // socket past any deadline.
    PQsetnonblocking(conn, 1);
    return PQstatus(conn) == CONNECTION_OK;
}

// Clears the mark only if it is this connection's. A reset keeps the same pointer, so an old mark
// would make a later failure look like a silence.
void ForgetCutOff(pg_conn *conn) {
    cutOff.compare_exchange_strong(conn, nullptr);
}

QString FailureDetail(const PGresult *result, pg_conn *conn) {
    // Reading the mark clears it, so one cut is told once. The time is rounded to whole seconds:
    // 1499 ms gives 1 and 1500 gives 2.
    if (conn && cutOff.compare_exchange_strong(conn, nullptr))
        return QStringLiteral("数据库服务器 %1 秒没有回答，连接已经断开").arg((cutOffAfter + 500) / 1000);
    return ErrorText(result && *PQresultErrorMessage(result) ? PQresultErrorMessage(result)
                                                             : PQerrorMessage(conn));
}

namespace {

// The last result of what was sent, or the first failure, as PQexec gives it.
Result LastResult(pg_conn *conn, int deadline, bool sent) {
    // An empty result counts as failed in Succeeded, since PQresultStatus gives PGRES_FATAL_ERROR
    // for null.
    if (!sent)
        return Result();
    Result last;
    for (AwaitAnswer(conn, deadline); PGresult *next = PQgetResult(conn); AwaitAnswer(conn, deadline)) {
        const ExecStatusType status = PQresultStatus(next);
        // A success does not replace a failure already held; otherwise the newer result takes over
        // and the older is freed. Reading goes on to the null, which leaves the session ready for
        // its next statement.
        if (last && PQresultStatus(last.get()) == PGRES_FATAL_ERROR && status != PGRES_FATAL_ERROR)
            PQclear(next);
        else
            last.reset(next);
    }
    return last;
}

}  // namespace

Result Exec(pg_conn *conn, int deadline, const char *sql) {
    return LastResult(conn, deadline, PQsendQuery(conn, sql) != 0);
}

// Takes a single statement. The values are text, a null pointer stands for SQL NULL, and the
// server infers the types.
Result ExecParams(pg_conn *conn, int deadline, const char *sql, int count, const char *const *values) {
    return LastResult(conn, deadline,
                      PQsendQueryParams(conn, sql, count, nullptr, values, nullptr, nullptr, 0) != 0);
}

Result Prepare(pg_conn *conn, int deadline, const char *name, const char *sql) {
    return LastResult(conn, deadline, PQsendPrepare(conn, name, sql, 0, nullptr) != 0);
}

bool Succeeded(const Result &result) {
    const ExecStatusType status = PQresultStatus(result.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// The 57P states come from a server that is shutting down or not yet accepting sessions, so they
// count as a lost connection although the server did answer.
bool IsConnectionState(const QByteArray &state) {
    return state.startsWith("08") || state == "57P01" || state == "57P02" || state == "57P03";
}

void ThrowLost(const QString &service, const QString &message, const QByteArray &state) {
    const QString text =
        QStringLiteral("与数据库服务器（服务 %1）的连接中断了，这一次的操作没有完成。").arg(service);
    // Without a state from the server 08006 is given, which IsConnectionState accepts as well.
    throw DbError(message.isEmpty() ? text : text + QStringLiteral("（%1）").arg(message), kLost,
                  state.isEmpty() ? QByteArrayLiteral("08006") : state);
}

void ThrowResultFailure(const PGresult *result, pg_conn *conn, const QString &service) {
    // Looked at first, and without clearing the mark, which FailureDetail still needs for its
    // text.
    if (conn && cutOff.load() == conn)
        ThrowLost(service, FailureDetail(result, conn));
    const QByteArray state = result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
    const QString message = FailureDetail(result, conn);
    // A loss that libpq notices itself has no SQLSTATE; one the server announces has a state,
    // perhaps while the connection still looks sound.
    if ((state.isEmpty() && PQstatus(conn) == CONNECTION_BAD) || IsConnectionState(state))
        ThrowLost(service, message, state);
    const Failure failure = FailureOf(state);
    const QString text = failure.text.isEmpty() ? DescribeEngineFailure(failure.number, message)
                                                : failure.text + QStringLiteral("（%1）").arg(message);
    throw DbError(text, failure.number, state);
}

// The statement must already be sent and in single-row mode; throws if its first result is a
// failure.
std::unique_ptr<EngineRows> StreamedRows(pg_conn *conn, const QString &service, int deadline) {
    return std::make_unique<PgRows>(conn, service, deadline);
}

std::unique_ptr<EngineRows> WholeRows(Result whole) {
    return std::make_unique<PgRows>(std::move(whole));
}

// Gives one result per statement, in order, failed ones included; a shorter list means that
// sending or reading broke off. A failure aborts the statements up to the next sync: with A, B
// (sync) and C, a failing A leaves B aborted while C still runs.
std::vector<Result> RunPipelined(pg_conn *conn, int deadline,
                                 const std::vector<PipelinedStatement> &statements) {
    std::vector<Result> results;
    if (!PQenterPipelineMode(conn))
        return results;
    std::size_t sent = 0;
    for (const PipelinedStatement &statement : statements) {
        const bool queued = statement.prepared
                                ? PQsendQueryPrepared(conn, statement.prepared, statement.count,
                                                      statement.values, nullptr, nullptr, 0)
                                : PQsendQueryParams(conn, statement.sql, statement.count, nullptr,
                                                    statement.values, nullptr, nullptr, 0);
        if (!queued)
            break;
        ++sent;
        // The last statement gets a sync even when not marked. The reading loop below uses the
        // same condition, so the two must change together.
        if ((statement.sync || sent == statements.size()) && !PQpipelineSync(conn))
            break;
    }
    for (std::size_t i = 0; i < sent; ++i) {
        AwaitAnswer(conn, deadline);
        Result result(PQgetResult(conn));
        if (!result)
            break;
        // Each statement's results end in a null.
        for (AwaitAnswer(conn, deadline); PGresult *rest = PQgetResult(conn); AwaitAnswer(conn, deadline))
            PQclear(rest);
        results.push_back(std::move(result));
        if (statements[i].sync || i + 1 == statements.size()) {
            AwaitAnswer(conn, deadline);
            // No null follows a sync, so the next read already belongs to the next statement.
            const Result sync(PQgetResult(conn));
            if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC)
                break;
        }
    }
    // libpq refuses to leave pipeline mode while results are still due, so a run cut short leaves
    // the connection in it.
    if (results.size() == statements.size())
        PQexitPipelineMode(conn);
    return results;
}

}  // namespace pg
