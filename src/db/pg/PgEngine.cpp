#include "db/pg/PgEngine.h"

#include "db/Errors.h"
#include "db/pg/NumberedMarks.h"
#include "db/pg/PgDialect.h"
#include "db/pg/PgKeptSessions.h"
#include "db/pg/PgSession.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <libpq-fe.h>

#include <optional>
#include <vector>

using namespace pg;

namespace {

constexpr const char *kBegin = "BEGIN ISOLATION LEVEL READ COMMITTED";
// The program has a few dozen statements; a session prepares that many, and runs any others as
// they come.
constexpr qsizetype kPreparedPerSession = 200;
constexpr const char *kTransactionId = "SELECT pg_catalog.pg_current_xact_id()";
// How long library-admin asks after a commit whose answer was lost.
constexpr int kLookupWithoutDeadlineMs = 20000;

// The statements that change rows; the first of a transaction is sent together with its BEGIN.
bool ChangesRows(StatementKind kind) {
    return kind == StatementKind::Writes || kind == StatementKind::Deletes;
}

// Statements whose values only look rows up: a value with NUL, which no stored text holds on the
// server, matches nothing there and is sent as null.
bool OnlyLooksUp(StatementKind kind) {
    return kind == StatementKind::Reads || kind == StatementKind::Deletes;
}

// A statement's values as libpq takes them: texts in UTF-8, null as a null pointer.
struct BoundValues {
    std::vector<QByteArray> storage;
    std::vector<const char *> values;
};

BoundValues Bind(const Params &params, StatementKind kind) {
    BoundValues bound;
    bound.storage.reserve(std::size_t(params.size()));
    const bool lookup = OnlyLooksUp(kind);
    for (const Value &value : params) {
        if (value.isNull()) {
            bound.values.push_back(nullptr);
            continue;
        }
        if (value.holdsNul()) {
            if (!lookup)
                ThrowNulInText(QString());
            bound.values.push_back(nullptr);
            continue;
        }
        bound.storage.push_back(value.toText().toUtf8());
        bound.values.push_back(bound.storage.back().constData());
    }
    return bound;
}

// A change that must change exactly one row, made to fail on the server otherwise (dividing by
// zero), so that the COMMIT sent after it in the same round trip finds the transaction failed.
constexpr const char *kNotOneRowState = "22012";
QByteArray FailingUnlessOneRow(const QByteArray &change) {
    return "WITH changed AS (" + change +
           " RETURNING 1) SELECT 1 / (pg_catalog.count(*) = 1)::int FROM changed";
}

bool Has(const PgEngine::Keywords &keywords, const char *name) {
    for (const auto &keyword : keywords) {
        if (keyword.first == name)
            return true;
    }
    return false;
}

}  // namespace

void PgEngine::CloseIdleSessions() {
    pg::CloseIdleSessions();
}

PgEngine::PgEngine(const QString &service, const Keywords &keywords, bool checkLibrary)
    : service_(service), sessionKey_(SessionKey(keywords)), checkLibrary_(checkLibrary) {
    // A kept session was checked when it was made and is not asked again. One the server ended
    // since (a restart) has said so, or closed its end, which reading what arrived tells without a
    // round trip (libpq's socket never blocks); one lost without a word is found by the first
    // statement, which is then sent again on a new session (see retryOnNewSession).
    while (const std::optional<IdleSession> kept = TakeIdleSession(sessionKey_)) {
        conn_ = kept->conn;
        if (PQconsumeInput(conn_) == 1 && PQconsumeInput(conn_) == 1 && PQstatus(conn_) == CONNECTION_OK) {
            prepared_ = kept->prepared;
            statementTimeout_ = kept->statementTimeout;
            keptUnchecked_ = true;
            return;
        }
        PQfinish(conn_);
        conn_ = nullptr;
    }
    connect(keywords);
    if (checkLibrary && !checkSession())
        throwCheckFailure(nullptr);
}

PgEngine::KeywordArrays::KeywordArrays(const Keywords &keywords) {
    for (const auto &[name, value] : keywords) {
        names.push_back(name.constData());
        values.push_back(value.constData());
    }
    names.push_back(nullptr);
    values.push_back(nullptr);
}

