// library-admin create/backup/move on the server store.

#include "setup/ServerCommands.h"

#include "core/OpenLibrary.h"
#include "core/ServerAccounts.h"
#include "db/Engine.h"
#include "db/LibrarySettings.h"
#include "db/Passwords.h"
#include "db/Schema.h"
#include "db/Statements.h"
#include "db/Store.h"
#include "db/pg/ServerStore.h"
#include "db/sqlite/LibraryFile.h"
#include "platform/FileAccess.h"
#include "platform/Platform.h"
#include "setup/AdminConsole.h"
#include "setup/LibraryCopy.h"
#include "setup/LibraryLocation.h"
#include "setup/NewFiles.h"
#include "setup/ServerAuthority.h"
#include "setup/Usage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace {

// pg_dump of a large library takes minutes; one that hangs is given up after this.
constexpr int kDumpTimeoutMs = 60 * 60 * 1000;
const QString kDesksRole = u"library_desks"_s;

// The service as a libpq connection string: the one keyword, quoted, so that nothing in the name can
// add another keyword (a host, a password file) to what pg_dump connects with.
QString ServiceConnectionString(const QString &service) {
    QString quoted = service;
    // Backslashes are doubled before the quotes are escaped: in the other order the backslash put
    // before a quote would itself be doubled, and the quote would end the value early. A service
    // named a'b gives service='a\'b'.
    quoted.replace(u'\\', u"\\\\"_s).replace(u'\'', u"\\'"_s);
    return u"service='"_s + quoted + u'\'';
}

// A library file the server's library is written into: as private as a new library there.
platform::FileAccess AccessOfNewFile(const QString &target) {
    // absolutePath() resolves a relative target against the working directory, so a bare file name
    // still yields the directory whose access the new file takes.
    return platform::NewLibraryAccessIn(QFileInfo(target).absolutePath());
}

// Whether a pg_service.conf names the service.
bool HasSection(const QString &path, const QString &service) {
    QFile file(path);
    // A file that is missing or cannot be read counts as not naming the service, so RunClient then
    // leaves the client's environment alone.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The whole trimmed line has to equal the header, byte for byte in UTF-8: for the service
    // library, an indented "[library]" with a Windows line end matches, while "[Library]" or
    // "[library2]" does not.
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
    // Set only when that file really has the section. Otherwise the client looks the service up
    // where libpq does by itself, so a service defined in the user's or the system's own file
    // still works.
    if (HasSection(serviceFile, service)) {
        // Setting an environment on a QProcess replaces the inherited one whole, so it starts from
        // a copy of this program's; with PGSERVICEFILE alone the client would lose PATH and any PG
        // variables set for it.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PGSERVICEFILE"_s, serviceFile);
        process.setProcessEnvironment(environment);
    }
    // A pg_dump left writing on after a killed backup would hold the server's library open.
    platform::EndWithThisProcess(process);
    process.start(program, arguments);
    // False here mostly means that the program is not installed or not on PATH, hence the
    // message's advice.
    if (!process.waitForStarted(30000))
        throw DbError(u"无法运行 %1（请安装 PostgreSQL 的客户端程序）。"_s.arg(program),
                      StoreErrors::NotALibrary);
    // Nothing is ever sent to the client. Closing its input gives it an end of file, so one that
    // tries to read an answer fails at once instead of waiting until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(kDumpTimeoutMs)) {
        // The second wait lets the killed process really end before the QProcess is destroyed and
        // before the caller deals with the half-written file.
        process.kill();
        process.waitForFinished();
        throw DbError(u"%1没有在规定时间内完成。"_s.arg(what), StoreErrors::NotALibrary);
    }
    QByteArray out = process.readAllStandardOutput();
    const QString said = QString::fromUtf8(process.readAllStandardError()).trimmed();
    // Both tests are needed: the exit code means nothing for a process that crashed, and a normal
    // exit may still carry a failure code. When the client said nothing, its name stands in the
    // message, so the text never ends at the colon.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw DbError(u"%1失败：%2"_s.arg(what, said.isEmpty() ? program : said), StoreErrors::NotALibrary);
    // Standard output matters to the pg_restore listing; pg_dump writes its archive through --file
    // instead.
    return out;
}

