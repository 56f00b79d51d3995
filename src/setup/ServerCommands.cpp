// library-admin create/backup/move on the server store.

#include "setup/ServerCommands.h"

#include "db/Engine.h"
#include "db/LibrarySettings.h"
#include "db/Schema.h"
#include "db/ServerStore.h"
#include "db/Store.h"
#include "platform/FileAccess.h"
#include "setup/LibraryCopy.h"
#include "setup/LibraryLocation.h"
#include "setup/NewFiles.h"
#include "setup/Usage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <iostream>

using namespace Qt::Literals::StringLiterals;

namespace {

// pg_dump of a large library takes minutes; one that hangs is given up after this.
constexpr int kDumpTimeoutMs = 60 * 60 * 1000;
const QString kDesksRole = u"library_desks"_s;

void Say(const QString &text) {
    std::cout << text.toStdString() << "\n";
}

void Complain(const DbError &e) {
    std::cerr << "library-admin: " << e.description().toStdString() << "\n";
}

// The service as a libpq connection string: the one keyword, quoted, so that nothing in the name can
// add another keyword (a host, a password file) to what pg_dump connects with.
QString ServiceConnectionString(const QString &service) {
    QString quoted = service;
    quoted.replace(u'\\', u"\\\\"_s).replace(u'\'', u"\\'"_s);
    return u"service='"_s + quoted + u'\'';
}

// A library file the server's library is written into: as private as a new library there.
platform::FileAccess AccessOfNewFile(const QString &target) {
    return platform::NewLibraryAccessIn(QFileInfo(target).absolutePath());
}

// Whether a pg_service.conf names the service.
bool HasSection(const QString &path, const QString &service) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = '[' + service.toUtf8() + ']';
    while (!file.atEnd()) {
        if (file.readLine().trimmed() == header)
            return true;
    }
    return false;
}

// Runs a PostgreSQL client program with its own arguments, never through a shell. Throws with what
// it said on a failure.
QByteArray RunClient(const QString &serviceDirectory, const QString &service, const QString &program,
                     const QStringList &arguments, const QString &what) {
    QProcess process;
    // The service file beside the program comes first, as for the program's own connections.
    const QString serviceFile = QDir(serviceDirectory).filePath(LibrarySettings::ServiceFileName);
    if (HasSection(serviceFile, service)) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PGSERVICEFILE"_s, serviceFile);
        process.setProcessEnvironment(environment);
    }
    // A pg_dump left writing on after a killed backup would hold the server's library open.
    platform::EndWithThisProcess(process);
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        throw DbError(u"无法运行 %1（请安装 PostgreSQL 的客户端程序）。"_s.arg(program),
                      StoreErrors::NotALibrary);
    process.closeWriteChannel();
    if (!process.waitForFinished(kDumpTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        throw DbError(u"%1没有在规定时间内完成。"_s.arg(what), StoreErrors::NotALibrary);
    }
    QByteArray out = process.readAllStandardOutput();
    const QString said = QString::fromUtf8(process.readAllStandardError()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw DbError(u"%1失败：%2"_s.arg(what, said.isEmpty() ? program : said), StoreErrors::NotALibrary);
    return out;
}

// A library file at `target` holding the rows of the library on `source`, checked row by row.
void WriteLibraryFile(const ConnectionPtr &source, const QString &target) {
    NewFile file(target, AccessOfNewFile(target), StoreErrors::NotALibrary);
    Schema::CreateLibraryFile(file.path());
    {
        const ConsistentRead snapshot(source);
        const ConnectionPtr copy = OpenLibraryConnection(file.path());
        Transaction transaction(copy);
        CopyLibraryRows(source, copy);
        transaction.Commit();
        const QStringList differences = CompareLibraryRows(source, copy);
        if (!differences.isEmpty())
            throw DbError(u"复制的文件与原来的图书馆不一致：%1"_s.arg(differences.join(u' ')),
                          StoreErrors::NotALibrary);
    }
    file.PutInPlace();
}

QString ServerName(const QString &service) {
    return u"服务 %1"_s.arg(service);
}

// The server's database, refused unless it holds no table at all: a library goes only where
// nothing can be overwritten or mixed in.
ConnectionPtr OpenEmptyServerDatabase(const QString &service, const QString &serviceDirectory) {
    ConnectionPtr conn = OpenServerDatabase(service, serviceDirectory);
    const qint64 tables = Execute(conn,
                                  u"SELECT count(*) FROM information_schema.tables"
                                  " WHERE table_schema = current_schema()"_s)
                              .Field(0)
                              .toInteger();
    if (tables > 0)
        throw DbError(
            u"%1 的数据库不是空的（已有 %2 个表），不会写入。请让服务器管理员建立一个新的空数据库。"_s
                .arg(ServerName(service))
                .arg(tables),
            StoreErrors::NotALibrary);
    return conn;
}

void PrintGrants(const ConnectionPtr &conn) {
    Recordset where = Execute(conn, u"SELECT current_database(), current_schema(), current_user"_s);
    Say(DesksGrantText(where.Field(0).toText(), where.Field(1).toText(), where.Field(2).toText()));
}

int MoveToServer(const QString &directory, const QString &service) {
    const QString file = QDir(directory).filePath(Schema::FileName);
    try {
        const ConnectionPtr source = OpenLibraryConnection(file);
        const ConnectionPtr target = OpenEmptyServerDatabase(service, SettingsDirectory());
        qint64 rows = 0;
        {
            const ConsistentRead unchanging(source);
            Transaction transaction(target);
            CreateServerSchema(target);
            rows = CopyLibraryRows(source, target);
            // Checked before the commit: a difference leaves the server's database as it was.
            const QStringList differences = CompareLibraryRows(source, target);
            if (!differences.isEmpty())
                throw DbError(u"写到服务器上的数据与文件不一致：%1"_s.arg(differences.join(u' ')),
                              StoreErrors::NotALibrary);
            transaction.Commit();
        }
        Say(u"已把 %1 的 %2 行搬到%3，逐行核对无误。文件原样保留。"_s.arg(QDir::toNativeSeparators(file))
                .arg(rows)
                .arg(ServerName(service)));
        PrintGrants(target);
        Say(u"各台电脑的程序目录中放一个 library.ini（[store] engine=postgresql service=%1）后即使用服务器。"_s
                .arg(service));
    } catch (const DbError &e) {
        Complain(e);
        return kExitFailure;
    }
    return kExitSuccess;
}

int MoveToFile(const QString &service, const QString &directory) {
    const QString file = QDir(directory).filePath(Schema::FileName);
    try {
        const ConnectionPtr source = OpenServerLibrary(service, SettingsDirectory());
        WriteLibraryFile(source, file);
        Say(u"已把%1的图书馆搬到 %2，逐行核对无误。服务器上的数据原样保留。"_s.arg(ServerName(service),
                                                                                   file));
    } catch (const DbError &e) {
        Complain(e);
        return kExitFailure;
    }
    return kExitSuccess;
}

bool IsServiceName(const QString &text) {
    return !text.isEmpty() && !text.startsWith(u'-');
}

}  // namespace

