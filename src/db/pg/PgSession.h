#pragma once
// One libpq session's results and failures: a result read a row at a time, statements sent
// together in a pipeline, and the server's failures told by their SQLSTATE.

#include "db/Engine.h"
#include "db/Errors.h"

#include <QByteArray>
#include <QString>

#include <libpq-fe.h>

#include <memory>
#include <vector>

namespace pg {

struct ResultDeleter {
    void operator()(PGresult *result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// The number a lost connection's notice shows.
inline constexpr int kLost = EngineCodes::IoError;

QString ErrorText(const char *text);
bool Succeeded(const Result &result);
// The SQLSTATEs of a connection the server closed or lost.
bool IsConnectionState(const QByteArray &state);

[[noreturn]] void ThrowLost(const QString &service, const QString &message, const QByteArray &state = {});
// A failed result (or, without one, the connection's failure) as the notice its SQLSTATE names.
[[noreturn]] void ThrowResultFailure(const PGresult *result, pg_conn *conn, const QString &service);

// How long the desk's statements may go without an answer from the server before the connection
// is cut off (the command then fails as a lost connection and the next one connects anew), where
// the session sets no statement_timeout of its own; zero, the default, waits as long as the
// server takes (library-admin's long statements).
void SetAnswerDeadline(int milliseconds);
int AnswerDeadline();
// Beyond a session's own statement_timeout, how long the desk waits for the server's answer to it.
inline constexpr int kAnswerMarginMs = 5000;
// The deadline of a session whose statement_timeout is `statementTimeout` ms (zero: none).
int SessionDeadline(int statementTimeout);

// The `deadline` arguments below are milliseconds; zero or less waits as long as the server takes.
// Sends what is still queued (the session is non-blocking) and waits until the connection's next
// result can be read without blocking; at the deadline, ends the connection, so that the read that
// follows finds it lost.
void AwaitAnswer(pg_conn *conn, int deadline);
// PQexec, PQexecParams and PQprepare, waiting for their answer as AwaitAnswer does.
Result Exec(pg_conn *conn, int deadline, const char *sql);
Result ExecParams(pg_conn *conn, int deadline, const char *sql, int count, const char *const *values);
Result Prepare(pg_conn *conn, int deadline, const char *name, const char *sql);
// PQreset held to the deadline; false when the session is not connected by then.
bool ResetWithin(pg_conn *conn, int deadline);
// What a failure on the connection says: the silence, when it was cut off at its deadline (told
// once), else the result's or the connection's own text.
QString FailureDetail(const PGresult *result, pg_conn *conn);
// Forgets that the connection was cut off at its deadline.
void ForgetCutOff(pg_conn *conn);

// The result now arriving on the connection, read a row at a time in libpq's single-row mode, so
// that a large table is never held twice. A failure at the start or halfway through is thrown by
// the call that meets it, once the rest of the result has been read off the connection.
std::unique_ptr<EngineRows> StreamedRows(pg_conn *conn, const QString &service, int deadline);
// A result already read whole (a statement sent in a pipeline).
std::unique_ptr<EngineRows> WholeRows(Result whole);

// A statement sent in a pipeline, with its bound values; `sync` ends an implicit transaction after
// it. With a `prepared` name, the session's prepared statement of that name is run instead of `sql`.
struct PipelinedStatement {
    const char *sql;
    int count = 0;
    const char *const *values = nullptr;
    bool sync = false;
    const char *prepared = nullptr;
};

// Sends the statements at once in libpq's pipeline mode, so that they cost one round trip, and
// gives each one's whole result (a statement skipped after an earlier failure in its part is
// PGRES_PIPELINE_ABORTED). Fewer results than statements: the connection failed on the way.
std::vector<Result> RunPipelined(pg_conn *conn, int deadline,
                                 const std::vector<PipelinedStatement> &statements);

}  // namespace pg