// A library file at `target` holding the rows of the library on `source`, checked row by row.
void WriteLibraryFile(const ConnectionPtr &source, const QString &target) {
    // The rows are written to file.path(), and only PutInPlace at the end gives them the target's
    // name. A throw from any step before skips it, so an incomplete or differing copy is never
    // presented as the library.
    NewFile file(target, AccessOfNewFile(target), StoreErrors::NotALibrary);
    Schema::CreateLibraryFile(file.path());
    {
        // One consistent read spans both the copy and the comparison. With a separate read for
        // each, a loan recorded on the source in between would show up as a difference in a copy
        // that is right.
        const ConsistentRead snapshot(source);
        const ConnectionPtr copy = OpenLibraryConnection(file.path());
        Transaction transaction(copy);
        CopyLibraryRows(source, copy);
        // Committed first, so the comparison reads what the file will really hold. That is
        // harmless here, unlike in MoveToServer: a difference throws before PutInPlace, and the
        // committed rows never reach the target.
        transaction.Commit();
        const QStringList differences = CompareLibraryRows(source, copy);
        if (!differences.isEmpty())
            throw DbError(u"复制的文件与原来的图书馆不一致：%1"_s.arg(differences.join(u' ')),
                          StoreErrors::NotALibrary);
    }
    // Outside the block on purpose: the connection to the copy and its transaction are gone before
    // the file is put in place.
    file.PutInPlace();
}

QString ServerName(const QString &service) {
    return u"服务 %1"_s.arg(service);
}