QString DesksGrantText(const QString &database, const QString &schema, const QString &owner) {
    const QString s = QuotedName(schema);
    QStringList tables;
    for (const QString &table : {Schema::Table::Book, Schema::Table::Reader, Schema::Table::Loan,
                                 Schema::Table::Account, Schema::Table::Rule})
        tables << s + u'.' + QuotedName(table);
    QStringList lines = {
        u"-- 各台电脑的程序用一个只能读写数据、不能改动表结构的角色连接。由服务器管理员在数据库 %1 中执行："_s
            .arg(QuotedName(database)),
        u"-- （角色的密码用 \\password %1 设定，写进各台电脑的 .pgpass 密码文件，不写进 library.ini。）"_s
            .arg(kDesksRole),
        u"CREATE ROLE %1 LOGIN;"_s.arg(kDesksRole),
        u"REVOKE CREATE ON SCHEMA %1 FROM PUBLIC;"_s.arg(s),
        u"GRANT CONNECT ON DATABASE %1 TO %2;"_s.arg(QuotedName(database), kDesksRole),
        u"GRANT USAGE ON SCHEMA %1 TO %2;"_s.arg(s, kDesksRole),
        u"GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO %2;"_s.arg(tables.join(u", "_s), kDesksRole),
        u"GRANT SELECT ON %1.%2 TO %3;"_s.arg(s, QuotedName(Schema::MetaTable), kDesksRole),
        u"-- 表归 %1 所有；各台电脑不要用这个角色连接。"_s.arg(QuotedName(owner)),
    };
    return lines.join(u'\n');
}

int CreateOnServer(const LibraryLocation &location, const NewLibrary &library) {
    const QString &service = location.service;
    try {
        const ConnectionPtr conn = OpenEmptyServerDatabase(service, location.serviceDirectory());
        {
            Transaction transaction(conn);
            CreateServerSchema(conn);
            WriteLibraryRows(conn, library);
            transaction.Commit();
        }
        Say(u"已在服务 %1 上建立图书馆。"_s.arg(service));
        if (library.demo)
            Say(kOrdinaryDemoAccount + u" / "_s + library.ordinaryPassword);
        PrintGrants(conn);
    } catch (const DbError &e) {
        Complain(e);
        return kExitFailure;
    }
    return kExitSuccess;
}

void BackupServerLibrary(const LibraryLocation &location, const QString &target) {
    const QString &service = location.service;
    // Only a library is backed up.
    const ConnectionPtr source = OpenLibraryAt(location);
    if (target.endsWith(u".mdb"_s, Qt::CaseInsensitive)) {
        WriteLibraryFile(source, target);
        return;
    }
    NewFile file(target, AccessOfNewFile(target), StoreErrors::NotALibrary);
    RunClient(location.serviceDirectory(), service, u"pg_dump"_s,
              {u"--format=custom"_s, u"--no-password"_s, u"--file="_s + file.path(),
               u"--dbname="_s + ServiceConnectionString(service)},
              u"pg_dump 备份"_s);
    const QString listing =
        QString::fromUtf8(RunClient(location.serviceDirectory(), service, u"pg_restore"_s,
                                    {u"--list"_s, file.path()}, u"pg_restore 核对备份"_s));
    for (const Schema::TableDef &table : Schema::Tables()) {
        // "1234; 0 16390 TABLE DATA public book owner"
        const QRegularExpression entry(u" TABLE DATA \\S+ "_s + QRegularExpression::escape(table.name) +
                                       u" "_s);
        if (!entry.match(listing).hasMatch())
            throw DbError(u"备份文件中缺少 %1 表的数据。"_s.arg(table.name), StoreErrors::NotALibrary);
    }
    file.PutInPlace();
}

int MoveCommand(const QStringList &args) {
    if (args.size() != 3)
        return UsageError();
    if (args[1] == u"--server" && !args[0].startsWith(u'-') && IsServiceName(args[2]))
        return MoveToServer(args[0], args[2]);
    if (args[0] == u"--server" && IsServiceName(args[1]) && !args[2].startsWith(u'-'))
        return MoveToFile(args[1], args[2]);
    return UsageError();
}
