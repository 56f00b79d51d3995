/*
 * Runs SQL through the psql program and makes extra databases on the test server. A new database
 * is created through the run's base service, then described in a fresh copy of the current service
 * file under a new service name. PGSERVICEFILE is switched to that copy, so later lookups, psql
 * runs and further databases build on it. The environment variable is thus the state that the
 * functions share, and calls that change it affect the whole process.
 */
#include "TestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace TestServer {
namespace {

// A QHash keeps no order of its own, so the section names are listed apart, and Write follows that
// list.
struct ServiceFile {
    QStringList order;
    QHash<QString, QList<std::pair<QString, QString>>> sections;
};

ServiceFile Read(const QString &path) {
    ServiceFile file;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        qFatal("cannot read the service file %s", qPrintable(path));
    QString section;
    for (const QByteArray &raw : in.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2);
            file.order << section;
            continue;
        }
        // The split is at the first equals sign, so "options=-c a=b" gives the key "options" and
        // the value "-c a=b". A line without a key before the sign is dropped.
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            file.sections[section].append({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return file;
}

void Write(const ServiceFile &file, const QString &path) {
    QByteArray text;
    for (const QString &name : file.order) {
        text += '[' + name.toUtf8() + "]\n";
        for (const auto &[key, value] : file.sections[name])
            text += key.toUtf8() + '=' + value.toUtf8() + '\n';
    }
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text) != text.size())
        qFatal("cannot write the service file %s", qPrintable(path));
}

QTemporaryDir &Directory() {
    // The directory lives until the process ends, because PGSERVICEFILE goes on naming a file in
    // it.
    static QTemporaryDir dir;
    return dir;
}

}  // namespace

bool Available() {
    return !qEnvironmentVariableIsEmpty("LIBRARY_TEST_PGSERVICE") &&
           !qEnvironmentVariableIsEmpty("PGSERVICEFILE");
}

QString ConnectionValue(const QString &value) {
    QString quoted = value;
    // Backslashes are doubled before quotes are escaped; the other way round, the backslashes
    // added for the quotes would be doubled too. The text a'b\c becomes 'a\'b\\c'.
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + quoted + u'\'';
}

Result Psql(const QString &service, const QString &sql, const QString &role, const QString &password) {
    QString connection = QStringLiteral("service=") + service;
    if (!role.isEmpty())
        connection += QStringLiteral(" user=") + ConnectionValue(role);
    return PsqlOn(connection, sql, password);
}

Result PsqlOn(const QString &connection, const QString &sql, const QString &password) {
    QProcess psql;
    if (!password.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The password travels in the child's environment, not among its arguments. With
        // --no-password, psql fails instead of waiting at a prompt when a password is missing or
        // wrong.
        environment.insert(QStringLiteral("PGPASSWORD"), password);
        psql.setProcessEnvironment(environment);
    }
    psql.start(
        QStringLiteral("psql"),
        {QStringLiteral("--no-psqlrc"), QStringLiteral("--no-password"), QStringLiteral("--tuples-only"),
         QStringLiteral("--no-align"), QStringLiteral("--quiet"), QStringLiteral("-v"),
         QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("--dbname=") + connection});
    Result r;
    // If psql does not start, ok stays false and both texts are empty, so err gives no reason.
    if (!psql.waitForStarted(10000))
        return r;
    psql.write(sql.toUtf8());
    // Closing the input is what lets psql reach the end of its script and exit; without it, the
    // wait below would run to its limit.
    psql.closeWriteChannel();
    psql.waitForFinished(60000);
    r.out = QString::fromUtf8(psql.readAllStandardOutput()).trimmed();
    r.err = QString::fromUtf8(psql.readAllStandardError()).trimmed();
    // ON_ERROR_STOP gives a failed statement a nonzero exit code, so ok covers SQL errors as well
    // as a crash.
    r.ok = psql.exitStatus() == QProcess::NormalExit && psql.exitCode() == 0;
    return r;
}

QString ServiceSetting(const QString &service, const QString &key) {
    const ServiceFile file = Read(qEnvironmentVariable("PGSERVICEFILE"));
    for (const auto &[k, v] : file.sections.value(service))
        if (k == key)
            return v;
    return {};
}

QString NewDatabase(const QString &databaseName, const QString &owner) {
    static int counter = 0;
    const QString base = qEnvironmentVariable("LIBRARY_TEST_PGSERVICE");
    // In process 4711 the first call gives "t4711_1". That is always the service name, and also
    // the database name unless the caller gave one.
    const QString name = QStringLiteral("t%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    const QString database = databaseName.isEmpty() ? name : databaseName;
    QString quoted = database;
    // Inside a quoted SQL identifier a double quote is written twice, so a"b is sent as "a""b".
    quoted.replace(u'"', QStringLiteral("\"\""));
    QString quotedOwner = owner;
    quotedOwner.replace(u'"', QStringLiteral("\"\""));
    const Result made = Psql(
        base, QStringLiteral("CREATE DATABASE \"") + quoted + u'"' +
                  (owner.isEmpty() ? QString() : QStringLiteral(" OWNER \"") + quotedOwner + u'"') + u';');
    if (!made.ok)
        qFatal("cannot make a test database: %s", qPrintable(made.err));
    // After an earlier call this reads the file that call wrote, so the services add up from one
    // call to the next.
    ServiceFile file = Read(qEnvironmentVariable("PGSERVICEFILE"));
    QList<std::pair<QString, QString>> settings;
    for (const auto &[key, value] : file.sections.value(base))
        if (key != u"dbname" && (owner.isEmpty() || key != u"user"))
            settings.append({key, value});
    if (!owner.isEmpty())
        settings.append({QStringLiteral("user"), owner});
    settings.append({QStringLiteral("dbname"), database});
    file.order << name;
    file.sections[name] = settings;
    const QString path = QDir(Directory().path()).filePath(QStringLiteral("pg_service_%1.conf").arg(counter));
    Write(file, path);
    qputenv("PGSERVICEFILE", QFile::encodeName(path));
    return name;
}

}  // namespace TestServer