void PgEngine::connect(const Keywords &keywords) {
    const KeywordArrays arrays(keywords);
    conn_ = PQconnectdbParams(arrays.names.data(), arrays.values.data(), 0);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        const QString message = conn_ ? ErrorText(PQerrorMessage(conn_)) : QString();
        // The server asked for the password it was given and then refused: it says no more than
        // that, whether the role is unknown or the password wrong.
        const bool refused = conn_ && Has(keywords, "password") && PQconnectionUsedPassword(conn_);
        PQfinish(conn_);
        conn_ = nullptr;
        if (refused)
            throw DbError(QStringLiteral("数据库服务器（服务 %1）拒绝了登录。").arg(service_),
                          StoreErrors::LoginRefused);
        throw DbError(ServerConnectFailureText(service_, message), StoreErrors::NotALibrary);
    }
    // Statements are sent without blocking, so that a server that stopped reading cannot hold
    // the desk past its deadline.
    PQsetnonblocking(conn_, 1);
    // The server's notices (a DROP that cascades, say) are not for the operator.
    PQsetNoticeProcessor(
        conn_, [](void *, const char *) {}, nullptr);
}

PgEngine::~PgEngine() {
    if (sessionChanged_)
        PQfinish(conn_);
    else
        KeepIdleSession({sessionKey_, conn_, prepared_, statementTimeout_});
}

void PgEngine::ensureConnected() {
    if (PQstatus(conn_) == CONNECTION_OK)
        return;
    if (inTransaction_ && !beginPending_)
        ThrowLost(service_, QString());
    // Held to the deadline too: a server that stopped answering may still take the connection.
    const bool connected = ResetWithin(conn_, deadline());
    PQsetnonblocking(conn_, 1);
    prepared_ = {};
    if (!connected)
        ThrowLost(service_, FailureDetail(nullptr, conn_));
}

std::unique_ptr<EngineRows> PgEngine::run(const QString &sql, const Params &params) {
    if (!keptUnchecked_)
        return runOnce(sql, params);
    QElapsedTimer tried;
    tried.start();
    try {
        auto rows = runOnce(sql, params);
        keptUnchecked_ = false;
        return rows;
    } catch (const DbError &) {
        // A session found gone fails at once; one that went silent (cut at its deadline) is not
        // asked twice.
        if (tried.elapsed() >= 1000)
            keptUnchecked_ = false;
        if (!retryOnNewSession(WithNumberedMarks(sql).kind))
            throw;
    }
    return runOnce(sql, params);
}

std::unique_ptr<EngineRows> PgEngine::runOnce(const QString &sql, const Params &params) {
    // Held changes go first, in the order they were made.
    sendHeld(false);
    ensureConnected();
    const ServerStatement statement = WithNumberedMarks(sql);
    const QByteArray &text = statement.text;
    const BoundValues bound = Bind(params, statement.kind);
    const std::vector<const char *> &values = bound.values;
    // Other statements (SET, say) may leave something behind in the session; they are not
    // prepared, and the session is not kept.
    const bool rowStatement = statement.kind != StatementKind::Other;
    if (!rowStatement)
        sessionChanged_ = true;
    const bool preparedBefore = prepared_.names.contains(text);
    const QByteArray prepared = rowStatement ? preparedName(text) : QByteArray();
    if (beginPending_) {
        if (ChangesRows(statement.kind))
            return runFirstChange(text, prepared, values);
        sendBegin();
    }
    const bool sent = prepared.isEmpty()
                          ? PQsendQueryParams(conn_, text.constData(), int(values.size()), nullptr,
                                              values.data(), nullptr, nullptr, 0)
                          : PQsendQueryPrepared(conn_, prepared.constData(), int(values.size()),
                                                values.data(), nullptr, nullptr, 0);
    if (!sent)
        ThrowResultFailure(nullptr, conn_, service_);
    PQsetSingleRowMode(conn_);
    try {
        return StreamedRows(conn_, service_, deadline());
    } catch (const DbError &failure) {
        if (!preparedBefore || !forgetStalePrepared(failure.nativeCode()) || inTransaction_)
            throw;
        // Prepared again for the table as it is now.
        return runOnce(sql, params);
    }
}

bool PgEngine::retryOnNewSession(StatementKind kind) {
    // Only a read outside a transaction, the first on a kept session that turned out to be gone:
    // running it again changes nothing, whatever reached the server.
    const bool retry =
        keptUnchecked_ && !inTransaction_ && OnlyLooksUp(kind) && PQstatus(conn_) != CONNECTION_OK;
    keptUnchecked_ = false;
    if (!retry)
        return false;
    reopenSession();
    return true;
}

void PgEngine::reopenSession() {
    PQreset(conn_);
    PQsetnonblocking(conn_, 1);
    prepared_ = {};
    if (PQstatus(conn_) != CONNECTION_OK)
        ThrowLost(service_, ErrorText(PQerrorMessage(conn_)));
    if (checkLibrary_ && !checkSession())
        throwCheckFailure(nullptr);
}