// The server's database, refused unless it holds no table at all: a library goes only where
// nothing can be overwritten or mixed in.
ConnectionPtr OpenEmptyServerDatabase(const QString &service, const QString &serviceDirectory) {
    // Both callers, CreateOnServer and MoveToServer, come through here before they write anything,
    // so a refusal leaves the server's database untouched.
    ConnectionPtr conn = OpenServerDatabase(service, serviceDirectory);
    // Nothing is made for a library the desks could never be let in to.
    const QString refusal = HbaNameRefusal(Execute(conn, u"SELECT current_database()"_s).Field(0).toText());
    if (!refusal.isEmpty())
        throw DbError(refusal, StoreErrors::NotALibrary);
    // information_schema.tables lists views as well as tables, so a single view in the current
    // schema is enough to refuse the database.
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

// The desks' own service: the owner's server and database, but no user and no password (the
// operator types both at the login), and the certificate checked.
void PrintDeskService(const QString &service, const ConnectionPtr &conn) {
    QStringList lines{
        u"各台电脑的程序目录中放一个 library.ini（[store] engine=postgresql service=library）和一个 "
        "pg_service.conf，其中不写 user 和 password：操作员在登录窗口输入自己的名字和密码。"_s,
        u"[library]"_s};
    // Picks out only the keywords that say where the server is. A keyword the owner's service does
    // not set gets no line, and whatever else it holds, such as its user, is not printed.
    for (const auto &[name, value] : ServerKeywords(service, SettingsDirectory())) {
        if (name == "host" || name == "hostaddr" || name == "port")
            lines << QString::fromUtf8(name + '=' + value);
    }
    // The database's name is asked of the open connection rather than taken from the service, so
    // it is right even where the service leaves dbname to a default. With verify-full the host
    // line must match the name in the server's certificate, and root.crt must hold the authority
    // that signed it.
    lines << u"dbname="_s + Execute(conn, u"SELECT current_database()"_s).Field(0).toText()
          << u"sslmode=verify-full"_s << u"sslrootcert=/etc/school-library/root.crt"_s;
    PrintLine(lines.join(u'\n'));
}

void PrintAccess(const ConnectionPtr &conn) {
    PrintLine(DesksAccessText(Execute(conn, u"SELECT current_database()"_s).Field(0).toText()));
}

// The file and the server cannot commit together, so the order of steps keeps them consistent:
// hold the file alone, open both sides, mark the file moved, then copy, compare and set up the
// accounts in one server transaction. Until that transaction commits, any failure rolls the server
// back and takes the mark off the file, so the library is in use in one place only.
int MoveToServer(const QString &directory, const QString &service) {
    const QString file = QDir(directory).filePath(Schema::FileName);
    try {
        // A desk still lending from the file would go on writing into it after the move, unseen by
        // the server: the move waits for every desk to close.
        const platform::LibraryHold alone(directory, platform::LibraryHold::Kind::Alone);
        // A hold that failed because there is no library file is let through, so that a wrong
        // directory is not reported as a library in use; opening the file below deals with it.
        if (!alone.held() && QFileInfo::exists(file))
            throw DbError(
                u"图书馆 %1 正在使用：有借还书的程序打开着它。请先在每一台电脑上退出图书管理系统，"
                "再把图书馆搬到服务器上。"_s.arg(QDir::toNativeSeparators(file)),
                StoreErrors::NotALibrary);
        const ConnectionPtr source = OpenLibraryConnection(file);
        const ConnectionPtr target = OpenEmptyServerDatabase(service, SettingsDirectory());
        // Marked before the copy is read: a desk started since is told the library moved, and a
        // change from one still open is refused rather than left behind in the file.
        {
            // A transaction of its own, committed before the consistent read below begins: other
            // desks see the mark only once it is committed.
            Transaction mark(source);
            Schema::MarkLibraryFileMoved(source, service);
            mark.Commit();
        }
        // Set up only after the mark is committed, so there is always something to undo when it
        // runs. It runs on every way out until dismissed, including while an exception is
        // unwinding; a second exception leaving it would end the program, so a failure to unmark
        // is caught and told instead.
        auto unmark = qScopeGuard([&] {
            try {
                Transaction back(source);
                Schema::UnmarkLibraryFileMoved(source);
                back.Commit();
            } catch (const DbError &e) {
                Failure(u"文件 %1 仍标着已经搬走：%2"_s.arg(QDir::toNativeSeparators(file), e.description()));
            }
        });
        qint64 rows = 0;
        QStringList withoutPassword;
        {
            // Declared in the inner block so that this read and the server's transaction are both
            // over before the guard above starts its own transaction on the same source
            // connection.
            const ConsistentRead unchanging(source);
            Transaction transaction(target);
            CreateServerSchema(target);
            rows = CopyLibraryRows(source, target);
            // Checked before the commit: a difference leaves the server's database as it was.
            const QStringList differences = CompareLibraryRows(source, target);
            if (!differences.isEmpty())
                throw DbError(u"写到服务器上的数据与文件不一致：%1"_s.arg(differences.join(u' ')),
                              StoreErrors::NotALibrary);
            // Creating roles and granting rights are transactional in PostgreSQL, so the groups
            // disappear again with the schema and rows if a later step fails. The catalogue's
            // access comes after the groups.
            InstallServerAuthority(target);
            InstallCatalogueAccess(target);
            // Has to follow both the copy and the comparison: it works from the copied admin rows,
            // and it overwrites their Password, after which they would no longer agree with the
            // file.
            withoutPassword = MakeRolesWithoutPasswords(target);
            transaction.Commit();
        }
        // Only now is the server's copy the library. Dismissed any earlier, a failed commit would
        // leave the file marked as moved to a server that holds nothing.
        unmark.dismiss();
        PrintLine(
            u"已把 %1 的 %2 行搬到%3，逐行核对无误。文件原样保留。"_s.arg(QDir::toNativeSeparators(file))
                .arg(rows)
                .arg(ServerName(service)));
        PrintLine(u"文件已标为搬走：借还书的程序再打开它、或在其中修改时，会被告知图书馆已经搬到%1。"_s.arg(
            ServerName(service)));
        // The file's hashes cannot become server passwords.
        PrintLine(
            u"以下帐号在服务器上还没有密码，要用 library-admin password --server %1 帐号名 设定后才能登录："_s
                .arg(service));
        for (const QString &account : withoutPassword)
            PrintLine(u"  "_s + account);
        PrintAccess(target);
        PrintDeskService(service, target);
    } catch (const DbError &e) {
        // By the time this runs the unwinding has rolled back the server's transaction and, if it
        // was not dismissed, run the guard, so the message describes a move already undone.
        return Failure(e.description());
    }
    return kExitSuccess;
}

// Only reads from the server: no mark is left there, and desks that use the service go on working
// with it. The file appears under its name only after WriteLibraryFile has compared every row.
int MoveToFile(const QString &service, const QString &directory) {
    const QString file = QDir(directory).filePath(Schema::FileName);
    try {
        const ConnectionPtr source = OpenServerLibrary(service, SettingsDirectory());
        WriteLibraryFile(source, file);
        PrintLine(u"已把%1 的图书馆搬到 %2，逐行核对无误。服务器上的数据原样保留。"_s.arg(ServerName(service),
                                                                                          file));
        // The server's passwords are its own and stay there: each account is locked until one is set.
        PrintLine(
            u"服务器上的密码不随之搬来：以下帐号要用 library-admin password %1 帐号名 设定密码后才能登录："_s
                .arg(directory));
        // Opened afresh on the finished file, since WriteLibraryFile has closed its own
        // connection; the accounts are listed in the order they were inserted.
        const ConnectionPtr copy = OpenLibraryConnection(file);
        for (Recordset rs = Execute(
                 copy, u"select \"UserID\" from admin order by "_s + copy->dialect().insertionOrder());
             !rs.Eof(); rs.MoveNext())
            PrintLine(u"  "_s + rs.Field(0).toText());
    } catch (const DbError &e) {
        return Failure(e.description());
    }
    return kExitSuccess;
}

// A word starting with a hyphen is taken for another option, so "--server --demo" is told that the
// service name is missing instead of looking for a service called --demo.
bool IsServiceName(const QString &text) {
    return !text.isEmpty() && !text.startsWith(u'-');
}

}  // namespace

