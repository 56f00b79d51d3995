/*
 * Sets up a throwaway PostgreSQL cluster in a temporary directory and controls it with pg_ctl. The
 * constructor's steps build on each other: directory owner, initdb, service file, library.ini,
 * start, then the database. A failed step returns early and leaves ok_ false, so callers check
 * ok() first.
 */
#include "PrivateServer.h"

#include "TestServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <pwd.h>
#include <unistd.h>

namespace {

QString BinDirectory() {
    QProcess config;
    config.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    config.waitForFinished(10000);
    const QString dir = QString::fromUtf8(config.readAllStandardOutput()).trimmed();
    // With no output, as when pg_config is not installed, a fixed directory is used.
    return dir.isEmpty() ? QStringLiteral("/usr/lib/postgresql/15/bin") : dir;
}

// The server's own programs refuse root: they run as postgres then.
bool RunServerTool(const QString &tool, const QStringList &arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString program = QDir(BinDirectory()).filePath(tool);
    if (::geteuid() == 0)
        process.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                                             QStringLiteral("--"), program} +
                                                     arguments);
    else
        process.start(program, arguments);
    process.setStandardOutputFile(QProcess::nullDevice());
    // A tool that could not start, ran past two minutes, crashed or returned nonzero counts as
    // failed.
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

}  // namespace

PrivateServer::PrivateServer() : savedServiceFile_(qgetenv("PGSERVICEFILE")) {
    if (!dir_.isValid())
        return;
    data_ = QDir(dir_.path()).filePath(QStringLiteral("data"));
    socket_ = dir_.path();
    desk_ = QDir(dir_.path()).filePath(QStringLiteral("desk"));
    QDir().mkpath(desk_);
    // QTemporaryDir gives access to its owner alone, so root hands the directory to postgres
    // before initdb has to create the data directory in it.
    if (::geteuid() == 0) {
        const passwd *postgres = ::getpwnam("postgres");
        if (!postgres ||
            ::chown(QFile::encodeName(dir_.path()).constData(), postgres->pw_uid, postgres->pw_gid) != 0)
            return;
    }
    if (!RunServerTool(
            QStringLiteral("initdb"),
            {QStringLiteral("-D"), data_, QStringLiteral("-U"), QStringLiteral("postgres"),
             QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
             QStringLiteral("--locale=C.UTF-8"), QStringLiteral("--no-sync")}))
        return;
    const QString serviceFile = QDir(dir_.path()).filePath(QStringLiteral("pg_service.conf"));
    QFile services(serviceFile);
    if (!services.open(QIODevice::WriteOnly))
        return;
    // libpq takes a host that begins with a slash as a socket directory. The admin entry names the
    // postgres database, since library does not exist until the constructor's last step.
    services.write("[private]\nhost=" + QFile::encodeName(socket_) +
                   "\ndbname=library\nuser=postgres\n"
                   "[private_admin]\nhost=" +
                   QFile::encodeName(socket_) + "\ndbname=postgres\nuser=postgres\n");
    services.close();
    qputenv("PGSERVICEFILE", QFile::encodeName(serviceFile));
    QFile ini(QDir(desk_).filePath(QStringLiteral("library.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return;
    ini.write("[store]\nengine=postgresql\nservice=private\n");
    ini.close();
    if (!start())
        return;
    ok_ = TestServer::Psql(adminService(), QStringLiteral("CREATE DATABASE library;")).ok;
}

PrivateServer::~PrivateServer() {
    // An immediate stop skips the shutdown checkpoint, which is no loss for data about to be
    // deleted. It runs before dir_ is destroyed, so the server is told to stop before its files
    // are removed.
    if (!data_.isEmpty())
        pgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate")});
    qputenv("PGSERVICEFILE", savedServiceFile_);
}

QString PrivateServer::deskDirectory() const {
    return desk_;
}

bool PrivateServer::pgCtl(const QStringList &arguments) const {
    // With -w pg_ctl returns once the server is up or down, so restart() can start right after
    // stop().
    return RunServerTool(QStringLiteral("pg_ctl"),
                         QStringList{QStringLiteral("-D"), data_, QStringLiteral("-w")} + arguments);
}

bool PrivateServer::stop() {
    // A fast stop disconnects open sessions instead of waiting for them to leave.
    return pgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("fast")});
}

bool PrivateServer::start() {
    // Without -l the server would keep writing to the output it inherits from pg_ctl. Turning
    // fsync off saves time, at the price of durability if the machine itself goes down.
    return pgCtl(
        {QStringLiteral("start"), QStringLiteral("-l"), QDir(dir_.path()).filePath(QStringLiteral("log")),
         QStringLiteral("-o"),
         QStringLiteral("-c listen_addresses='' -c unix_socket_directories='%1' -c fsync=off").arg(socket_)});
}

bool PrivateServer::psql(const QString &sql, QString *out) const {
    const TestServer::Result r = TestServer::Psql(service(), sql);
    // The output is handed over on failure too, so only the return value tells an error from an
    // empty result.
    if (out)
        *out = r.out;
    return r.ok;
}