bool PgEngine::forgetStalePrepared(const QByteArray &state) {
    // The server refuses a prepared statement whose table changed its columns since.
    if (state != "0A000")
        return false;
    prepared_.names.clear();
    return true;
}

QByteArray PgEngine::preparedName(const QByteArray &text) {
    if (const auto found = prepared_.names.constFind(text); found != prepared_.names.constEnd())
        return *found;
    if (prepared_.names.size() >= kPreparedPerSession)
        return {};
    // Names are never given twice in a session: one forgotten may still be held by the server.
    QByteArray name = "library_" + QByteArray::number(++prepared_.given);
    const Result result(Prepare(conn_, deadline(), name.constData(), text.constData()));
    // The statement's own failure (a name that does not exist, say), as running it would give.
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        ThrowResultFailure(result.get(), conn_, service_);
    prepared_.names.insert(text, name);
    return name;
}

std::unique_ptr<EngineRows> PgEngine::runFirstChange(const QByteArray &text, const QByteArray &prepared,
                                                     const std::vector<const char *> &values) {
    beginPending_ = false;
    std::vector<Result> results = RunPipelined(conn_, deadline(),
                                               {{kBegin},
                                                {kTransactionId},
                                                {text.constData(), int(values.size()), values.data(), false,
                                                 prepared.isEmpty() ? nullptr : prepared.constData()}});
    if (results.empty() || !Succeeded(results[0])) {
        inTransaction_ = false;
        ThrowResultFailure(results.empty() ? nullptr : results[0].get(), conn_, service_);
    }
    if (results.size() < 3)
        ThrowResultFailure(nullptr, conn_, service_);
    for (std::size_t i = 1; i < results.size(); ++i) {
        if (Succeeded(results[i]))
            continue;
        if (!prepared.isEmpty())
            forgetStalePrepared(PQresultErrorField(results[i].get(), PG_DIAG_SQLSTATE));
        ThrowResultFailure(results[i].get(), conn_, service_);
    }
    if (PQntuples(results[1].get()) != 1)
        ThrowEngineFailure(EngineCodes::Error, QStringLiteral("BEGIN"));
    transactionId_ = PQgetvalue(results[1].get(), 0, 0);
    return WholeRows(std::move(results[2]));
}

void PgEngine::runScript(const QByteArray &sql) {
    sendHeld(false);
    ensureConnected();
    sessionChanged_ = true;
    if (beginPending_)
        sendBegin();
    const Result result(Exec(conn_, deadline(), sql.constData()));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        ThrowResultFailure(result.get(), conn_, service_);
}

// BEGIN is sent with the transaction's first statement, so that it costs no round trip of its own.
void PgEngine::begin() {
    ensureConnected();
    inTransaction_ = true;
    beginPending_ = true;
    holdWrites_ = false;
}

void PgEngine::beginSendingTogether() {
    begin();
    holdWrites_ = true;
}

void PgEngine::runReads(const std::vector<EngineStatement> &reads,
                        const std::function<void(std::size_t, EngineRows &)> &took) {
    std::vector<ServerStatement> statements;
    for (const EngineStatement &read : reads) {
        statements.push_back(WithNumberedMarks(read.sql));
        if (statements.back().kind != StatementKind::Reads)
            return Engine::runReads(reads, took);
    }
    if (reads.size() < 2 && !beginPending_)
        return Engine::runReads(reads, took);
    sendHeld(false);
    const bool beginsHere = beginPending_;
    QElapsedTimer tried;
    tried.start();
    try {
        runReadsOnce(statements, reads, took);
        keptUnchecked_ = false;
        return;
    } catch (const DbError &failure) {
        // Sent again once, as a single read is: on a new session when a kept one turned out to be
        // gone at once, or prepared afresh for a table that changed its columns. Only reads (and
        // the BEGIN they brought) were in it, so nothing changes by sending them twice.
        const bool gone = keptUnchecked_ && tried.elapsed() < 1000 && PQstatus(conn_) != CONNECTION_OK;
        keptUnchecked_ = false;
        const bool stale = !gone && forgetStalePrepared(failure.nativeCode());
        if ((!gone && !stale) || (inTransaction_ && !beginsHere && !beginPending_))
            throw;
        if (gone) {
            reopenSession();
        } else if (beginsHere && inTransaction_) {
            Exec(conn_, deadline(), "ROLLBACK");
        }
        if (beginsHere) {
            inTransaction_ = true;
            beginPending_ = true;
        }
    }
    runReadsOnce(statements, reads, took);
}