// Returns the reason why the name cannot stand in pg_hba.conf, or an empty string when it can. A
// space is fine, because the printed lines quote the name; a double quote, tab or line break is
// not. It is checked before a library is made, and again wherever a pg_hba.conf line would be
// printed, since a library may already live in such a database.
QString HbaNameRefusal(const QString &database) {
    for (const QChar c : database) {
        // A quoted name in pg_hba.conf ends at the next double quote, and a line at its end.
        if (c == u'"' || c.category() == QChar::Other_Control)
            return u"数据库名 %1 含有双引号或控制字符，服务器的 pg_hba.conf 无法写下它，各台电脑就无法登录。"
                   "请让服务器的管理员另建一个名字里没有这些字符的数据库。"_s.arg(database);
    }
    return {};
}

// Builds three parts: the groups, then either the instruction or the refusal, then the line for
// pg_hba.conf. When the name is refused the third part is empty, and trimmed() removes the line
// break it leaves. All three names go into one arg() call, so a database called a%2 is not itself
// taken for a place to fill. The plus sign makes pg_hba.conf match the members of a group rather
// than a login of that name.
QString DesksAccessText(const QString &database) {
    const QString operators = ServerAccounts::OperatorsGroup(database);
    const QString administrators = ServerAccounts::AdministratorsGroup(database);
    const QString refusal = HbaNameRefusal(database);
    return QStringList{
        u"每位操作员用自己的帐号登录数据库服务器（组 %1 与 %2）；各台电脑不再需要共用的角色和 .pgpass 密码。"_s
            .arg(operators, administrators),
        refusal.isEmpty()
            ? u"服务器的 pg_hba.conf 中为这两个组加一行（只许它们连接图书馆的数据库；地址按学校的网络填写）："_s
            : refusal,
        refusal.isEmpty() ? u"hostssl \"%1\" +\"%2\",+\"%3\" 10.0.0.0/8 scram-sha-256"_s.arg(
                                database, operators, administrators)
                          : QString(),
    }
        .join(u'\n')
        .trimmed();
}

