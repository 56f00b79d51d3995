// The server's side of an operator's login: the database the roles are named after, and the
// password verifiers made on the desk.
#include "db/Errors.h"
#include "db/pg/PgEngine.h"

#include <libpq-fe.h>

#include <memory>
#include <vector>

QByteArray PgEngine::passwordVerifier(const QByteArray &role, const char *password) const {
    char *verifier = PQencryptPasswordConn(conn_, password, role.constData(), "scram-sha-256");
    if (!verifier)
        throw DbError(QStringLiteral("无法为数据库服务器准备密码。（%1）")
                          .arg(QString::fromUtf8(PQerrorMessage(conn_)).trimmed()),
                      EngineCodes::Error);
    QByteArray text(verifier);
    PQfreemem(verifier);
    return text;
}

QString PgEngine::DatabaseName(const Keywords &keywords) {
    const KeywordArrays arrays(keywords);
    // libpq resolves the service and its defaults when a connection starts; the connection itself is
    // not waited for.
    const std::unique_ptr<PGconn, decltype(&PQfinish)> conn(
        PQconnectStartParams(arrays.names.data(), arrays.values.data(), 0), &PQfinish);
    if (!conn)
        return {};
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(PQconninfo(conn.get()),
                                                                               &PQconninfoFree);
    for (const PQconninfoOption *option = options.get(); option && option->keyword; ++option) {
        if (qstrcmp(option->keyword, "dbname") == 0 && option->val)
            return QString::fromUtf8(option->val);
    }
    return {};
}