void PgEngine::runReadsOnce(const std::vector<ServerStatement> &statements,
                            const std::vector<EngineStatement> &reads,
                            const std::function<void(std::size_t, EngineRows &)> &took) {
    ensureConnected();
    std::vector<BoundValues> bound;
    std::vector<QByteArray> prepared;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        bound.push_back(Bind(reads[i].params, statements[i].kind));
        prepared.push_back(preparedName(statements[i].text));
    }
    std::vector<PipelinedStatement> sent;
    const bool withBegin = std::exchange(beginPending_, false);
    if (withBegin) {
        transactionId_.clear();
        sent.push_back({kBegin});
        sent.push_back({kTransactionId});
    }
    for (std::size_t i = 0; i < reads.size(); ++i)
        sent.push_back({statements[i].text.constData(), int(bound[i].values.size()), bound[i].values.data(),
                        false, prepared[i].isEmpty() ? nullptr : prepared[i].constData()});
    std::vector<Result> results = RunPipelined(conn_, deadline(), sent);
    const std::size_t first = withBegin ? 2 : 0;
    if (withBegin) {
        if (results.empty() || !Succeeded(results[0]))
            inTransaction_ = false;
        if (results.size() >= 2 && Succeeded(results[1]) && PQntuples(results[1].get()) == 1)
            transactionId_ = PQgetvalue(results[1].get(), 0, 0);
    }
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (i >= results.size())
            ThrowResultFailure(nullptr, conn_, service_);
        if (!Succeeded(results[i]))
            ThrowResultFailure(results[i].get(), conn_, service_);
    }
    if (withBegin && transactionId_.isEmpty())
        ThrowEngineFailure(EngineCodes::Error, QStringLiteral("BEGIN"));
    for (std::size_t i = 0; i < reads.size(); ++i)
        took(i, *WholeRows(std::move(results[first + i])));
}

void PgEngine::write(const RowWrite &change) {
    if (!holdWrites_ || !inTransaction_ || beginPending_)
        return Engine::write(change);
    const ServerStatement statement = WithNumberedMarks(change.statement.sql);
    if (!ChangesRows(statement.kind))
        return Engine::write(change);
    ensureConnected();
    HeldWrite held;
    held.text = change.unlessOneRow ? FailingUnlessOneRow(statement.text) : statement.text;
    BoundValues bound = Bind(change.statement.params, statement.kind);
    held.storage = std::move(bound.storage);
    held.values = std::move(bound.values);
    held.prepared = preparedName(held.text);
    held.unlessOneRow = change.unlessOneRow;
    held.took = change.took;
    held_.push_back(std::move(held));
}

void PgEngine::sendHeld(bool withCommit) {
    if (held_.empty())
        return;
    const std::vector<HeldWrite> held = std::move(held_);
    held_.clear();
    std::vector<PipelinedStatement> sent;
    sent.reserve(held.size() + 1);
    for (const HeldWrite &write : held)
        sent.push_back({write.text.constData(), int(write.values.size()), write.values.data(), false,
                        write.prepared.isEmpty() ? nullptr : write.prepared.constData()});
    if (withCommit)
        sent.push_back({"COMMIT"});
    std::vector<Result> results = RunPipelined(conn_, deadline(), sent);
    for (std::size_t i = 0; i < held.size() && i < results.size(); ++i) {
        if (Succeeded(results[i]))
            continue;
        const QByteArray state = PQresultErrorField(results[i].get(), PG_DIAG_SQLSTATE);
        // The connection went on the way: whether the COMMIT sent after it was done is for the
        // server to tell.
        if (withCommit && (PQstatus(conn_) != CONNECTION_OK || IsConnectionState(state))) {
            results.resize(i);
            break;
        }
        // The transaction failed there; what came after it was not run.
        if (state == kNotOneRowState && held[i].unlessOneRow)
            throw *held[i].unlessOneRow;
        if (!held[i].prepared.isEmpty())
            forgetStalePrepared(state);
        ThrowResultFailure(results[i].get(), conn_, service_);
    }
    if (!withCommit && results.size() < held.size())
        ThrowResultFailure(nullptr, conn_, service_);
    if (withCommit) {
        holdWrites_ = false;
        const bool answered = results.size() == sent.size();
        takeCommitAnswer(answered ? results.back().get() : nullptr);
        if (!answered)
            return;  // committed, its answers lost: the sets keep what they were given
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (!held[i].took)
            continue;
        try {
            held[i].took(*WholeRows(std::move(results[i])));
        } catch (const DbError &) {
            // Committed already: what the server gave back does not undo it.
            if (!withCommit)
                throw;
        }
    }
}