// Schema, rows, groups and accounts share one transaction. If any of them fails the database is as
// empty as before, and create can simply be run again; a half-made library would be refused by
// OpenEmptyServerDatabase.
int CreateOnServer(const LibraryLocation &location, const NewLibrary &library) {
    const QString &service = location.service;
    try {
        const ConnectionPtr conn = OpenEmptyServerDatabase(service, location.serviceDirectory());
        {
            Transaction transaction(conn);
            CreateServerSchema(conn);
            WriteLibraryRows(conn, library);
            InstallServerAuthority(conn);
            InstallCatalogueAccess(conn);
            // The accounts are the server's roles, with the passwords just given.
            Execute(conn, u"delete from admin"_s);
            // Trimmed, as the login trims what is typed.
            const QByteArray administrator = TrimBlanks(library.administratorPassword).toUtf8();
            // The bytes are kept in a named variable because constData() points into them and must
            // stay valid during the call.
            ServerAccounts::AddAccount(conn, Schema::kProtectedAccount, administrator.constData(),
                                       Schema::Account::AdministratorGrade);
            if (library.demo) {
                const QByteArray ordinary = library.ordinaryPassword.toUtf8();
                ServerAccounts::AddAccount(conn, kOrdinaryDemoAccount, ordinary.constData(),
                                           Schema::Account::OrdinaryGrade);
            }
            // Nothing is announced before this: the password and the access lines below are
            // printed only for a library that exists.
            transaction.Commit();
        }
        PrintLine(u"已在服务 %1 上建立图书馆。"_s.arg(service));
        if (library.demo)
            PrintLine(kOrdinaryDemoAccount + u" / "_s + library.ordinaryPassword);
        PrintAccess(conn);
    } catch (const DbError &e) {
        return Failure(e.description());
    }
    return kExitSuccess;
}

// The target's suffix chooses the kind of backup: .mdb, in any case, gives a library file compared
// row by row with the server; any other name gives a pg_dump archive in custom format. Failures
// leave as DbError for the caller to report, unlike the commands here that return an exit code.
void BackupServerLibrary(const LibraryLocation &location, const QString &target) {
    const QString &service = location.service;
    // Only a library is backed up.
    const ConnectionPtr source = OpenLibraryAt(location);
    if (target.endsWith(u".mdb"_s, Qt::CaseInsensitive)) {
        WriteLibraryFile(source, target);
        return;
    }
    NewFile file(target, AccessOfNewFile(target), StoreErrors::NotALibrary);
    try {
        // With --no-password pg_dump fails at once where the server wants a password it cannot
        // find, instead of asking with nobody there to answer. The connection string names only
        // the service, so no password appears among the arguments.
        RunClient(location.serviceDirectory(), service, u"pg_dump"_s,
                  {u"--format=custom"_s, u"--no-password"_s, u"--file="_s + file.path(),
                   u"--dbname="_s + ServiceConnectionString(service)},
                  u"pg_dump 备份"_s);
    } catch (const DbError &e) {
        // pg_dump tells the disk's failure in the words of this system's locale, as ours are.
        const auto says = [&](int error) {
            // Looks for the system's own wording of the error inside what pg_dump printed. In an
            // English locale ENOSPC is "No space left on device", which pg_dump puts at the end of
            // its message. Where the two wordings differ nothing matches, and the error goes on as
            // it came.
            return e.description().contains(QString::fromLocal8Bit(std::strerror(error)));
        };
        // Thrown again with the engine's own code for a full disk, so a caller that goes by codes
        // can tell it from a failure of pg_dump itself.
        if (says(ENOSPC))
            throw DbError(u"备份没有完成：磁盘空间已满，数据没有能够写入。（%1）"_s.arg(e.description()),
                          EngineCodes::Full);
        if (says(EIO))
            throw DbError(u"备份没有完成：磁盘读写出错。（%1）"_s.arg(e.description()), EngineCodes::IoError);
        // Passes on the original exception with its code and text unchanged.
        throw;
    }
    // Listing reads the archive's table of contents and needs no connection to the server. An
    // archive that pg_restore cannot read fails here, so a backup needs both client programs
    // installed.
    const QString listing =
        QString::fromUtf8(RunClient(location.serviceDirectory(), service, u"pg_restore"_s,
                                    {u"--list"_s, file.path()}, u"pg_restore 核对备份"_s));
    // Every table of the schema must have its data entry; pg_dump writes one for an empty table
    // too, so a new library passes. This shows that the entries are there and does not compare
    // rows. The spaces around the name matter: book must not be satisfied by an entry for
    // bookcase.
    for (const Schema::TableDef &table : Schema::Tables()) {
        // "1234; 0 16390 TABLE DATA public book owner"
        const QRegularExpression entry(u" TABLE DATA \\S+ "_s + QRegularExpression::escape(table.name) +
                                       u" "_s);
        if (!entry.match(listing).hasMatch())
            throw DbError(u"备份文件中缺少 %1 表的数据。"_s.arg(table.name), StoreErrors::NotALibrary);
    }
    // Reached only when the dump succeeded and its listing was complete, so the target's name
    // never stands for an archive that failed the check.
    file.PutInPlace();
}

