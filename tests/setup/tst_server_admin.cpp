// library-admin on the server store, run as the real program against the test run's throw-away
// PostgreSQL server: create, check, backup and move both ways.

#include "AdminRun.h"
#include "DeskProcess.h"
#include "ServerCuts.h"
#include "TestServer.h"
#include "core/OpenLibrary.h"
#include "core/ServerAccounts.h"
#include "db/Dialect.h"
#include "db/Passwords.h"
#include "db/Schema.h"
#include "db/Store.h"
#include "db/pg/ServerStore.h"
#include "db/sqlite/SqliteKeptConnections.h"
#include "platform/Platform.h"
#include "setup/LibraryCopy.h"
#include "setup/ServerCommands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cstdlib>
#include <memory>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

// Tests check what library-admin leaves behind: its exit code and printed text, the tables and
// roles on the server, and the files in a temporary directory. Tests that need a library first ask
// TestServer for a new database and fill it with `create`, so they do not depend on one another;
// the rows of the grades test are the exception and share one database. Rights and passwords are
// tried through psql logged in as the account's own role, while rows are read over the store's
// connections. The expected exit codes are 0 for success, 1 for a refusal, a failure or problems
// found, and 2 for a wrong command line.
Q_DECLARE_METATYPE(std::optional<ServerCuts::Cut>)

namespace {

// library-admin sees the service file this process has now.
AdminRun Admin(const QStringList &args, const QByteArray &input = {}) {
    // The value is read at the call and copied into the lambda, so the hook does not depend on
    // what this process's environment holds when RunAdmin gets round to it.
    const QByteArray serviceFile = qgetenv("PGSERVICEFILE");
    return RunAdmin(args, input, [serviceFile] { ::setenv("PGSERVICEFILE", serviceFile.constData(), 1); });
}

// The text for a failed check. The two-argument arg() fills %2 and %3 in one pass, so a "%3" that
// happens to stand in the program's output is not replaced by its error text.
QString Shown(const AdminRun &run) {
    return u"exit %1\n%2\n%3"_s.arg(run.exitCode).arg(run.out, run.err);
}

// The table name goes into the SQL as written, so pass a plain identifier such as the
// Schema::Table names. count(*) gives one row even for an empty table, so Field(0) has something
// to read.
qint64 Count(const ConnectionPtr &conn, const QString &table) {
    return Execute(conn, u"SELECT count(*) FROM "_s + table).Field(0).toInteger();
}

// Names the tables of the current schema, sorted and joined by commas, so a whole database
// compares with one string: "notes" for that table alone. With no tables string_agg gives NULL,
// which psql prints as nothing, so an empty database compares equal to QString().
QString TablesOn(const QString &service) {
    return TestServer::Psql(service,
                            u"SELECT string_agg(table_name, ',' ORDER BY table_name) FROM "
                            "information_schema.tables WHERE table_schema = current_schema();"_s)
        .out;
}

// psql on the service as the account's own role, with its password: what it printed, or the
// failure. The test server checks every role's password but postgres's.
TestServer::Result AsAccount(const QString &service, const QString &account, const QString &password,
                             const QString &sql) {
    return TestServer::Psql(
        service, sql, ServerAccounts::OperatorRole(TestServer::ServiceSetting(service, u"dbname"_s), account),
        password);
}

// Whether a role of any name logs in to the service's database.
bool AsAccountRole(const QString &service, const QString &role, const QString &password) {
    return TestServer::Psql(service, u"SELECT 1;"_s, role, password).ok;
}

// Asks for the printed 1 and not just for a clean exit, so a refused connection, which prints
// nothing on standard output, counts as not logged in.
bool LogsIn(const QString &service, const QString &account, const QString &password) {
    return AsAccount(service, account, password, u"SELECT 1;"_s).out == u"1"_s;
}

// A demo library file in `dir`.
void CreateDemoFile(const QTemporaryDir &dir) {
    // QVERIFY2 returns from the function it stands in, which is why this helper returns void. A
    // failure here marks the running test as failed but does not leave the caller.
    const AdminRun run = Admin({u"create"_s, u"--demo"_s, dir.path()}, "file-pass\n");
    QVERIFY2(run.exitCode == 0, qPrintable(Shown(run)));
}

// The account functions as the version before the escaped names made them (the role names joined
// unescaped, every role made LOGIN, no account rules, no leftovers), without the books' triggers.
const QString kOlderFunctions =
    uR"SQL(
CREATE OR REPLACE FUNCTION library_group(administrators boolean) RETURNS text LANGUAGE sql STABLE STRICT
  SET search_path = pg_catalog, pg_temp
  AS $f$SELECT public.library_role_name(current_database()
            || CASE WHEN administrators THEN '/administrators' ELSE '/operators' END)$f$;
CREATE OR REPLACE FUNCTION library_operator_role(account text) RETURNS text LANGUAGE sql STABLE STRICT
  SET search_path = pg_catalog, pg_temp
  AS $f$SELECT public.library_role_name(current_database() || ':' || lower(account COLLATE "C"))$f$;
CREATE OR REPLACE FUNCTION library_catalogue_group() RETURNS text LANGUAGE sql STABLE
  SET search_path = pg_catalog, pg_temp
  AS $f$SELECT public.library_role_name(current_database() || '/catalogue')$f$;
CREATE OR REPLACE FUNCTION library_make_role(account text, verifier text, administrator boolean) RETURNS void
  LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  role text := public.library_operator_role(account);
BEGIN
  EXECUTE format('CREATE ROLE %I LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS'
                 ' INHERIT PASSWORD %L IN ROLE %I', role, verifier, public.library_group(administrator));
END $f$;
CREATE OR REPLACE FUNCTION library_add_operator(account text, verifier text, grade text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  PERFORM public.library_make_role(account, verifier, grade = '0');
  INSERT INTO public.admin ("UserID", "Password", "Class") VALUES (account, '$argon2id$held-by-the-server', grade);
END $f$;
CREATE OR REPLACE FUNCTION library_set_operator_password(account text, verifier text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  EXECUTE format('ALTER ROLE %I PASSWORD %L', public.library_operator_role(account), verifier);
END $f$;
CREATE OR REPLACE FUNCTION library_drop_operator(account text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  DELETE FROM public.admin WHERE public.nocase("UserID") = public.nocase(account);
  EXECUTE format('DROP ROLE %I', public.library_operator_role(account));
END $f$;
DROP FUNCTION library_drop_leftovers, library_is_leftover, library_role;
DROP TABLE library_journal;
DROP FUNCTION library_note, library_check_balance CASCADE;
)SQL"_s;

// The library on `service` put back into the older form: its groups' and the accounts' roles
// renamed to the unescaped names, the older functions, no triggers.
TestServer::Result PutInTheOlderForm(const QString &service, const QStringList &accounts) {
    const QString database = TestServer::ServiceSetting(service, u"dbname"_s);
    QString sql;
    const auto rename = [&sql](const QString &from, const QString &to) {
        if (from != to)
            sql += u"ALTER ROLE \"%1\" RENAME TO \"%2\";\n"_s.arg(from, to);
    };
    for (const QString &group : {u"operators"_s, u"administrators"_s, u"catalogue"_s})
        rename(ServerAccounts::LibraryGroup(database, group),
               ServerAccounts::FitRoleName(database + u'/' + group));
    for (const QString &account : accounts)
        rename(ServerAccounts::OperatorRole(database, account),
               ServerAccounts::FitRoleName(database + u':' + account.toLower()));
    return TestServer::Psql(service, sql + kOlderFunctions);
}

// A throw-away server of its own for the pg_hba.conf lines (scripts/pg-server with TLS on
// loopback), so that its reloads reach no other test; stopped when the tests end.
class HbaServer {
  public:
    static HbaServer &Get() {
        if (!Instance())
            Instance().reset(new HbaServer);
        return *Instance();
    }
    static void Stop() { Instance().reset(); }
    bool started() const { return failure.isEmpty(); }
    // psql as the owner, on the server's socket.
    TestServer::Result owner(const QString &sql) const {
        return TestServer::PsqlOn(u"host=%1 port=%2 user=postgres dbname=postgres"_s.arg(socket_).arg(port_),
                                  sql);
    }
    // psql as a role with the password "pw", as a desk comes: over TCP with TLS.
    TestServer::Result as(const QString &role, const QString &database, const QString &sql) const {
        return TestServer::PsqlOn(
            u"host=127.0.0.1 port=%1 sslmode=require user=%2 dbname=%3"_s.arg(port_).arg(
                TestServer::ConnectionValue(role), TestServer::ConnectionValue(database)),
            sql, u"pw"_s);
    }
    // pg_hba.conf is the owner's own line and `lines`, and the server reads it again.
    bool reload(const QByteArray &lines) const {
        WriteFileBytes(socket_ + u"/data/pg_hba.conf"_s, "local all postgres trust\n" + lines + '\n');
        return owner(u"SELECT pg_reload_conf();"_s).out == u"t"_s;
    }
    ~HbaServer() {
        if (!socket_.isEmpty())
            QProcess::execute(QStringLiteral(PG_SERVER_SCRIPT), {u"stop"_s, socket_});
    }
    QString failure;

  private:
    HbaServer() {
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0711);
        for (int attempt = 0; attempt < 5 && socket_.isEmpty(); ++attempt) {
            port_ = 20000 + (QCoreApplication::applicationPid() * 7 + attempt * 131) % 30000;
            const QString socket = dir_.filePath(u"s%1"_s.arg(attempt));
            QProcess start;
            start.start(QStringLiteral(PG_SERVER_SCRIPT),
                        {u"start"_s, socket, u"--tls"_s, QString::number(port_)});
            start.waitForFinished(120000);
            if (start.exitStatus() == QProcess::NormalExit && start.exitCode() == 0)
                socket_ = socket;
            else
                failure = QString::fromUtf8(start.readAllStandardError());
        }
        if (socket_.isEmpty())
            return;
        failure.clear();
        // The lines initdb wrote admit everyone on loopback: none from here on, until a row's.
        reload({});
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (!TestServer::PsqlOn(
                     u"host=127.0.0.1 port=%1 sslmode=require user=postgres dbname=postgres"_s.arg(port_),
                     u"SELECT 1;"_s)
                     .ok)
                return;
            QTest::qWait(100);
        }
        failure = u"the test server's pg_hba.conf was not read again"_s;
    }
    static std::unique_ptr<HbaServer> &Instance() {
        static std::unique_ptr<HbaServer> server;
        return server;
    }
    QTemporaryDir dir_{u"/tmp/hba-XXXXXX"_s};
    QString socket_;
    int port_ = 0;
};
}  // namespace

