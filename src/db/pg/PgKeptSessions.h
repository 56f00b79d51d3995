#pragma once
// Sessions of closed connections, kept for the next connection to the same server.

#include "db/pg/PgEngine.h"

#include <optional>

struct pg_conn;

namespace pg {

struct IdleSession {
    QByteArray key;  // the keywords it was opened with
    pg_conn *conn;
    PgEngine::PreparedStatements prepared;
    int statementTimeout = 0;  // ms, as the library check read it
};

QByteArray SessionKey(const PgEngine::Keywords &keywords);
// The idle session of the same server kept last, whose prepared statements are the likeliest to
// be the ones needed; nullopt when none.
std::optional<IdleSession> TakeIdleSession(const QByteArray &key);
// Keeps a sound session that is idle outside a transaction; closes any other.
void KeepIdleSession(const IdleSession &session);
// Closes every kept session: the next connection logs in afresh.
void CloseIdleSessions();

}  // namespace pg