namespace {

// Only a server: "--server SERVICE" and nothing more.
QString ServerOnlyReason(const QStringList &args) {
    // Called once the arguments are known to be wrong, to say why. The tests go from left to
    // right: no --server at the front, then no usable name after it, and what remains is something
    // extra, as "extra" in "--server library extra".
    if (args.isEmpty() || args[0] != u"--server")
        return QStringLiteral("这个命令只用于服务器上的图书馆：要写 --server SERVICE。");
    if (args.size() < 2 || !IsServiceName(args[1]))
        return QStringLiteral("--server 后面缺少服务名。");
    return LeftOverReason(args.mid(2));
}

}  // namespace

// The order of the words gives the direction: "DIR --server SERVICE" moves the file to the server,
// "--server SERVICE DIR" moves the library back to a file. The checks on count and size come
// first, so that the indexing below has exactly three arguments with one --server among them.
int MoveCommand(const QStringList &args) {
    if (!args.contains(u"--server"_s))
        return UsageError(u"move"_s, u"要用 --server SERVICE 指出搬到或搬出的服务器。"_s);
    if (args.count(u"--server"_s) > 1)
        return UsageError(u"move"_s, u"只能有一个 --server：move 在一个目录和一台服务器之间搬。"_s);
    if (args.size() < 3)
        return UsageError(u"move"_s, args.size() == 2 && args[0] == u"--server"
                                         ? u"缺少目录 DIR。"_s
                                         : u"要写一个目录 DIR 和 --server SERVICE。"_s);
    if (args.size() > 3)
        return UsageError(u"move"_s, LeftOverReason(args.mid(3)));
    if (args[1] == u"--server" && !args[0].startsWith(u'-') && IsServiceName(args[2]))
        return MoveToServer(args[0], args[2]);
    if (args[0] == u"--server" && IsServiceName(args[1]) && !args[2].startsWith(u'-'))
        return MoveToFile(args[1], args[2]);
    // Neither order fitted. A stray option is named first, as --force in "--force --server
    // library"; without one, as in "DIR other --server", the fault lies in the service name.
    for (const QString &arg : args) {
        if (arg.startsWith(u'-') && arg != u"--server")
            return UsageError(u"move"_s, LeftOverReason({arg}));
    }
    return UsageError(u"move"_s, u"--server 后面缺少服务名。"_s);
}