void PgEngine::sendBegin() {
    beginPending_ = false;
    // The transaction's id, so that a commit whose answer is lost can be looked up afterwards.
    std::vector<Result> results = RunPipelined(conn_, deadline(), {{kBegin}, {kTransactionId}});
    if (results.empty() || !Succeeded(results[0]))
        inTransaction_ = false;
    for (const Result &result : results) {
        if (!Succeeded(result))
            ThrowResultFailure(result.get(), conn_, service_);
    }
    if (results.size() < 2)
        ThrowResultFailure(nullptr, conn_, service_);
    if (PQntuples(results[1].get()) != 1)
        ThrowEngineFailure(EngineCodes::Error, QStringLiteral("BEGIN"));
    transactionId_ = PQgetvalue(results[1].get(), 0, 0);
}

void PgEngine::commit() {
    if (beginPending_) {
        // Nothing was sent: nothing to commit.
        beginPending_ = false;
        inTransaction_ = false;
        holdWrites_ = false;
        return;
    }
    if (!held_.empty())
        return sendHeld(true);
    holdWrites_ = false;
    const Result result(Exec(conn_, deadline(), "COMMIT"));
    takeCommitAnswer(result.get());
}

void PgEngine::takeCommitAnswer(pg_result *result) {
    inTransaction_ = false;
    if (result && PQresultStatus(result) == PGRES_COMMAND_OK) {
        if (qstrcmp(PQcmdStatus(result), "COMMIT") == 0)
            return;
        // The transaction had failed; the server rolled it back.
        ThrowEngineFailure(EngineCodes::Error, QStringLiteral("ROLLBACK"));
    }
    const QByteArray state = result ? QByteArray(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QByteArray();
    if (PQstatus(conn_) == CONNECTION_OK && !IsConnectionState(state))
        ThrowResultFailure(result, conn_, service_);
    // The answer was lost: ask the server once connected again, never commit a second time. What
    // is said then is the lookup's own failure.
    ForgetCutOff(conn_);
    if (committedAfterLoss())
        return;
    throw DbError(
        QStringLiteral("与数据库服务器（服务 %1）的连接在保存时中断了，修改没有保存。").arg(service_), kLost);
}

bool PgEngine::committedAfterLoss() {
    // The lookup, connecting again included, is held to one deadline: a server that stopped
    // answering is not waited on twice over.
    const int bound = deadline() > 0 ? deadline() : kLookupWithoutDeadlineMs;
    const QDeadlineTimer timer(bound);
    const auto unknown = [this](const QString &detail) {
        const QString text =
            QStringLiteral("与数据库服务器（服务 %1）的连接在保存时中断了，无法确认修改是否已经保存。")
                .arg(service_);
        return DbError(detail.isEmpty() ? text : text + QStringLiteral("（%1）").arg(detail), kLost,
                       StoreErrors::OutcomeUnknown);
    };
    prepared_ = {};
    if (!ResetWithin(conn_, bound))
        throw unknown(FailureDetail(nullptr, conn_));
    const QByteArray id = transactionId_;
    const char *values[] = {id.constData()};
    // A backend that has not yet noticed its lost client still holds the transaction for a while.
    while (!timer.hasExpired()) {
        const Result result(ExecParams(conn_, int(qMax<qint64>(1, timer.remainingTime())),
                                       "SELECT pg_catalog.pg_xact_status($1::xid8)", 1, values));
        if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1)
            throw unknown(FailureDetail(result.get(), conn_));
        const QByteArray status = PQgetvalue(result.get(), 0, 0);
        if (status == "committed")
            return true;
        if (status != "in progress")
            return false;
        QThread::msleep(ulong(qBound(qint64(0), timer.remainingTime(), qint64(100))));
    }
    throw unknown(QString());
}

int PgEngine::deadline() const {
    return SessionDeadline(statementTimeout_);
}

void PgEngine::rollback() noexcept {
    inTransaction_ = false;
    holdWrites_ = false;
    held_.clear();
    if (beginPending_) {
        beginPending_ = false;
        return;
    }
    if (PQstatus(conn_) == CONNECTION_OK)
        Exec(conn_, deadline(), "ROLLBACK");
}

const Dialect &PgEngine::dialect() const {
    return ServerDialect();
}
