// The server store's entry points in a build without PostgreSQL: each says that it is missing.
#include "db/Errors.h"
#include "db/pg/ServerStore.h"

namespace {

// Being [[noreturn]], it lets the callers that return a ConnectionPtr or QString end in this call
// without a return statement, so it must go on throwing on every path.
[[noreturn]] void ThrowMissing(const QString &service) {
    throw DbError(QStringLiteral("本程序的这个版本不支持数据库服务器（PostgreSQL），不能连接服务 %1。"
                                 "请使用程序目录中的数据库文件，或删去 library.ini。")
                      .arg(service),
                  StoreErrors::NotALibrary);
}

}  // namespace

bool ServerStoreAvailable() {
    return false;
}

ConnectionPtr OpenServerLibrary(const QString &service, const QString &) {
    ThrowMissing(service);
}

ConnectionPtr OpenServerLibrary(const StoreLocation &location) {
    ThrowMissing(location.service);
}

// Gives an empty list instead of throwing, so resolving a service's keywords raises no failure
// here; opening the connection does.
QList<std::pair<QByteArray, QByteArray>> ServerKeywords(const QString &, const QString &) {
    return {};
}

ConnectionPtr OpenServerDatabase(const QString &service, const QString &) {
    ThrowMissing(service);
}

// A null connection is accepted: the message is then built with an empty service name.
void CreateServerSchema(const ConnectionPtr &conn) {
    ThrowMissing(conn ? conn->serviceName() : QString());
}

void CreateServerLibrary(const ConnectionPtr &conn) {
    ThrowMissing(conn ? conn->serviceName() : QString());
}

void RunServerScript(const ConnectionPtr &conn, const QString &) {
    ThrowMissing(conn ? conn->serviceName() : QString());
}

ConnectionPtr OpenServerLibraryAs(const QString &service, const QString &, const OperatorCredentials &) {
    ThrowMissing(service);
}

ConnectionPtr OpenServerLibraryAs(const StoreLocation &location, const OperatorCredentials &) {
    ThrowMissing(location.service);
}

// Empty is the header's answer for a service that cannot be resolved.
QString ServerDatabaseName(const QString &, const QString &) {
    return {};
}

QString ServerPasswordVerifier(const ConnectionPtr &conn, const QString &, const char *) {
    ThrowMissing(conn ? conn->serviceName() : QString());
}

// Does nothing rather than throw: no function here opens a session, so there is none to let go of.
void CloseKeptServerSessions() {}

void SetServerAnswerDeadline(int) {}
