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

// How long a statement may go without an answer from the server before its connection is cut
// off (the command then fails as a lost connection and the next one connects anew); zero, the
// default, waits as long as the server takes.
void SetAnswerDeadline(int milliseconds);
int AnswerDeadline();
// Waits until the connection's next result can be read without blocking; at the deadline, ends
// the connection, so that the read that follows finds it lost.
void AwaitAnswer(pg_conn *conn);
// PQexec, PQexecParams and PQprepare, waiting for their answer as AwaitAnswer does.
Result Exec(pg_conn *conn, const char *sql);
Result ExecParams(pg_conn *conn, const char *sql, int count, const char *const *values);
Result Prepare(pg_conn *conn, const char *name, const char *sql);

// The result now arriving on the connection, read a row at a time in libpq's single-row mode, so
// that a large table is never held twice. A failure at the start or halfway through is thrown by
// the call that meets it, once the rest of the result has been read off the connection.
std::unique_ptr<EngineRows> StreamedRows(pg_conn *conn, const QString &service);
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
std::vector<Result> RunPipelined(pg_conn *conn, const std::vector<PipelinedStatement> &statements);

}  // namespace pg
