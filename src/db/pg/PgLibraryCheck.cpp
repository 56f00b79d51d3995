#include "db/pg/PgEngine.h"

#include "db/Errors.h"
#include "db/Schema.h"
#include "db/pg/PgSession.h"

#include <QStringList>

#include <libpq-fe.h>

#include <vector>

using namespace pg;

bool PgEngine::checkSession() {
    // Each table as the statements will find it (to_regclass costs far less than a catalog view),
    // then the meta row: two statements in one round trip, the second failing when its table is
    // missing. (Not a pipeline: libpq keeps an earlier query's single-row mode for a pipeline's
    // first statement.)
    static const QByteArray check = [] {
        QStringList found;
        QStringList names;
        for (const Schema::TableDef &table : Schema::Tables())
            names << table.name;
        names << Schema::MetaTable;
        for (const QString &name : names)
            found << QStringLiteral("pg_catalog.to_regclass('%1') IS NOT NULL").arg(QuotedName(name));
        // The session's own statement_timeout (in ms), which sets how long the desk waits.
        return (QStringLiteral("SELECT ") + found.join(QStringLiteral(" AND ")) +
                QStringLiteral(
                    ", (SELECT setting FROM pg_catalog.pg_settings WHERE name = 'statement_timeout')"
                    "; SELECT application_id FROM %1")
                    .arg(Schema::MetaTable))
            .toUtf8();
    }();
    std::vector<Result> results;
    if (PQsendQuery(conn_, check.constData())) {
        for (AwaitAnswer(conn_, deadline()); PGresult *result = PQgetResult(conn_);
             AwaitAnswer(conn_, deadline()))
            results.emplace_back(result);
    }
    // No answer: a session that is gone (a kept one: the caller tries another).
    if (PQstatus(conn_) != CONNECTION_OK || results.empty())
        return false;
    const auto tablesThere = [](const Result &r) {
        return PQntuples(r.get()) == 1 && *PQgetvalue(r.get(), 0, 0) == 't';
    };
    const auto markedAsLibrary = [](const Result &r) {
        return PQntuples(r.get()) == 1 && !PQgetisnull(r.get(), 0, 0) &&
               QByteArray(PQgetvalue(r.get(), 0, 0)).toLongLong() == Schema::ApplicationId;
    };
    const bool tables = Succeeded(results[0]) && tablesThere(results[0]);
    if (tables && results.size() < 2)
        return false;
    // A check the server refused (a right revoked, a timeout) is that failure, not a database
    // without a library: the tables are there.
    if (!Succeeded(results[0]))
        throwCheckFailure(results[0].get());
    if (tables && !Succeeded(results[1]))
        throwCheckFailure(results[1].get());
    if (!tables || !markedAsLibrary(results[1]))
        throwNotALibrary(QString());
    statementTimeout_ = QByteArray(PQgetvalue(results[0].get(), 0, 1)).toInt();
    return true;
}

void PgEngine::throwNotALibrary(const QString &problem) {
    PQfinish(conn_);
    conn_ = nullptr;
    throw DbError(
        QStringLiteral("数据库服务 %1 的数据库不是图书管理系统的数据库。%2").arg(service_, problem.trimmed()),
        StoreErrors::NotALibrary);
}

void PgEngine::throwCheckFailure(const pg_result *result) {
    try {
        ThrowResultFailure(result, conn_, service_);
    } catch (const DbError &failure) {
        PQfinish(conn_);
        conn_ = nullptr;
        throw DbError(QStringLiteral("数据库服务 %1：%2").arg(service_, failure.description()),
                      failure.number(), failure.nativeCode());
    }
}