// Serves both stores. TakeLibraryLocation takes the library's place out of the list it is given,
// so what is left should be exactly the account's name; the untouched args are kept to explain a
// missing library.
int PasswordCommand(const QStringList &args) {
    QStringList rest = args;
    std::optional<LibraryLocation> location = TakeLibraryLocation(rest);
    if (!location)
        return UsageError(u"password"_s, MissingLibraryReason(args));
    if (rest.isEmpty() || rest[0].isEmpty())
        return UsageError(u"password"_s, u"缺少帐号名 NAME。"_s);
    // The complaint starts at the first word that does not belong: "desk1 extra" reports extra,
    // while "-x" is itself the stranger and is reported from the start.
    if (rest.size() != 1 || rest[0].startsWith(u'-'))
        return UsageError(u"password"_s, LeftOverReason(rest.mid(rest[0].startsWith(u'-') ? 0 : 1)));
    const QString account = rest[0];
    QString password;
    try {
        location = WithServerOfDirectory(*location);
        const ConnectionPtr conn = OpenLibraryAt(*location);
        // The account is looked up before the password is asked for, so a mistyped name is told at
        // once and not after the password has been typed.
        const Recordset found = conn->onServer()
                                    ? ServerAccounts::FindAccount(conn, account)
                                    : Execute(conn,
                                              u"select \"UserID\" from admin where "_s +
                                                  Sql::Equals(conn->dialect(), Schema::Account::UserId),
                                              {account});
        if (found.Eof())
            throw DbError(u"%1 没有帐号 %2。"_s.arg(location->describe(), account), StoreErrors::NotALibrary);
        // Leaves with the old password still in force: nothing has been written yet.
        if (!ReadNewPassword(account, password))
            return kExitFailure;
        // On the server the password belongs to the account's role and the server checks it; in a
        // file it is a hash in the admin row. The two values of the update fill its question marks
        // in order, the hash first and the account second.
        if (conn->onServer()) {
            const QByteArray secret = TrimBlanks(password).toUtf8();
            ServerAccounts::SetAccountPassword(conn, account, secret.constData());
        } else {
            Execute(conn,
                    u"update admin set \"Password\" = ? where "_s +
                        Sql::Equals(conn->dialect(), Schema::Account::UserId),
                    {HashPassword(password), account});
        }
    } catch (const DbError &e) {
        return Failure(e.description());
    }
    PrintLine(u"已为 %1 的帐号 %2 设定了新密码。"_s.arg(location->describe(), account));
    return kExitSuccess;
}

// Takes one of two ways. A library that has its groups is brought to this version, and only where
// something differs; one still on the shared desks' role gets groups, roles and the catalogue's
// access for the first time. Each way makes its changes in one transaction and prints only after
// the commit.
int UpgradeCommand(const QStringList &args) {
    if (args.size() != 2 || args[0] != u"--server" || !IsServiceName(args[1]))
        return UsageError(u"upgrade"_s, ServerOnlyReason(args));
    const QString &service = args[1];
    try {
        const ConnectionPtr conn = OpenServerLibrary(service, LibraryDirectory());
        // Accepts the groups' earlier names as well. Asking for today's names only would send a
        // library with the old ones down the first-time path and give it a second set of groups.
        if (ServerAuthorityPresent(conn)) {
            // Names alone prove nothing: roles someone made under the groups' names are not upgraded.
            const QStringList impostors = ServerAuthorityImpostors(conn);
            if (!impostors.isEmpty())
                throw DbError(impostors.join(u' ') + u"没有升级，请与数据库服务器的管理员联系。"_s,
                              StoreErrors::NotALibrary);
            // Read before the change and kept, because afterwards the role's rights are gone and
            // the report could not tell whether there had been any.
            const bool shared = SharedDesksRoleRemains(conn);
            if (ServerAuthorityOutOfDate(conn).isEmpty() && !shared) {
                PrintLine(
                    u"%1 的图书馆已经是每位操作员用自己的服务器帐号登录，没有共用角色 %2，不需要升级，什么也没有改。"_s
                        .arg(ServerName(service), kSharedDesksRole));
                return kExitSuccess;
            }
            AuthorityUpgrade done;
            {
                Transaction transaction(conn);
                done = BringServerAuthorityUpToDate(conn);
                // In the same transaction as the new rights: the shared role loses its access only
                // if the operators' own accounts are in order, and a failure leaves both as they
                // were.
                RetireSharedDesksRole(conn);
                transaction.Commit();
            }
            PrintLine(u"%1 的图书馆已升级到这一版的服务器帐号与权限："_s.arg(ServerName(service)));
            for (const QString &line : done.lines)
                PrintLine(u"  "_s + line);
            if (shared)
                PrintLine(u"  共用角色 %1 已收回。"_s.arg(kSharedDesksRole));
            if (!done.withoutPassword.isEmpty()) {
                PrintLine(
                    u"以下帐号要用 library-admin password --server %1 帐号名 设定密码后才能登录："_s.arg(
                        service));
                for (const QString &account : done.withoutPassword)
                    PrintLine(u"  "_s + account);
            }
            // Role names in pg_hba.conf are plain text and do not follow a rename in the database,
            // so the lines are printed again with the new names.
            if (!done.renamedGroups.isEmpty()) {
                // The server's own file still names the old groups: until it is changed no desk gets in.
                PrintLine(
                    u"组改了名字：服务器的 pg_hba.conf 中为这个图书馆写的行要换成新的组名，再让服务器重新读取"
                    "（SELECT pg_reload_conf()）。"_s);
                PrintAccess(conn);
            }
            return kExitSuccess;
        }
        QStringList withoutPassword;
        {
            Transaction transaction(conn);
            // The same order as in MoveToServer, but on the library's own live rows. Until the
            // commit the desks can still log in through the shared role; after it each operator
            // needs a password set first.
            InstallServerAuthority(conn);
            InstallCatalogueAccess(conn);
            withoutPassword = MakeRolesWithoutPasswords(conn);
            RetireSharedDesksRole(conn);
            transaction.Commit();
        }
        PrintLine(u"%1 的图书馆已改为每位操作员用自己的服务器帐号登录；共用角色 %2 已收回。"_s.arg(
            ServerName(service), kSharedDesksRole));
        if (!withoutPassword.isEmpty()) {
            PrintLine(u"以下帐号要用 library-admin password --server %1 帐号名 设定密码后才能登录："_s.arg(
                service));
            for (const QString &account : withoutPassword)
                PrintLine(u"  "_s + account);
        }
        PrintAccess(conn);
        PrintLine(u"各台电脑的 pg_service.conf 中删去 user=%1 一行，.pgpass 中删去它的密码。"_s.arg(
            kSharedDesksRole));
    } catch (const DbError &e) {
        return Failure(e.description());
    }
    return kExitSuccess;
}