class tst_server_admin : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() {
        if (!ServerStoreAvailable() || !TestServer::Available())
            QSKIP("no test server (scripts/test starts one)");
    }
    void cleanupTestCase() { HbaServer::Stop(); }

    void createWritesAWholeLibraryAndItsRoles() {
        const QString service = TestServer::NewDatabase();
        const AdminRun run = Admin({u"create"_s, u"--demo"_s, u"--server"_s, service}, "  Srv-2024 \n");
        QVERIFY2(run.exitCode == 0, qPrintable(Shown(run)));
        QVERIFY(!run.out.contains(u"Srv-2024"_s));
        // The pg_hba.conf line for the library's two groups, and no shared role.
        QVERIFY2(run.out.contains(u"hostssl \"%1\" +\"%1/operators\",+\"%1/administrators\""_s.arg(service)),
                 qPrintable(run.out));
        QVERIFY(!run.out.contains(u"library_desks"_s));
        const QRegularExpressionMatch staff =
            QRegularExpression(u"^staff / (\\S+)$"_s, QRegularExpression::MultilineOption).match(run.out);
        QVERIFY2(staff.hasMatch(), qPrintable(run.out));

        const ConnectionPtr conn = OpenServerLibrary(service);
        Recordset admin =
            OpenRecords(conn, u"select * from admin where \"UserID\" = ?"_s, {u"administrator"_s});
        QCOMPARE(admin.RecordCount(), 1);
        QCOMPARE(admin.Field(u"Class"_s).toText(), u"0"_s);
        // The server checks the passwords (the given one trimmed); the rows hold no secret.
        QCOMPARE(admin.Field(u"Password"_s).toText(), ServerAccounts::NoSecret);
        QVERIFY(LogsIn(service, u"administrator"_s, u"Srv-2024"_s));
        QVERIFY(!LogsIn(service, u"administrator"_s, u"  Srv-2024 "_s));
        QVERIFY(LogsIn(service, u"staff"_s, staff.captured(1)));
        QVERIFY(!LogsIn(service, u"staff"_s, u"Srv-2024"_s));
        QCOMPARE(Execute(conn, u"SELECT studentbooks FROM rule"_s).Field(0).toInteger(), 5);
        QVERIFY(Count(conn, Schema::Table::Book) >= 20);
        QVERIFY(Count(conn, Schema::Table::Loan) > 0);

        const AdminRun check = Admin({u"check"_s, u"--server"_s, service});
        QVERIFY2(check.exitCode == 0, qPrintable(Shown(check)));
        QVERIFY(check.out.contains(service));

        // A second create finds the database in use and leaves it as it was.
        const qint64 books = Count(conn, Schema::Table::Book);
        const AdminRun again = Admin({u"create"_s, u"--server"_s, service}, "other\n");
        QCOMPARE(again.exitCode, 1);
        QVERIFY2(again.err.contains(u"不是空的"_s), qPrintable(again.err));
        QCOMPARE(Count(OpenServerLibrary(service), Schema::Table::Book), books);
        QVERIFY(LogsIn(service, u"administrator"_s, u"Srv-2024"_s));
        QVERIFY(!LogsIn(service, u"administrator"_s, u"other"_s));
    }

    // The printed pg_hba.conf line, written into a real server's file and reloaded, parses into the
    // library's database and its two groups whatever the name holds, and admits their members there
    // alone.
    void hbaLineHoldsEveryName_data() {
        QTest::addColumn<QString>("database");
        QTest::newRow("blank") << u"sp ace"_s;
        QTest::newRow("hash") << u"h#sh"_s;
        QTest::newRow("comma") << u"c,d"_s;
        QTest::newRow("a keyword") << u"all"_s;
        QTest::newRow("plus") << u"+x"_s;
        QTest::newRow("colon and slash") << u"a:b/c"_s;
        QTest::newRow("Chinese") << u"图书馆"_s;
        // Its groups' names are hashed: "#" and hex.
        QTest::newRow("60 bytes") << QString(20, QChar(0x56FE));
    }
    void hbaLineHoldsEveryName() {
        QFETCH(QString, database);
        HbaServer &server = HbaServer::Get();
        QVERIFY2(server.started(), qPrintable(server.failure));
        const QString operators = ServerAccounts::OperatorsGroup(database);
        const QString administrators = ServerAccounts::AdministratorsGroup(database);
        const QString member = ServerAccounts::OperatorRole(database, u"li:ming"_s);
        const QString administrator = ServerAccounts::OperatorRole(database, u"administrator"_s);
        const QString stranger = u"stranger %1"_s.arg(QString::fromUtf8(QTest::currentDataTag()));
        const TestServer::Result made = server.owner(
            uR"SQL(
CREATE DATABASE %1;
CREATE ROLE %2 NOLOGIN;
CREATE ROLE %3 NOLOGIN IN ROLE %2;
CREATE ROLE %4 LOGIN PASSWORD 'pw' IN ROLE %2;
CREATE ROLE %5 LOGIN PASSWORD 'pw' IN ROLE %3;
CREATE ROLE %6 LOGIN PASSWORD 'pw';
)SQL"_s.arg(QuotedName(database), QuotedName(operators), QuotedName(administrators), QuotedName(member),
            QuotedName(administrator), QuotedName(stranger)));
        QVERIFY2(made.ok, qPrintable(made.err));

        // The printed line as it is, but for the school's network: the test server's is loopback.
        QString line = DesksAccessText(database).section(u'\n', -1);
        QVERIFY2(line.startsWith(u"hostssl "_s) && line.contains(u" 10.0.0.0/8 "_s), qPrintable(line));
        line.replace(u" 10.0.0.0/8 "_s, u" 127.0.0.1/32 "_s);
        QVERIFY(server.reload(line.toUtf8()));
        const TestServer::Result rule = server.owner(
            u"SELECT database[1] || '|' || array_length(database, 1) || '|' || user_name[1] || '|' ||"
            " user_name[2] || '|' || array_length(user_name, 1) || '|' || coalesce(error, '')"
            " FROM pg_hba_file_rules ORDER BY line_number DESC LIMIT 1;"_s);
        QVERIFY2(rule.ok, qPrintable(rule.err));
        QCOMPARE(rule.out,
                 QStringList({database, u"1"_s, u'+' + operators, u'+' + administrators, u"2"_s, QString()})
                     .join(u'|'));
        // Admitted: a member of either group, to the library's database; the new rules are in force
        // once the member gets in (no earlier line named this database).
        TestServer::Result in;
        for (int attempt = 0; attempt < 50 && !in.ok; ++attempt) {
            if (attempt > 0)
                QTest::qWait(100);
            in = server.as(member, database, u"SELECT current_database();"_s);
        }
        QVERIFY2(in.ok, qPrintable(in.err + u'\n' + line));
        QCOMPARE(in.out, database);
        const TestServer::Result admin = server.as(administrator, database, u"SELECT current_user;"_s);
        QVERIFY2(admin.ok, qPrintable(admin.err));
        QCOMPARE(admin.out, administrator);
        // Refused: a role in neither group, and a member to another database.
        const TestServer::Result outsider = server.as(stranger, database, u"SELECT 1;"_s);
        QVERIFY(!outsider.ok);
        QVERIFY2(outsider.err.contains(u"no pg_hba.conf entry"_s), qPrintable(outsider.err));
        const TestServer::Result elsewhere = server.as(member, u"postgres"_s, u"SELECT 1;"_s);
        QVERIFY(!elsewhere.ok);
        QVERIFY2(elsewhere.err.contains(u"no pg_hba.conf entry"_s), qPrintable(elsewhere.err));
    }

    // A name pg_hba.conf cannot hold is refused before anything is made.
    void createRefusesANamePgHbaCannotHold() {
        const QString database = u"a\"b%1"_s.arg(QCoreApplication::applicationPid());
        const QString service = TestServer::NewDatabase(database);
        const AdminRun run = Admin({u"create"_s, u"--server"_s, service}, "pass\n");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(
                     u"数据库名 %1 含有双引号或控制字符，服务器的 pg_hba.conf 无法写下它"_s.arg(database)),
                 qPrintable(Shown(run)));
        QCOMPARE(TablesOn(service), QString());
        QCOMPARE(
            TestServer::Psql(
                service, u"SELECT count(*) FROM pg_roles WHERE starts_with(rolname, '%1');"_s.arg(database))
                .out,
            u"0"_s);
    }

    void createIntoADatabaseHoldingAnyTableWritesNothing() {
        const QString service = TestServer::NewDatabase();
        QVERIFY(TestServer::Psql(service, u"CREATE TABLE notes (x int);"_s).ok);
        const AdminRun run = Admin({u"create"_s, u"--server"_s, service}, "pass\n");
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(TablesOn(service), u"notes"_s);
    }

    // What each grade's role may do, tried with psql as the role itself: an operator's windows
    // need no more than they get, and nothing an administrator's windows do.
    void eachGradeMayDoItsWorkAndNoMore_data() {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("allowed");
        const QString staff = u"staff"_s;
        const QString admin = u"administrator"_s;
        const QStringList refusedToAll = {
            u"CREATE TABLE extra (x int);"_s,
            u"ALTER TABLE book ADD COLUMN x int;"_s,
            u"DROP TABLE lendbook;"_s,
            u"TRUNCATE book;"_s,
            u"DELETE FROM library_meta;"_s,
            u"UPDATE admin SET \"Password\" = 'owned';"_s,
            u"UPDATE admin SET \"Class\" = '0';"_s,
            u"SELECT \"Password\" FROM admin;"_s,
            u"INSERT INTO admin (\"UserID\", \"Password\", \"Class\") VALUES ('x', 'x', '0');"_s,
            u"DELETE FROM admin;"_s,
            u"UPDATE book SET 书名 = 'x';"_s,
            u"UPDATE reader SET 班级 = 'x';"_s,
            u"CREATE ROLE intruder LOGIN;"_s,
            u"SELECT library_set_operator_password('x', 'SCRAM-SHA-256$4096:YQ==$YQ==:YQ==');"_s};
        for (const QString &sql : refusedToAll) {
            QTest::addRow("operator: %s", qPrintable(sql)) << staff << sql << false;
            QTest::addRow("administrator: %s", qPrintable(sql)) << admin << sql << false;
        }
        const QStringList operatorWork = {
            u"SELECT count(*) FROM book;"_s,
            u"SELECT \"UserID\", \"Class\" FROM admin;"_s,
            u"SELECT * FROM rule;"_s,
            u"INSERT INTO reader (借书证号, 姓名) VALUES ('G1', '读者');"_s,
            u"INSERT INTO book (图书编号, 书名) VALUES ('G1', '书');"_s,
            u"INSERT INTO lendbook (图书编号, 借书者) VALUES ('G1', 'G1');"_s,
            u"UPDATE book SET 状况 = '借出', 被借阅时间 = now() WHERE 图书编号 = 'G1';"_s,
            u"UPDATE reader SET 借书数 = 1 WHERE 借书证号 = 'G1';"_s,
            u"DELETE FROM lendbook WHERE 图书编号 = 'G1';"_s};
        for (const QString &sql : operatorWork) {
            QTest::addRow("operator: %s", qPrintable(sql)) << staff << sql << true;
            QTest::addRow("administrator: %s", qPrintable(sql)) << admin << sql << true;
        }
        const QStringList administratorWork = {
            u"DELETE FROM book WHERE 图书编号 = 'G1';"_s, u"DELETE FROM reader WHERE 借书证号 = 'G1';"_s,
            u"UPDATE rule SET studentdays = 20;"_s, u"SELECT library_add_operator('新人', NULL, '1');"_s,
            u"SELECT library_drop_operator('staff');"_s};
        for (const QString &sql : administratorWork) {
            QTest::addRow("operator: %s", qPrintable(sql)) << staff << sql << false;
            QTest::addRow("administrator: %s", qPrintable(sql)) << admin << sql << true;
        }
    }
    void eachGradeMayDoItsWorkAndNoMore() {
        QFETCH(QString, account);
        QFETCH(QString, sql);
        QFETCH(bool, allowed);
        static QString service;
        static QString staffPassword;
        if (service.isEmpty()) {
            service = TestServer::NewDatabase();
            const AdminRun run = Admin({u"create"_s, u"--demo"_s, u"--server"_s, service}, "pass\n");
            QVERIFY2(run.exitCode == 0, qPrintable(Shown(run)));
            staffPassword = QRegularExpression(u"^staff / (\\S+)$"_s, QRegularExpression::MultilineOption)
                                .match(run.out)
                                .captured(1);
            QVERIFY(TestServer::Psql(service, u"CREATE TABLE witness AS SELECT * FROM admin;"_s).ok);
        }
        const QString password = account == u"staff"_s ? staffPassword : u"pass"_s;
        // Each statement in a transaction that is rolled back: the next row finds the library as made.
        const TestServer::Result r =
            AsAccount(service, account, password, u"BEGIN;\n"_s + sql + u"\nROLLBACK;\n"_s);
        QVERIFY2(r.ok == allowed, qPrintable(sql + u" → "_s + r.err));
        if (!allowed)
            QVERIFY2(r.err.contains(u"permission denied"_s) || r.err.contains(u"must be owner"_s) ||
                         r.err.contains(u"no operator of this library"_s),
                     qPrintable(r.err));
        QCOMPARE(TestServer::Psql(service,
                                  u"SELECT count(*) FROM ((SELECT * FROM admin EXCEPT SELECT * FROM witness)"
                                  " UNION ALL (SELECT * FROM witness EXCEPT SELECT * FROM admin)) d;"_s)
                     .out,
                 u"0"_s);
        QVERIFY(LogsIn(service, u"staff"_s, staffPassword));
    }

    // Roles belong to the whole server: each library's carry its own names, and one library's
    // administrator reaches nothing of the other's.
    void twoLibrariesOnOneServerKeepTheirAccountsApart() {
        const QString first = TestServer::NewDatabase();
        const QString second = TestServer::NewDatabase();
        QCOMPARE(Admin({u"create"_s, u"--server"_s, first}, "first-pw\n").exitCode, 0);
        QCOMPARE(Admin({u"create"_s, u"--server"_s, second}, "second-pw\n").exitCode, 0);
        QVERIFY(LogsIn(first, u"administrator"_s, u"first-pw"_s));
        QVERIFY(LogsIn(second, u"administrator"_s, u"second-pw"_s));
        QVERIFY(!LogsIn(second, u"administrator"_s, u"first-pw"_s));
        // The first library's administrator, in its own database, as far as the functions go.
        const QString verifier = u"SCRAM-SHA-256$4096:c2FsdA==$c3RvcmVk:c2VydmVy"_s;
        const TestServer::Result dropped = AsAccount(first, u"administrator"_s, u"first-pw"_s,
                                                     u"SELECT library_add_operator('clerk', NULL, '1');"
                                                     " SELECT library_drop_operator('clerk');"_s);
        QVERIFY2(dropped.ok, qPrintable(dropped.err));
        QVERIFY(!AsAccount(second, u"administrator"_s, u"first-pw"_s, u"SELECT 1;"_s).ok);
        const TestServer::Result other = AsAccount(
            first, u"administrator"_s, u"first-pw"_s,
            u"SELECT library_set_operator_password('%1:administrator', '%2');"_s.arg(second, verifier));
        QVERIFY(!other.ok);
        QVERIFY(LogsIn(second, u"administrator"_s, u"second-pw"_s));
        // The database itself is closed to every role but the library's.
        QVERIFY(TestServer::Psql(first, u"CREATE ROLE outsider LOGIN PASSWORD 'x';"_s).ok);
        QVERIFY(!AsAccountRole(first, u"outsider"_s, u"x"_s));
        QVERIFY(TestServer::Psql(first, u"DROP ROLE outsider;"_s).ok);
    }

    // The accounts window's rules hold in the server's functions too: an administrator's role
    // calling them directly gets the window's own refusal, and nothing changes.
    void accountRulesHoldInsideTheServersFunctions_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("apostrophe") << u"SELECT library_add_operator('o''neil', NULL, '1');"_s
                                    << u"操作员姓名之中有特殊字符<'>,请删除。"_s;
        QTest::newRow("blanks around") << u"SELECT library_add_operator(' li ', NULL, '1');"_s
                                       << u"操作员姓名不能为空，前后也不能有空格。"_s;
        QTest::newRow("empty") << u"SELECT library_add_operator('', NULL, '1');"_s
                               << u"操作员姓名不能为空，前后也不能有空格。"_s;
        QTest::newRow("grade 2") << u"SELECT library_add_operator('li', NULL, '2');"_s << u"请给定权限"_s;
        QTest::newRow("protected account")
            << u"SELECT library_drop_operator('administrator');"_s << u"管理员不能被删除"_s;
    }
    void accountRulesHoldInsideTheServersFunctions() {
        QFETCH(QString, sql);
        QFETCH(QString, refusal);
        static QString service;
        if (service.isEmpty()) {
            service = TestServer::NewDatabase();
            QCOMPARE(Admin({u"create"_s, u"--demo"_s, u"--server"_s, service}, "admin-pw\n").exitCode, 0);
        }
        const QString accounts =
            u"SELECT string_agg(\"UserID\" || ':' || \"Class\", ',' ORDER BY rowid) FROM admin;"_s;
        const QString roles = u"SELECT count(*) FROM pg_roles WHERE library_is_operator(rolname);"_s;
        const QString accountsBefore = TestServer::Psql(service, accounts).out;
        const QString rolesBefore = TestServer::Psql(service, roles).out;
        const TestServer::Result run = AsAccount(service, u"administrator"_s, u"admin-pw"_s, sql);
        QVERIFY(!run.ok);
        QVERIFY2(run.err.contains(u"ERROR:  "_s + refusal), qPrintable(run.err));
        QCOMPARE(TestServer::Psql(service, accounts).out, accountsBefore);
        QCOMPARE(TestServer::Psql(service, roles).out, rolesBefore);
        QVERIFY(LogsIn(service, u"administrator"_s, u"admin-pw"_s));
    }

    // A deleted account's role out of every group admits no login anywhere, and is dropped as a
    // leftover of this library only: roles of other libraries or none, of an existing account, with
    // a power, a right or a login of their own are kept.
    void leftoversOfThisLibraryAloneAreDropped() {
        const QString service = TestServer::NewDatabase();
        QCOMPARE(Admin({u"create"_s, u"--server"_s, service}, "admin-pw\n").exitCode, 0);
        const QString operators = ServerAccounts::OperatorsGroup(service);
        const QString clerk = ServerAccounts::OperatorRole(service, u"clerk"_s);
        QVERIFY(AsAccount(service, u"administrator"_s, u"admin-pw"_s,
                          u"SELECT library_add_operator('clerk', NULL, '1');"_s)
                    .ok);
        QCOMPARE(Admin({u"password"_s, u"--server"_s, service, u"clerk"_s}, "clerk-pw\nclerk-pw\n").exitCode,
                 0);
        QVERIFY(TestServer::Psql(service, u"REVOKE \"%1\" FROM \"%2\";"_s.arg(operators, clerk)).ok);
        const QString base = qEnvironmentVariable("LIBRARY_TEST_PGSERVICE");
        // Out of its group the role still logs in where PUBLIC may connect, until its account goes.
        QVERIFY(AsAccountRole(base, clerk, u"clerk-pw"_s));
        const TestServer::Result dropped = AsAccount(service, u"administrator"_s, u"admin-pw"_s,
                                                     u"SELECT library_drop_operator('clerk');"_s);
        QVERIFY2(dropped.ok, qPrintable(dropped.err));
        QVERIFY(!AsAccountRole(base, clerk, u"clerk-pw"_s));
        QCOMPARE(
            TestServer::Psql(service, u"SELECT count(*) FROM pg_roles WHERE rolname = '%1';"_s.arg(clerk))
                .out,
            u"0"_s);

        const QString mine = ServerAccounts::OperatorRole(service, QString());
        const QString other = u"other%1"_s.arg(service);
        QVERIFY(TestServer::Psql(service,
                                 uR"SQL(
CREATE ROLE "%1gone" NOLOGIN;
CREATE ROLE "%1x:y" NOLOGIN;
CREATE ROLE "%1named" NOLOGIN;
INSERT INTO admin ("UserID", "Password", "Class") VALUES ('named', 'x', '1');
CREATE ROLE "%1held" NOLOGIN;
GRANT SELECT ON book TO "%1held";
CREATE ROLE "%1powered" NOLOGIN CREATEDB;
CREATE ROLE "%1logs" LOGIN;
CREATE ROLE "%1holder" NOLOGIN;
CREATE ROLE "%1member" NOLOGIN IN ROLE "%1holder";
CREATE ROLE "%2:gone" NOLOGIN;
)SQL"_s.arg(mine, other))
                    .ok);
        Admin({u"check"_s, u"--server"_s, service});
        const QString left =
            TestServer::Psql(
                service,
                u"SELECT string_agg(rolname, ',' ORDER BY rolname) FROM pg_roles"
                " WHERE starts_with(rolname, '%1') OR starts_with(rolname, '%2');"_s.arg(mine, other))
                .out;
        QStringList kept{mine + u"administrator"_s, mine + u"held"_s, mine + u"holder"_s,
                         mine + u"member"_s,        mine + u"logs"_s, mine + u"named"_s,
                         mine + u"powered"_s,       mine + u"x:y"_s,  other + u":gone"_s};
        kept.sort();
        QCOMPARE(left, kept.join(u','));
        QVERIFY(
            TestServer::Psql(service,
                             u"REVOKE SELECT ON book FROM \"%1held\";"
                             " DROP ROLE \"%1held\", \"%1powered\", \"%1logs\", \"%1member\", \"%1holder\","
                             " \"%1x:y\", \"%1named\", \"%2:gone\";"_s.arg(mine, other))
                .ok);
    }

    // An ordinary operator's role with psql and its own password cannot unbalance the books: the
    // server refuses such a transaction at its commit and stores nothing of it; a balanced one, as
    // the program lends, is stored; the owner's own rows are not held.
    void theServerKeepsTheBooksBalanced_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("refusal");  // empty: stored
        QTest::newRow("every loan deleted")
            << u"DELETE FROM lendbook;"_s << u"的借书数与这一次借出、归还的书不符"_s;
        QTest::newRow("every book in")
            << u"UPDATE book SET 状况 = '在馆';"_s << u"的状况与这一次借出、归还的书不符"_s;
        QTest::newRow("every count 0")
            << u"UPDATE reader SET 借书数 = 0;"_s << u"的借书数与这一次借出、归还的书不符"_s;
        QTest::newRow("a loan without its count")
            << u"BEGIN; INSERT INTO lendbook (图书编号, 借书者) VALUES ('T-FREE', 'T-R');"
               " UPDATE book SET 状况 = '借出' WHERE 图书编号 = 'T-FREE'; COMMIT;"_s
            << u"读者 t-r 的借书数与这一次借出、归还的书不符"_s;
        QTest::newRow("a loan of nobody")
            << u"BEGIN; INSERT INTO lendbook (图书编号, 借书者) VALUES ('T-FREE', 'NOBODY');"
               " UPDATE book SET 状况 = '借出' WHERE 图书编号 = 'T-FREE'; COMMIT;"_s
            << u"借书记录（nobody / t-free）的读者或图书不存在"_s;
        QTest::newRow("a book lent twice")
            << u"BEGIN; INSERT INTO lendbook (图书编号, 借书者) VALUES ('T-OUT', 'T-R');"
               " UPDATE reader SET 借书数 = 借书数 + 1 WHERE 借书证号 = 'T-R'; COMMIT;"_s
            << u"图书 t-out 的状况与这一次借出、归还的书不符"_s;
        QTest::newRow("a balanced lend")
            << u"BEGIN; INSERT INTO lendbook (图书编号, 借书者) VALUES ('T-FREE', 'T-R');"
               " UPDATE reader SET 借书数 = 借书数 + 1 WHERE 借书证号 = 'T-R';"
               " UPDATE book SET 状况 = '借出' WHERE 图书编号 = 'T-FREE'; COMMIT;"_s
            << QString();
    }
    void theServerKeepsTheBooksBalanced() {
        QFETCH(QString, sql);
        QFETCH(QString, refusal);
        const QString service = TestServer::NewDatabase();
        const AdminRun made = Admin({u"create"_s, u"--demo"_s, u"--server"_s, service}, "admin-pw\n");
        QVERIFY2(made.exitCode == 0, qPrintable(Shown(made)));
        const QString staff = QRegularExpression(u"^staff / (\\S+)$"_s, QRegularExpression::MultilineOption)
                                  .match(made.out)
                                  .captured(1);
        // The owner's rows, out of balance on purpose: a book 借出 without a loan.
        QVERIFY(TestServer::Psql(
                    service,
                    u"INSERT INTO book (图书编号, 状况) VALUES ('T-FREE', '在馆'), ('T-OUT', '借出');"
                    " INSERT INTO reader (借书证号, 借书数) VALUES ('T-R', 0);"_s)
                    .ok);
        const QString books =
            u"SELECT (SELECT count(*) FROM lendbook) || '|' || (SELECT sum(借书数) FROM reader) || '|' ||"
            " (SELECT string_agg(状况, ',' ORDER BY rowid) FROM book);"_s;
        const QString before = TestServer::Psql(service, books).out;
        const TestServer::Result run = AsAccount(service, u"staff"_s, staff, sql);
        if (refusal.isEmpty()) {
            QVERIFY2(run.ok, qPrintable(run.err));
            QCOMPARE(TestServer::Psql(service,
                                      u"SELECT 借书数 FROM reader WHERE 借书证号 = 'T-R';"
                                      " SELECT 状况 FROM book WHERE 图书编号 = 'T-FREE';"
                                      " SELECT count(*) FROM lendbook WHERE 图书编号 = 'T-FREE';"_s)
                         .out,
                     u"1\n借出\n1"_s);
        } else {
            QVERIFY(!run.ok);
            QVERIFY2(run.err.contains(refusal), qPrintable(run.err));
            QCOMPARE(TestServer::Psql(service, books).out, before);
        }
        // The journal holds nothing after the commit, whichever way it went.
        QCOMPARE(TestServer::Psql(service, u"SELECT count(*) FROM library_journal;"_s).out, u"0"_s);
    }

    // check --server trusts what is there, not names: each change below is named as a problem.
    void checkTrustsWhatIsThereNotNames_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("named");
        QTest::newRow("a group that logs in")
            << u"ALTER ROLE \"%1/operators\" LOGIN;"_s
            << u"角色 %1/operators 带着这个图书馆的组名，却能登录或有额外的权力"_s;
        QTest::newRow("administrators outside operators")
            << u"REVOKE \"%1/operators\" FROM \"%1/administrators\";"_s
            << u"组 %1/administrators 不是组 %1/operators 的成员。"_s;
        QTest::newRow("a grant too many") << u"GRANT DELETE ON book TO \"%1/operators\";"_s
                                          << u"组 %1/operators 的权限超出了操作员的工作"_s;
        QTest::newRow("operators manage the accounts")
            << u"GRANT EXECUTE ON FUNCTION library_add_operator(text, text, text) TO \"%1/operators\";"_s
            << u"组 %1/operators 的权限超出了操作员的工作"_s;
        QTest::newRow("PUBLIC runs an owner's function")
            << u"GRANT EXECUTE ON FUNCTION library_drop_leftovers() TO PUBLIC;"_s
            << u"函数 library_drop_leftovers 以图书馆主人的权限运行，却有这个图书馆的组以外的角色（或 PUBLIC）能运行它。"_s;
        QTest::newRow("PUBLIC reads")
            << u"GRANT SELECT ON reader TO PUBLIC;"_s << u"所有角色（PUBLIC）都对图书馆的表有权限。"_s;
        QTest::newRow("a function's search_path")
            << u"ALTER FUNCTION library_add_operator(text, text, text) RESET search_path;"_s
            << u"函数 library_add_operator 不是这个图书馆的"_s;
        QTest::newRow("a function's body")
            << u"CREATE OR REPLACE FUNCTION library_drop_operator(account text) RETURNS void LANGUAGE sql"
               " SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$DELETE FROM public.admin$f$;"_s
            << u"函数 library_drop_operator 不是这一版的（缺少或内容不同）。请运行 library-admin upgrade"_s;
        QTest::newRow("a function run as its caller")
            << u"ALTER FUNCTION library_check_balance() SECURITY INVOKER;"_s
            << u"函数 library_check_balance 不是这一版的"_s;
        QTest::newRow("a trigger switched off")
            << u"ALTER TABLE lendbook DISABLE TRIGGER library_balance;"_s
            << u"记账的触发器 lendbook.library_balance 缺少或被关掉了。"_s;
    }
    void checkTrustsWhatIsThereNotNames() {
        QFETCH(QString, change);
        QFETCH(QString, named);
        const QString service = TestServer::NewDatabase();
        QCOMPARE(Admin({u"create"_s, u"--server"_s, service}, "admin-pw\n").exitCode, 0);
        QCOMPARE(Admin({u"check"_s, u"--server"_s, service}).exitCode, 0);
        const TestServer::Result changed =
            TestServer::Psql(service, QString(change).replace(u"%1"_s, service));
        QVERIFY2(changed.ok, qPrintable(changed.err));
        const AdminRun check = Admin({u"check"_s, u"--server"_s, service});
        QCOMPARE(check.exitCode, 1);
        QVERIFY2(check.out.contains(QString(named).replace(u"%1"_s, service)), qPrintable(Shown(check)));
    }

    // A library of the version whose desks shared one role: check tells of it, upgrade mends it.
    void upgradeBringsOverALibraryOfTheSharedRole() {
        const QString service = TestServer::NewDatabase();
        QCOMPARE(Admin({u"create"_s, u"--demo"_s, u"--server"_s, service}, "pass\n").exitCode, 0);
        // As that version left it: no groups, the rows' hashes, the shared role with every right.
        const QString hash = HashPassword(u"old-pass"_s);
        const TestServer::Result old = TestServer::Psql(service,
                                                        uR"SQL(
DO $d$ DECLARE r record; BEGIN
  FOR r IN SELECT rolname FROM pg_roles WHERE starts_with(rolname, current_database() || ':')
            OR starts_with(rolname, current_database() || '/') ORDER BY rolname DESC LOOP
    EXECUTE format('DROP OWNED BY %I', r.rolname); EXECUTE format('DROP ROLE %I', r.rolname);
  END LOOP;
END $d$;
DROP TABLE library_journal;
DROP FUNCTION library_note, library_check_balance CASCADE;
DROP FUNCTION library_add_operator, library_set_operator_password, library_drop_operator, library_make_role,
  library_check_verifier, library_is_operator, library_operator_role, library_group, library_role, library_role_name,
  library_drop_leftovers, library_is_leftover;
UPDATE admin SET "Password" = '%1';
DO $d$ BEGIN CREATE ROLE library_desks LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $d$;
GRANT SELECT, INSERT, UPDATE, DELETE ON book, reader, lendbook, admin, rule TO library_desks;
)SQL"_s.arg(hash));
        QVERIFY2(old.ok, qPrintable(old.err));
        const AdminRun before = Admin({u"check"_s, u"--server"_s, service});
        QCOMPARE(before.exitCode, 1);
        QVERIFY2(before.out.contains(u"library_desks"_s) && before.out.contains(u"upgrade --server"_s),
                 qPrintable(before.out));

        const AdminRun upgrade = Admin({u"upgrade"_s, u"--server"_s, service});
        QVERIFY2(upgrade.exitCode == 0, qPrintable(Shown(upgrade)));
        QVERIFY2(upgrade.out.contains(u"\n  staff\n"_s), qPrintable(upgrade.out));
        const AdminRun after = Admin({u"check"_s, u"--server"_s, service});
        QVERIFY2(after.exitCode == 0, qPrintable(Shown(after)));
        QVERIFY(!TestServer::Psql(service, u"SET ROLE library_desks; SELECT count(*) FROM admin;"_s).ok);
        QVERIFY(!LogsIn(service, u"administrator"_s, u"old-pass"_s));
        QCOMPARE(Admin({u"password"_s, u"--server"_s, service, u"administrator"_s}, "p2\np2\n").exitCode, 0);
        QVERIFY(LogsIn(service, u"administrator"_s, u"p2"_s));

        // Once upgraded there is nothing to do: a second upgrade says so, changes nothing, exits 0.
        const QString roles =
            u"SELECT string_agg(rolname || ':' || rolcanlogin, ',' ORDER BY rolname) FROM pg_roles"
            " WHERE starts_with(rolname, current_database());"_s;
        const QString rolesBefore = TestServer::Psql(service, roles).out;
        const AdminRun again = Admin({u"upgrade"_s, u"--server"_s, service});
        QVERIFY2(again.exitCode == 0, qPrintable(Shown(again)));
        QCOMPARE(again.out.trimmed(),
                 u"服务 %1 的图书馆已经是每位操作员用自己的服务器帐号登录，没有共用角色 "
                 "library_desks，不需要升级，什么也没有改。"_s.arg(service));
        QCOMPARE(TestServer::Psql(service, roles).out, rolesBefore);
    }

    // A school's library made by the version before: groups, roles and functions in the older
    // form, no triggers, a role without a password that may log in. upgrade brings it to this
    // version, the operators keep their passwords, and a second upgrade changes nothing.
    // A database name with the separators has its groups renamed too, and a new pg_hba.conf line.
    void upgradeBringsALibraryWithItsGroupsToThisVersion_data() {
        QTest::addColumn<QString>("database");
        QTest::newRow("a plain name") << u"oldlib%1"_s.arg(QCoreApplication::applicationPid());
        QTest::newRow("separators in the name") << u"old:lib/%1%25"_s.arg(QCoreApplication::applicationPid());
    }
    void upgradeBringsALibraryWithItsGroupsToThisVersion() {
        QFETCH(QString, database);
        const bool groupsRenamed = ServerAccounts::OperatorsGroup(database) != database + u"/operators"_s;
        const QString service = TestServer::NewDatabase(database);
        const AdminRun made = Admin({u"create"_s, u"--demo"_s, u"--server"_s, service}, "admin-pw\n");
        QVERIFY2(made.exitCode == 0, qPrintable(Shown(made)));
        const QString staff = QRegularExpression(u"^staff / (\\S+)$"_s, QRegularExpression::MultilineOption)
                                  .match(made.out)
                                  .captured(1);
        QVERIFY(AsAccount(service, u"administrator"_s, u"admin-pw"_s,
                          u"SELECT library_add_operator('li:ming', NULL, '1');"
                          " SELECT library_add_operator('nopw', NULL, '1');"
                          " SELECT library_add_operator('lost', NULL, '1');"_s)
                    .ok);
        QCOMPARE(Admin({u"password"_s, u"--server"_s, service, u"li:ming"_s}, "li-pw\nli-pw\n").exitCode, 0);
        const QStringList accounts{u"administrator"_s, u"staff"_s, u"li:ming"_s, u"nopw"_s, u"lost"_s};
        const TestServer::Result older = PutInTheOlderForm(service, accounts);
        QVERIFY2(older.ok, qPrintable(older.err));
        // Functions someone else has touched since: another owner, another search_path, PUBLIC's right.
        const QString other = u"other "_s + service;
        QVERIFY(
            TestServer::Psql(
                service,
                u"CREATE ROLE \"%1\" NOLOGIN;"
                " ALTER FUNCTION library_set_operator_password(text, text) OWNER TO \"%1\";"
                " ALTER FUNCTION library_is_operator(text) RESET search_path;"
                " GRANT EXECUTE ON FUNCTION library_make_role(text, text, boolean) TO PUBLIC;"_s.arg(other))
                .ok);
        const QString legacyNopw = ServerAccounts::FitRoleName(database + u":nopw"_s);
        QVERIFY(TestServer::Psql(service, u"ALTER ROLE \"%1\" LOGIN;"_s.arg(legacyNopw)).ok);
        // An account without a role: under the older names it met another library's, which it lost.
        QVERIFY(TestServer::Psql(service, u"DROP ROLE \"%1:lost\";"_s.arg(database)).ok);
        // The desks compute today's names: nobody gets in until the upgrade.
        QVERIFY(!LogsIn(service, u"li:ming"_s, u"li-pw"_s));
        const AdminRun before = Admin({u"check"_s, u"--server"_s, service});
        QCOMPARE(before.exitCode, 1);
        QVERIFY2(before.out.contains(u"还是旧的名字写法"_s) && before.out.contains(u"upgrade --server"_s),
                 qPrintable(before.out));

        const AdminRun upgrade = Admin({u"upgrade"_s, u"--server"_s, service});
        QVERIFY2(upgrade.exitCode == 0, qPrintable(Shown(upgrade)));
        const QString operators = ServerAccounts::OperatorsGroup(database);
        QVERIFY2(
            upgrade.out.contains(u"组 %1/operators 改名为 %2。"_s.arg(database, operators)) == groupsRenamed,
            qPrintable(upgrade.out));
        QVERIFY2(upgrade.out.contains(u"帐号 li:ming 的角色 %1:li:ming 改名为 %2（密码不变）。"_s.arg(
                     database, ServerAccounts::OperatorRole(database, u"li:ming"_s))),
                 qPrintable(upgrade.out));
        QVERIFY2(upgrade.out.contains(DesksAccessText(database).section(u'\n', -1)) == groupsRenamed,
                 qPrintable(upgrade.out));
        QVERIFY2(upgrade.out.contains(u"设定密码后才能登录：\n  lost\n"_s), qPrintable(upgrade.out));
        const AdminRun after = Admin({u"check"_s, u"--server"_s, service});
        QVERIFY2(after.exitCode == 0, qPrintable(Shown(after)));

        // The passwords set before still open the renamed roles; the password-less one is shut.
        QVERIFY(LogsIn(service, u"administrator"_s, u"admin-pw"_s));
        QVERIFY(LogsIn(service, u"li:ming"_s, u"li-pw"_s));
        for (const QString &account : {u"nopw"_s, u"lost"_s})
            QCOMPARE(TestServer::Psql(
                         service,
                         u"SELECT rolcanlogin || '|' || library_is_operator(rolname) FROM pg_roles"
                         " WHERE rolname = '%1';"_s.arg(ServerAccounts::OperatorRole(database, account)))
                         .out,
                     u"false|true"_s);
        // The operator lends as the desk does; the server keeps the books balanced.
        QVERIFY(TestServer::Psql(service,
                                 u"INSERT INTO book (图书编号, 状况) VALUES ('U-1', '在馆');"
                                 " INSERT INTO reader (借书证号, 借书数) VALUES ('U-R', 0);"_s)
                    .ok);
        const TestServer::Result lend =
            AsAccount(service, u"staff"_s, staff,
                      u"BEGIN; INSERT INTO lendbook (图书编号, 借书者) VALUES ('U-1', 'U-R');"
                      " UPDATE reader SET 借书数 = 借书数 + 1 WHERE 借书证号 = 'U-R';"
                      " UPDATE book SET 状况 = '借出' WHERE 图书编号 = 'U-1'; COMMIT;"_s);
        QVERIFY2(lend.ok, qPrintable(lend.err));
        const TestServer::Result unbalanced =
            AsAccount(service, u"staff"_s, staff, u"DELETE FROM lendbook;"_s);
        QVERIFY(!unbalanced.ok);
        QVERIFY2(unbalanced.err.contains(u"的借书数与这一次借出、归还的书不符"_s),
                 qPrintable(unbalanced.err));
        // The account rules and the leftovers of today's functions hold.
        const TestServer::Result quote = AsAccount(service, u"administrator"_s, u"admin-pw"_s,
                                                   u"SELECT library_add_operator('o''k', NULL, '1');"_s);
        QVERIFY2(quote.err.contains(u"操作员姓名之中有特殊字符<'>,请删除。"_s), qPrintable(quote.err));

        const QString roles =
            u"SELECT string_agg(rolname || ':' || rolcanlogin, ',' ORDER BY rolname) FROM pg_roles"
            " WHERE starts_with(rolname, '%1');"_s.arg(ServerAccounts::RoleNamePart(database));
        const QString rolesBefore = TestServer::Psql(service, roles).out;
        QVERIFY(rolesBefore.contains(operators));
        const AdminRun again = Admin({u"upgrade"_s, u"--server"_s, service});
        QVERIFY2(again.exitCode == 0, qPrintable(Shown(again)));
        QVERIFY2(again.out.contains(u"不需要升级，什么也没有改。"_s), qPrintable(again.out));
        QCOMPARE(TestServer::Psql(service, roles).out, rolesBefore);
    }

    // The library's owner as a school has it, a role that may create roles but is no superuser,
    // makes the library, and brings it from the older form by itself; only the password-less
    // roles are left to the server's administrator, and upgrade says so.
    void theOwnerAloneUpgrades() {
        const QString owner = u"owner%1"_s.arg(QCoreApplication::applicationPid());
        const QString base = qEnvironmentVariable("LIBRARY_TEST_PGSERVICE");
        QVERIFY(TestServer::Psql(base,
                                 u"DO $d$ BEGIN CREATE ROLE \"%1\" LOGIN CREATEROLE PASSWORD 'owner-pw';"
                                 " EXCEPTION WHEN duplicate_object THEN NULL; END $d$;"_s.arg(owner))
                    .ok);
        const QString database = u"own:er/%1"_s.arg(QCoreApplication::applicationPid());
        const QString service = TestServer::NewDatabase(database, owner);
        // The owner's password for library-admin and psql, as its .pgpass gives it on a school's PC.
        qputenv("PGPASSWORD", "owner-pw");
        const auto forget = qScopeGuard([] { qunsetenv("PGPASSWORD"); });
        const AdminRun made = Admin({u"create"_s, u"--server"_s, service}, "admin-pw\n");
        QVERIFY2(made.exitCode == 0, qPrintable(Shown(made)));
        QCOMPARE(TestServer::Psql(service, u"SELECT current_user;"_s).out, owner);
        const TestServer::Result older = PutInTheOlderForm(service, {u"administrator"_s});
        QVERIFY2(older.ok, qPrintable(older.err));
        const AdminRun upgrade = Admin({u"upgrade"_s, u"--server"_s, service});
        QVERIFY2(upgrade.exitCode == 0, qPrintable(Shown(upgrade)));
        QVERIFY2(upgrade.out.contains(u"组 %1/operators 改名为"_s.arg(database)) &&
                     upgrade.out.contains(u"哪些角色没有密码却能登录，只有超级用户看得到"_s),
                 qPrintable(upgrade.out));
        const AdminRun check = Admin({u"check"_s, u"--server"_s, service});
        QVERIFY2(check.exitCode == 0, qPrintable(Shown(check)));
        QVERIFY(LogsIn(service, u"administrator"_s, u"admin-pw"_s));
    }

    // upgrade trusts what is there: roles that merely carry the groups' names are refused and
    // nothing of the library changes.
    void upgradeRefusesRolesThatOnlyCarryTheGroupsNames_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("refusal");
        const QString notUpgraded = u"没有升级，请与数据库服务器的管理员联系。"_s;
        QTest::newRow("a group that logs in")
            << u"ALTER ROLE \"%1/operators\" LOGIN PASSWORD 'x';"_s
            << u"角色 %1/operators 带着这个图书馆的组名，却能登录或有额外的权力，不是图书馆的组。"_s +
                   notUpgraded;
        QTest::newRow("a group with a power")
            << u"ALTER ROLE \"%1/administrators\" CREATEROLE;"_s
            << u"角色 %1/administrators 带着这个图书馆的组名，却能登录或有额外的权力，不是图书馆的组。"_s +
                   notUpgraded;
        QTest::newRow("administrators outside operators")
            << u"REVOKE \"%1/operators\" FROM \"%1/administrators\";"_s
            << u"组 %1/administrators 不是组 %1/operators 的成员。"_s + notUpgraded;
        // An account's name taken by a role outside the groups: upgrade would hand it the account.
        QTest::newRow("an account's role outside the groups")
            << u"REVOKE \"%1/administrators\" FROM \"%1:administrator\";"_s
            << u"帐号 administrator 的角色名 %1:administrator 已被一个不属于这个图书馆的角色占用，没有升级。"
               "请与数据库服务器的管理员联系。"_s;
    }
    void upgradeRefusesRolesThatOnlyCarryTheGroupsNames() {
        QFETCH(QString, change);
        QFETCH(QString, refusal);
        const QString service = TestServer::NewDatabase();
        QCOMPARE(Admin({u"create"_s, u"--server"_s, service}, "admin-pw\n").exitCode, 0);
        // Something for upgrade to do: an older function body.
        QVERIFY(TestServer::Psql(service,
                                 QString(change).replace(u"%1"_s, service) +
                                     u"CREATE OR REPLACE FUNCTION library_drop_leftovers() RETURNS void"
                                     " LANGUAGE sql SECURITY DEFINER SET search_path = pg_catalog, pg_temp"
                                     " AS $f$SELECT$f$;"_s)
                    .ok);
        const QString state =
            u"SELECT (SELECT string_agg(rolname || rolcanlogin || rolcreaterole, ',' ORDER BY rolname) FROM "
            u"pg_roles"
            " WHERE starts_with(rolname, '%1')) || (SELECT prosrc FROM pg_proc WHERE proname = 'library_drop_leftovers');"_s
                .arg(service);
        const QString before = TestServer::Psql(service, state).out;
        QVERIFY(before.contains(u"/operators"_s));
        const AdminRun upgrade = Admin({u"upgrade"_s, u"--server"_s, service});
        QCOMPARE(upgrade.exitCode, 1);
        QCOMPARE(upgrade.err.trimmed(), u"library-admin: "_s + QString(refusal).replace(u"%1"_s, service));
        QCOMPARE(TestServer::Psql(service, state).out, before);
    }

    void checkFindsTheBookkeepingProblemsOnTheServer() {
        const QString service = TestServer::NewDatabase();
        QCOMPARE(Admin({u"create"_s, u"--demo"_s, u"--server"_s, service}, "pass\n").exitCode, 0);
        const ConnectionPtr conn = OpenServerLibrary(service);
        Execute(conn, u"UPDATE reader SET 借书数 = 3 WHERE 借书证号 = 'S2024006'"_s);
        Execute(conn, u"UPDATE book SET 状况 = '借出' WHERE 图书编号 = 'I247-004'"_s);
        const AdminRun check = Admin({u"check"_s, u"--server"_s, service});
        QCOMPARE(check.exitCode, 1);
        QVERIFY2(check.out.contains(u"读者 “S2024006” 的借书数是 3，借阅记录却是 0 本。"_s),
                 qPrintable(check.out));
        QVERIFY2(check.out.contains(u"图书 “I247-004” 的状况是“借出”，但没有它的借阅记录。"_s),
                 qPrintable(check.out));
        QVERIFY(check.out.contains(u"发现 2 个问题。"_s));
    }

    void aDirectoryWhoseIniNamesTheServerMeansThatServer() {
        const QString service = TestServer::NewDatabase();
        QCOMPARE(Admin({u"create"_s, u"--server"_s, service}, "pass\n").exitCode, 0);
        QTemporaryDir dir;
        QFile ini(dir.filePath(u"library.ini"_s));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[store]\nengine=postgresql\nservice=" + service.toUtf8() + "\n");
        ini.close();
        const AdminRun check = Admin({u"check"_s, dir.path()});
        QVERIFY2(check.exitCode == 0, qPrintable(Shown(check)));
        QVERIFY2(check.out.contains(u"服务 "_s + service), qPrintable(check.out));
        QVERIFY(!QFile::exists(dir.filePath(Schema::FileName)));
    }

    void moveCarriesTheLibraryToTheServerAndBack() {
        QTemporaryDir fileDir, backDir, copyDir;
        CreateDemoFile(fileDir);
        ConnectionPtr file = OpenLibraryConnection(fileDir.filePath(Schema::FileName));
        // Texts the file keeps exactly: letter case, blanks, an apostrophe, an astral character.
        Execute(file, u"INSERT INTO reader (借书证号, 姓名, 性别, 身份, 班级) VALUES (?, ?, ?, ?, ?)"_s,
                {u"s2024x "_s, u"O'Brien 😀"_s, u""_s, Value::Null(), u"高一(1)班"_s});
        // The moved file takes no changes: what it held is compared through a copy.
        Execute(file, u"VACUUM INTO ?"_s, {copyDir.filePath(Schema::FileName)});
        const QString service = TestServer::NewDatabase();

        const AdminRun there = Admin({u"move"_s, fileDir.path(), u"--server"_s, service});
        QVERIFY2(there.exitCode == 0, qPrintable(Shown(there)));
        // The file's hashes cannot become server passwords: each moved account is listed, and
        // logs in only once `password` has given it one.
        QVERIFY2(there.out.contains(u"\n  administrator\n"_s) && there.out.contains(u"\n  staff\n"_s),
                 qPrintable(there.out));
        QVERIFY(there.out.contains(u"+\"%1/operators\""_s.arg(service)));
        file = OpenLibraryConnection(copyDir.filePath(Schema::FileName));
        // The desks' service it advises names the server and the database, never a user.
        const QString deskService = there.out.section(u"[library]\n"_s, 1);
        QVERIFY2(deskService.contains(u"\ndbname=%1\nsslmode=verify-full\n"_s.arg(service)),
                 qPrintable(there.out));
        QVERIFY2(!deskService.contains(u"user="_s) && !there.out.contains(u"service=%1）"_s.arg(service)),
                 qPrintable(there.out));
        QVERIFY(!LogsIn(service, u"administrator"_s, u"file-pass"_s));
        // A role without a password admits no login at all until one is set.
        const QString canLogIn =
            u"SELECT string_agg(rolcanlogin::text, ',') FROM pg_roles WHERE rolname = '%1';"_s;
        const QString administratorRole = ServerAccounts::OperatorRole(
            TestServer::ServiceSetting(service, u"dbname"_s), u"administrator"_s);
        QCOMPARE(TestServer::Psql(service, canLogIn.arg(administratorRole)).out, u"false"_s);
        const AdminRun unequal =
            Admin({u"password"_s, u"--server"_s, service, u"administrator"_s}, "a1\na2\n");
        QCOMPARE(unequal.exitCode, 1);
        const AdminRun set =
            Admin({u"password"_s, u"--server"_s, service, u"administrator"_s}, "new-1\nnew-1\n");
        QVERIFY2(set.exitCode == 0, qPrintable(Shown(set)));
        QVERIFY(LogsIn(service, u"administrator"_s, u"new-1"_s));
        QCOMPARE(TestServer::Psql(service, canLogIn.arg(administratorRole)).out, u"true"_s);
        QVERIFY(!LogsIn(service, u"staff"_s, u"new-1"_s));
        QCOMPARE(Admin({u"password"_s, u"--server"_s, service, u"nobody"_s}, "x\nx\n").exitCode, 1);
        // On the server the rows' Password holds no secret; everything else is carried row by row.
        const ConnectionPtr server = OpenServerLibrary(service);
        QCOMPARE(Execute(server, u"select count(*) from admin where \"Password\" <> ?"_s,
                         {ServerAccounts::NoSecret})
                     .Field(0)
                     .toInteger(),
                 0);
        Execute(file, u"update admin set \"Password\" = ?"_s, {ServerAccounts::NoSecret});
        QCOMPARE(CompareLibraryRows(file, server), QStringList());
        QCOMPARE(Count(server, Schema::Table::Reader), Count(file, Schema::Table::Reader));
        QCOMPARE(Admin({u"check"_s, u"--server"_s, service}).exitCode, 0);
        // The loans are still found as the commands find them, and the first one stays first.
        QCOMPARE(Execute(server, u"SELECT 借书者 FROM lendbook ORDER BY rowid"_s).Field(0).toText(),
                 Execute(file, u"SELECT 借书者 FROM lendbook ORDER BY rowid"_s).Field(0).toText());

        const AdminRun back = Admin({u"move"_s, u"--server"_s, service, backDir.path()});
        QVERIFY2(back.exitCode == 0, qPrintable(Shown(back)));
        const ConnectionPtr copy = OpenLibraryConnection(backDir.filePath(Schema::FileName));
        QCOMPARE(CompareLibraryRows(file, copy), QStringList());
        // The server's passwords stay there: the file's accounts open only once one is set.
        QVERIFY2(back.out.contains(u"\n  administrator\n"_s), qPrintable(back.out));
        const auto fileLogin = [&](const QString &entry) {
            return VerifyPassword(
                entry, Execute(copy, u"select \"Password\" from admin where \"UserID\" = 'administrator'"_s)
                           .Field(0)
                           .toText());
        };
        QVERIFY(!fileLogin(u"new-1"_s) && !fileLogin(QString()) && !fileLogin(ServerAccounts::NoSecret));
        QCOMPARE(Admin({u"password"_s, backDir.path(), u"administrator"_s}, "file-2\nfile-2\n").exitCode, 0);
        QVERIFY(fileLogin(u"file-2"_s));
        Execute(copy, u"update admin set \"Password\" = ?"_s, {ServerAccounts::NoSecret});
        QCOMPARE(Admin({u"check"_s, backDir.path()}).exitCode, 0);

        // Neither way overwrites a library.
        const AdminRun full = Admin({u"move"_s, copyDir.path(), u"--server"_s, service});
        QCOMPARE(full.exitCode, 1);
        QVERIFY2(full.err.contains(u"不是空的"_s), qPrintable(full.err));
        const AdminRun exists = Admin({u"move"_s, u"--server"_s, service, backDir.path()});
        QCOMPARE(exists.exitCode, 1);
        QVERIFY2(exists.err.contains(u"已经存在"_s), qPrintable(exists.err));
        QCOMPARE(CompareLibraryRows(file, OpenServerLibrary(service)), QStringList());
        // The library and, while this test holds it open, its log.
        QCOMPARE(QDir(backDir.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{Schema::FileName, Schema::FileName + u"-shm"_s, Schema::FileName + u"-wal"_s}));
    }

    // From the move on, the file says where the library went: a desk that had it open, and one
    // started after, are told so at their next command, and nothing more is written into it.
    void moveMarksTheFileAsMoved() {
        QTemporaryDir dir;
        CreateDemoFile(dir);
        const QString path = dir.filePath(Schema::FileName);
        const QString service = TestServer::NewDatabase();
        DeskProcess during(dir.path());
        QVERIFY(during.run({u"addreader"_s, u"R1"_s}).ok);
        QVERIFY(during.run({u"addbook"_s, u"B1"_s}).ok);

        const AdminRun run = Admin({u"move"_s, dir.path(), u"--server"_s, service});
        QVERIFY2(run.exitCode == 0, qPrintable(Shown(run)));
        QVERIFY2(
            run.out.contains(
                u"文件已标为搬走：借还书的程序再打开它、或在其中修改时，会被告知图书馆已经搬到服务 %1。"_s
                    .arg(service)),
            qPrintable(run.out));
        const QString moved = u"图书馆已经搬到数据库服务器上（服务 %1），文件 %2 不再使用。"_s.arg(
            service, QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
        DeskProcess after(dir.path());
        for (DeskProcess *desk : {&during, &after}) {
            const DeskReply lend = desk->run({u"lend"_s, u"R1"_s, u"B1"_s});
            QVERIFY(!lend.ok);
            QVERIFY2(lend.last().contains(moved), qPrintable(lend.prompts.join(u" | "_s)));
        }
        try {
            OpenLibraryConnection(path);
            QFAIL("a moved file opened as the library");
        } catch (const DbError &e) {
            QCOMPARE(e.description(), moved);
        }
        const AdminRun check = Admin({u"check"_s, dir.path()});
        QCOMPARE(check.exitCode, 1);
        QVERIFY2(check.out.contains(moved), qPrintable(Shown(check)));
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT (SELECT count(*) FROM lendbook WHERE 图书编号 = 'B1'), (SELECT 状况 FROM "
                           "book WHERE 图书编号 = 'B1')",
                           -1, &stmt, nullptr);
        QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(stmt, 0), 0);
        QCOMPARE(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1))), u"在馆"_s);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        // What the desk wrote before the move went with it.
        QCOMPARE(Execute(OpenServerLibrary(service), u"select 状况 from book where 图书编号 = 'B1'"_s)
                     .Field(0)
                     .toText(),
                 u"在馆"_s);
    }

    void moveOfARowTheServerCannotHoldLeavesItEmpty() {
        QTemporaryDir dir;
        CreateDemoFile(dir);
        // A NUL inside a text, as another tool could have written it into the file.
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(dir.filePath(Schema::FileName)).constData(), &db), SQLITE_OK);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "UPDATE book SET 书名 = ? WHERE 图书编号 = 'I246-003'", -1, &stmt, nullptr);
        sqlite3_bind_text(stmt, 1, "活\0着", 5, SQLITE_STATIC);
        QCOMPARE(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        const QString service = TestServer::NewDatabase();
        const AdminRun run = Admin({u"move"_s, dir.path(), u"--server"_s, service});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(u"book"_s), qPrintable(run.err));
        QCOMPARE(TablesOn(service), QString());
        // The file was marked only while the move ran: it opens and takes changes as before.
        Execute(OpenLibraryConnection(dir.filePath(Schema::FileName)),
                u"UPDATE book SET 书名 = '活着' WHERE 图书编号 = 'I246-003'"_s);
    }

    // A desk holding the file would go on lending from it after the move: the move refuses and
    // writes nothing to the server.
    void moveRefusesWhileADeskHoldsTheFile() {
        QTemporaryDir dir;
        CreateDemoFile(dir);
        const QString service = TestServer::NewDatabase();
        {
            const platform::LibraryHold desk(dir.path(), platform::LibraryHold::Kind::Shared);
            QVERIFY(desk.held());
            const AdminRun run = Admin({u"move"_s, dir.path(), u"--server"_s, service});
            QCOMPARE(run.exitCode, 1);
            QCOMPARE(
                run.err.trimmed(),
                u"library-admin: 图书馆 %1 "
                u"正在使用：有借还书的程序打开着它。请先在每一台电脑上退出图书管理系统，"
                u"再把图书馆搬到服务器上。"_s.arg(QDir::toNativeSeparators(dir.filePath(Schema::FileName))));
            QCOMPARE(TablesOn(service), QString());
        }
        QCOMPARE(Admin({u"move"_s, dir.path(), u"--server"_s, service}).exitCode, 0);
    }

    void backupWritesAVerifiedDumpOrALibraryFile() {
        const QString service = TestServer::NewDatabase();
        QCOMPARE(Admin({u"create"_s, u"--demo"_s, u"--server"_s, service}, "pass\n").exitCode, 0);
        QTemporaryDir out;
        const QString dump = out.filePath(u"library.dump"_s);
        const AdminRun run = Admin({u"backup"_s, u"--server"_s, service, dump});
        QVERIFY2(run.exitCode == 0, qPrintable(Shown(run)));

        // The dump restores into a new database as the same library.
        const QString restored = TestServer::NewDatabase();
        QProcess restore;
        restore.start(u"pg_restore"_s, {u"--no-owner"_s, u"--dbname=service="_s + restored, dump});
        QVERIFY(restore.waitForFinished(60000));
        QVERIFY2(restore.exitCode() == 0, restore.readAllStandardError().constData());
        QCOMPARE(CompareLibraryRows(OpenServerLibrary(service), OpenServerLibrary(restored)), QStringList());

        const QString file = out.filePath(u"copy.mdb"_s);
        const AdminRun asFile = Admin({u"backup"_s, u"--server"_s, service, file});
        QVERIFY2(asFile.exitCode == 0, qPrintable(Shown(asFile)));
        QCOMPARE(CompareLibraryRows(OpenServerLibrary(service), OpenLibraryConnection(file)), QStringList());

        // An existing target is never replaced, and a failed backup leaves nothing behind.
        const QByteArray before = ReadFileBytes(dump);
        QCOMPARE(Admin({u"backup"_s, u"--server"_s, service, dump}).exitCode, 1);
        QCOMPARE(ReadFileBytes(dump), before);
        const QString empty = TestServer::NewDatabase();
        QCOMPARE(Admin({u"backup"_s, u"--server"_s, empty, out.filePath(u"none.dump"_s)}).exitCode, 1);
        // This test's own connections let go: the file alone, its log emptied into it.
        ReleaseKeptConnections();
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{u"copy.mdb"_s, u"library.dump"_s}));
    }

    // A read the server cuts off halfway, by its statement timeout or by ending the session,
    // ends the command with its failure notice and leaves no file behind.
    void readCutOffHalfwayEndsTheCommand_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<std::optional<ServerCuts::Cut>>("cut");  // none: the statement timeout
        QTest::addColumn<QString>("notice");
        const QString timeout =
            u"数据库服务器中止了这一次的操作（超过了服务器规定的时间，或被服务器的管理员取消），"
            "操作没有完成。（ERROR:  canceling statement due to statement timeout"_s;
        const QString ended = u"的连接中断了，这一次的操作没有完成。"_s;
        for (const QString &command : {u"export"_s, u"backup"_s}) {
            QTest::addRow("%s, statement timeout", qPrintable(command))
                << command << std::optional<ServerCuts::Cut>() << timeout;
            QTest::addRow("%s, session ended", qPrintable(command))
                << command << std::optional(ServerCuts::Cut::Terminate) << ended;
        }
    }
    void readCutOffHalfwayEndsTheCommand() {
        QFETCH(QString, command);
        QFETCH(std::optional<ServerCuts::Cut>, cut);
        QFETCH(QString, notice);
        const QString service = TestServer::NewDatabase();
        QCOMPARE(Admin({u"create"_s, u"--server"_s, service}, "pass\n").exitCode, 0);
        QVERIFY(TestServer::Psql(service,
                                 u"INSERT INTO book (图书编号, 书名) SELECT 'B' || lpad(g::text, 5, '0'),"
                                 " repeat('书', 40) FROM generate_series(1, 2000) g;"_s)
                    .ok);
        ServerCuts::PauseAtRow(OpenServerLibrary(service), Schema::Table::Book, 1000, cut ? 30 : 5);
        if (!cut)
            QVERIFY(TestServer::Psql(service, u"ALTER DATABASE %1 SET statement_timeout = '300ms';"_s.arg(
                                                  TestServer::ServiceSetting(service, u"dbname"_s)))
                        .ok);
        QTemporaryDir out;
        const QStringList args =
            command == u"export"
                ? QStringList{u"export"_s, u"books"_s, u"--server"_s, service, out.filePath(u"books.csv"_s)}
                : QStringList{u"backup"_s, u"--server"_s, service, out.filePath(u"X.mdb"_s)};
        std::optional<ServerCuts::CutWhenPaused> cutter;
        if (cut)
            cutter.emplace(OpenServerDatabase(service), *cut);
        const AdminRun run = Admin(args);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(notice), qPrintable(Shown(run)));
        if (cutter)
            QVERIFY(cutter->cut());
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }

    // A library written from the server (moved into a file, backed up as a file or as a dump) is as
    // private as a new library in that directory, whatever the umask: the staff's in a directory
    // its group may write, the owner's elsewhere.
    void filesFromTheServerAreAsPrivateAsANewLibrary_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("directoryMode");
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("expectedMode");
        for (const QString &command : {u"move"_s, u"backup .mdb"_s, u"backup .dump"_s}) {
            QTest::addRow("%s, group directory, umask 022", qPrintable(command))
                << command << 02770 << 022 << 0660;
            QTest::addRow("%s, group directory, umask 077", qPrintable(command))
                << command << 02770 << 077 << 0660;
            QTest::addRow("%s, own directory, umask 022", qPrintable(command))
                << command << 0755 << 022 << 0600;
        }
    }
    void filesFromTheServerAreAsPrivateAsANewLibrary() {
        QFETCH(QString, command);
        QFETCH(int, directoryMode);
        QFETCH(int, umask);
        QFETCH(int, expectedMode);
        const QString service = TestServer::NewDatabase();
        QCOMPARE(Admin({u"create"_s, u"--server"_s, service}, "pass\n").exitCode, 0);
        QTemporaryDir out;
        // root may give the directory any group; others their own.
        const gid_t group = geteuid() == 0 ? gid_t(65534) : getegid();
        QVERIFY(::chown(QFile::encodeName(out.path()).constData(), uid_t(-1), group) == 0);
        QVERIFY(::chmod(QFile::encodeName(out.path()).constData(), mode_t(directoryMode)) == 0);
        QStringList args = {u"backup"_s, u"--server"_s, service, out.filePath(u"copy.mdb"_s)};
        QString written = args.last();
        if (command == u"move") {
            args = {u"move"_s, u"--server"_s, service, out.path()};
            written = out.filePath(Schema::FileName);
        } else if (command == u"backup .dump") {
            args.last() = written = out.filePath(u"copy.dump"_s);
        }
        const QByteArray serviceFile = qgetenv("PGSERVICEFILE");
        const AdminRun run = RunAdmin(args, {}, [serviceFile, umask] {
            ::setenv("PGSERVICEFILE", serviceFile.constData(), 1);
            ::umask(mode_t(umask));
        });
        QVERIFY2(run.exitCode == 0, qPrintable(Shown(run)));
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(written).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 07777), expectedMode);
        if (expectedMode & 0070)
            QCOMPARE(st.st_gid, group);
        // This test's own connections let go: the file alone, its log emptied into it.
        ReleaseKeptConnections();
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(written).fileName()});
    }

    // A backup killed while pg_dump works takes pg_dump with it: nothing goes on reading the
    // server's library for a copy nobody will publish.
    void pgDumpDoesNotOutliveAKilledBackup() {
        const QString service = TestServer::NewDatabase();
        QCOMPARE(Admin({u"create"_s, u"--server"_s, service}, "pass\n").exitCode, 0);
        QTemporaryDir bin, out;
        const QString pidFile = bin.filePath(u"pg_dump.pid"_s);
        // A pg_dump that writes part of its file and then takes its time.
        WriteFileBytes(bin.filePath(u"pg_dump"_s),
                       "#!/bin/sh\n"
                       "for a; do case $a in --file=*) echo part > \"${a#--file=}\";; esac; done\n"
                       "echo $$ > " +
                           QFile::encodeName(pidFile) +
                           ".tmp\n"
                           "mv " +
                           QFile::encodeName(pidFile) + ".tmp " + QFile::encodeName(pidFile) +
                           "\n"
                           "exec sleep 120\n");
        QVERIFY(QFile::setPermissions(bin.filePath(u"pg_dump"_s), QFile::ReadOwner | QFile::ExeOwner));
        QProcess backup;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PATH"_s, bin.path() + u':' + environment.value(u"PATH"_s));
        backup.setProcessEnvironment(environment);
        backup.start(QStringLiteral(LIBRARY_ADMIN),
                     {u"backup"_s, u"--server"_s, service, out.filePath(u"copy.dump"_s)});
        QVERIFY(backup.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), 30000);
        const pid_t dump = pid_t(ReadFileBytes(pidFile).trimmed().toInt());
        QVERIFY(dump > 0 && ::kill(dump, 0) == 0);
        ::kill(pid_t(backup.processId()), SIGKILL);
        QVERIFY(backup.waitForFinished());
        QTRY_VERIFY_WITH_TIMEOUT(::kill(dump, 0) != 0, 5000);

        // What it left is removed by the next backup into that directory.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        const AdminRun next = Admin({u"backup"_s, u"--server"_s, service, out.filePath(u"copy.mdb"_s)});
        QVERIFY2(next.exitCode == 0, qPrintable(Shown(next)));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"copy.mdb"_s});
    }

    void wrongCommandLinesAreUsageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("move without target") << QStringList{u"move"_s, u"dir"_s};
        QTest::newRow("move two directories") << QStringList{u"move"_s, u"a"_s, u"b"_s};
        QTest::newRow("move server without service") << QStringList{u"move"_s, u"--server"_s, u"dir"_s};
        QTest::newRow("move two servers")
            << QStringList{u"move"_s, u"--server"_s, u"a"_s, u"--server"_s, u"b"_s};
        QTest::newRow("create server without service") << QStringList{u"create"_s, u"--server"_s};
        QTest::newRow("check two libraries") << QStringList{u"check"_s, u"--server"_s, u"a"_s, u"b"_s};
        QTest::newRow("backup without target") << QStringList{u"backup"_s, u"--server"_s, u"a"_s};
    }
    void wrongCommandLinesAreUsageErrors() {
        QFETCH(QStringList, args);
        const AdminRun run = Admin(args, "pass\n");
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.err.contains(u"用法："_s));
    }

    void aServiceNameCannotAddConnectionKeywords() {
        QTemporaryDir out;
        const QString hostile = u"x' host=/nonexistent dbname='postgres"_s;
        const AdminRun run = Admin({u"backup"_s, u"--server"_s, hostile, out.filePath(u"a.dump"_s)});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(hostile), qPrintable(run.err));
        QVERIFY(QDir(out.path()).isEmpty());
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_server_admin)
#include "tst_server_admin.moc"