// Laid out like DesksAccessText: a name that pg_hba.conf cannot hold puts the refusal in place of
// the instruction and leaves out the line. The login role is separate from the group, which only
// carries the right to read; /32 admits a single computer.
QString CatalogueAccessText(const QString &database) {
    const QString group = ServerAccounts::CatalogueGroup(database);
    const QString refusal = HbaNameRefusal(database);
    return QStringList{
        u"书目查询的组 %1 只能读取图书和借阅的应还日期（视图 %2），读不到读者，也读不到谁借了书。"_s.arg(
            group, ServerAccounts::CatalogueView),
        u"给书目查询一个自己的登录角色，加入这个组（它的密码只放在运行书目查询的用户的 .pgpass 里）："_s,
        u"  createuser --pwprompt library_catalogue"_s,
        u"  psql -d %1 -c 'GRANT \"%2\" TO library_catalogue'"_s.arg(database, group),
        refusal.isEmpty() ? u"服务器的 pg_hba.conf 中为它加一行（地址是运行书目查询的电脑）："_s : refusal,
        refusal.isEmpty() ? u"hostssl \"%1\" +\"%2\" 10.0.0.5/32 scram-sha-256"_s.arg(database, group)
                          : QString(),
    }
        .join(u'\n')
        .trimmed();
}

int WebCatalogueCommand(const QStringList &args) {
    // The size is tested first, so that args[0] and args[1] are read only when both exist.
    if (args.size() != 2 || args[0] != u"--server" || !IsServiceName(args[1]))
        return UsageError(u"web-catalogue"_s, ServerOnlyReason(args));
    const QString &service = args[1];
    try {
        const ConnectionPtr conn = OpenServerLibrary(service, LibraryDirectory());
        // Asks for today's names only, unlike upgrade: a library whose groups still have the
        // earlier names is also sent to upgrade first.
        if (!ServerAuthorityInstalled(conn))
            throw DbError(
                u"%1的图书馆还没有操作员自己的服务器帐号：请先运行 library-admin upgrade --server %2。"_s.arg(
                    ServerName(service), service),
                StoreErrors::NotALibrary);
        {
            Transaction transaction(conn);
            // Makes the view and its group again if they exist, so the command can be repeated,
            // for instance to see the instructions once more.
            InstallCatalogueAccess(conn);
            transaction.Commit();
        }
        PrintLine(CatalogueAccessText(Execute(conn, u"SELECT current_database()"_s).Field(0).toText()));
    } catch (const DbError &e) {
        return Failure(e.description());
    }
    return kExitSuccess;
}
