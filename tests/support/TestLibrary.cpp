/*
 * Builds a complete library for one test and points the program at it, either as a SQLite file or
 * as a PostgreSQL database emptied for the fixture. The constructor creates the store, inserts the
 * rule and account rows, makes the server roles where there is a server, and only then sets the
 * library directory. Tests then write and read through connections opened for each call, with
 * SQLite trigger texts translated on the way to the server. Clear passwords remembered while
 * hashing are shared across the process, because a role cannot be given its password from the hash
 * alone.
 */
#include "TestLibrary.h"
#include "core/OpenLibrary.h"

#include "MessageRecorder.h"
#include "core/ServerAccounts.h"
#include "core/ShellCommands.h"
#include "core/gdeclar.h"
#include "db/LibrarySettings.h"
#include "db/OperatorCredentials.h"
#include "db/Passwords.h"
#include "db/Schema.h"
#include "db/pg/ServerStore.h"
#include "db/sqlite/LibraryFile.h"
#include "setup/ServerAuthority.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// This service reaches the postgres database, from which the process's own database is dropped and
// created; PostgreSQL refuses to drop the database a session is connected to.
const QString kAdminService = QStringLiteral("library_admin");

// The clear text of each hash TestLibrary::Hashed made: on the server an account's role needs it.
QHash<QString, QString> &ClearTexts() {
    static QHash<QString, QString> texts;
    return texts;
}

// The lines of the test service's section in the test server's service file.
QList<QByteArray> TestServiceLines() {
    static const QList<QByteArray> lines = [] {
        const QString path = qEnvironmentVariable("PGSERVICEFILE");
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("LIBRARY_TEST_PGSERVICE is set, but PGSERVICEFILE (%s) cannot be read", qPrintable(path));
        const QByteArray header = '[' + qgetenv("LIBRARY_TEST_PGSERVICE") + ']';
        QList<QByteArray> found;
        bool inSection = false;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            // Each header line switches collection on or off, so only the lines under the test
            // service's header are kept. Its dbname is left out because createOnServer appends a
            // different one to each service it writes.
            if (line.startsWith('['))
                inSection = line == header;
            else if (inSection && !line.isEmpty() && !line.startsWith("dbname"))
                found << line;
        }
        if (found.isEmpty())
            qFatal("the test service %s is not in %s", header.constData(), qPrintable(path));
        return found;
    }();
    return lines;
}

QByteArray ProcessDatabase() {
    return "library_test_" + QByteArray::number(QCoreApplication::applicationPid());
}

// The tests' SQLite triggers ("create trigger N before EVENT on T [when C] begin S; end", S
// being one statement or "select raise(abort, 'text')"), written as the server's.
QString ServerTrigger(const QString &sql) {
    // The captures are 1 the trigger name, 2 the event, 3 the table, 4 the optional condition and
    // 5 the statement before the last semicolon.
    static const QRegularExpression pattern(
        QStringLiteral(R"re(^\s*create\s+trigger\s+(\w+)\s+before\s+(insert|update|delete)\s+on\s+(\w+)\s+)re"
                       R"re((?:when\s+(.*?)\s+)?begin\s+(.*?);\s*end\s*$)re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = pattern.match(sql);
    // An empty result tells exec that the text is no such trigger and is to be run as it stands.
    if (!m.hasMatch())
        return {};
    static const QRegularExpression raise(
        QStringLiteral(R"re(^select\s+raise\s*\(\s*abort\s*,\s*('.*')\s*\)$)re"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch raised = raise.match(m.captured(5));
    const QString body = raised.hasMatch() ? u"RAISE EXCEPTION "_s + raised.captured(1) : m.captured(5);
    const QString condition = m.captured(4).isEmpty() ? u"true"_s : m.captured(4);
    // A BEFORE row trigger that returns null makes PostgreSQL skip the row. NEW is null in a
    // delete, so a delete has to return OLD to go ahead.
    const QString row = m.captured(2).compare(u"delete"_s, Qt::CaseInsensitive) == 0 ? u"OLD"_s : u"NEW"_s;
    // For example, "create trigger t before delete on book begin select raise(abort, 'no'); end"
    // gives a function t_fn that runs IF true THEN RAISE EXCEPTION 'no'; END IF; RETURN OLD, and a
    // trigger t on book that calls it. All the texts go in with one arg call, so a percent sign
    // followed by a digit inside the body is not taken for a placeholder.
    return u"CREATE FUNCTION %1_fn() RETURNS trigger LANGUAGE plpgsql AS $fn$ BEGIN IF %2 THEN %3; END IF;"
           " RETURN %4; END $fn$; CREATE TRIGGER %1 BEFORE %5 ON %6 FOR EACH ROW EXECUTE FUNCTION %1_fn();"_s
               .arg(m.captured(1), condition, body, row, m.captured(2), m.captured(3));
}

void WriteFile(const QString &path, const QByteArray &text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
}

}  // namespace

bool TestLibrary::OnServer() {
    return !qEnvironmentVariableIsEmpty("LIBRARY_TEST_PGSERVICE");
}

// The directory gets the service file and library.ini the program reads; the process's database
// is made once and emptied for every fixture.
void TestLibrary::createOnServer() const {
    QByteArray services;
    for (const auto &[name, database] : {std::pair{ServiceName.toUtf8(), ProcessDatabase()},
                                         std::pair{kAdminService.toUtf8(), QByteArray("postgres")}}) {
        services += '[' + name + "]\n";
        for (const QByteArray &line : TestServiceLines())
            services += line + '\n';
        services += "dbname=" + database + '\n';
    }
    // The service file has to be in the directory before the first connection, since both services
    // are looked up there.
    WriteFile(QDir(directory()).filePath(LibrarySettings::ServiceFileName), services);
    // The static initialiser runs once per process. IF EXISTS covers both a first run and a
    // database left by an earlier process that had the same id.
    static const bool made = [this] {
        const ConnectionPtr admin = OpenServerDatabase(kAdminService, directory());
        Execute(admin, QStringLiteral("DROP DATABASE IF EXISTS ") + QString::fromLatin1(ProcessDatabase()));
        Execute(admin, QStringLiteral("CREATE DATABASE ") + QString::fromLatin1(ProcessDatabase()));
        return true;
    }();
    Q_UNUSED(made);
    const ConnectionPtr conn = OpenServerDatabase(ServiceName, directory());
    // Dropping the schema with CASCADE clears what the last fixture put in it without making the
    // database anew. Roles belong to the whole server and outlive the schema, so they are dropped
    // separately before the new library is installed.
    Execute(conn, QStringLiteral("DROP SCHEMA IF EXISTS public CASCADE"));
    Execute(conn, QStringLiteral("CREATE SCHEMA public"));
    DropLibraryRoles(conn);
    CreateServerLibrary(conn);
    InstallServerAuthority(conn);
    WriteFile(filePath(), "[store]\nengine=postgresql\nservice=" + ServiceName.toUtf8() + '\n');
}

TestLibrary::TestLibrary(QList<qint64> rule, QList<Account> accounts) {
    if (!dir_.isValid())
        qFatal("no temporary directory");
    if (OnServer())
        createOnServer();
    else
        Schema::CreateLibraryFile(filePath());
    // A rule list must be empty or hold at least four numbers, which are stored in the order
    // given. An empty list inserts no rule row here.
    if (!rule.isEmpty())
        exec(QStringLiteral("INSERT INTO rule VALUES (?, ?, ?, ?)"), {rule[0], rule[1], rule[2], rule[3]});
    for (const Account &a : accounts)
        exec(QStringLiteral("INSERT INTO admin (\"UserID\", \"Password\", \"Class\") VALUES (?, ?, ?)"),
             {a.user, a.storedPassword, a.userClass});
    if (OnServer())
        MakeRoles(connect(), accounts);
    SetLibraryDirectoryForTesting(directory());
}

TestLibrary::~TestLibrary() {
    // The directory setting and the held credentials are process-wide, so they are cleared here,
    // before dir_ is destroyed and removes the directory.
    SetLibraryDirectoryForTesting(QString());
    SetCurrentOperatorCredentials(nullptr);
}

bool TestLibrary::LogsIn(const QString &user, const QString &password) {
    // State and credentials are copied first and put back whether or not the login passes, so a
    // test can try a password in the middle of a session. The recorder takes the messages until
    // the function returns.
    const AppState saved = gdeclar;
    const auto held = CurrentOperatorCredentials();
    MessageRecorder quiet;
    const bool passed = AttemptLogin(user, password) == LoginOutcome::Passed;
    gdeclar = saved;
    SetCurrentOperatorCredentials(held);
    return passed;
}

QString TestLibrary::Hashed(const QString &password) {
    const QString hash = HashPassword(password);
    // The whole hash is the key by which MakeRoles finds the password again. The text is kept
    // trimmed, the same treatment MakeRoles gives a plain stored password.
    ClearTexts().insert(hash, TrimBlanks(password));
    return hash;
}

// Each account's role with the password its row checks: a hash made by Hashed, or a plain text
// (trimmed, as the login trims it). Rows whose names differ only in letter case share one role.
void TestLibrary::DropLibraryRoles(const ConnectionPtr &conn) {
    // The separator after the database name keeps other test processes' roles out: library_test_12
    // matches "library_test_12:" but not "library_test_123:". DROP OWNED comes first because
    // PostgreSQL refuses to drop a role that still owns objects or holds privileges.
    RunServerScript(conn,
                    uR"SQL(
DO $d$ DECLARE r record; BEGIN
  FOR r IN SELECT rolname FROM pg_catalog.pg_roles
            WHERE starts_with(rolname, current_database() || ':') OR starts_with(rolname, current_database() || '/')
            ORDER BY rolname DESC LOOP
    EXECUTE format('DROP OWNED BY %I', r.rolname);
    EXECUTE format('DROP ROLE %I', r.rolname);
  END LOOP;
END $d$)SQL"_s);
}

void TestLibrary::MakeRoles(const ConnectionPtr &conn, const QList<Account> &accounts) {
    QSet<QString> made;
    for (const Account &a : accounts) {
        const QString role = ServerAccounts::OperatorRole(QString(), a.user);
        // The first account of a shared role decides its password and class; later ones are passed
        // over here, though their rows stay in admin.
        if (made.contains(role))
            continue;
        made.insert(role);
        // A stored value that begins with $argon2id$ is looked up among the remembered hashes. One
        // that Hashed did not make in this process yields an empty text, and the verifier then
        // stays a default Value.
        const QString clear = a.storedPassword.startsWith(u"$argon2id$"_s)
                                  ? ClearTexts().value(a.storedPassword)
                                  : TrimBlanks(a.storedPassword);
        const QByteArray password = clear.toUtf8();
        Value verifier;
        if (!clear.isEmpty())
            verifier = ServerPasswordVerifier(conn, a.user, password.constData());
        // The comparison turns the class into a flag: class "0" passes true, any other text false.
        Execute(conn, u"select library_make_role(?, ?, ? = '0')"_s, {a.user, verifier, a.userClass});
    }
}

QString TestLibrary::filePath() const {
    return QDir(dir_.path()).filePath(OnServer() ? LibrarySettings::FileName : Schema::FileName);
}

ConnectionPtr TestLibrary::connect() const {
    // The test's own connection is the library owner's, whoever logged in at the desk.
    if (OnServer())
        return OpenServerLibrary(ServiceName, directory());
    return OpenLibraryInDirectory(directory());
}

// A translated trigger is two statements, a function and the trigger that calls it, so it is sent
// as a script and params play no part. Other texts run unchanged with their parameters on either
// engine.
void TestLibrary::exec(const QString &sql, const Params &params) const {
    if (OnServer()) {
        const QString trigger = ServerTrigger(sql);
        if (!trigger.isEmpty()) {
            RunServerScript(connect(), trigger);
            return;
        }
    }
    Execute(connect(), sql, params);
}

Recordset TestLibrary::query(const QString &sql, const Params &params) const {
    return OpenRecords(connect(), sql, params, CursorLocation::Client, LockType::ReadOnly);
}

// A query without rows gives a default Value, which count turns into a number in the same way as a
// real cell.
Value TestLibrary::scalar(const QString &sql, const Params &params) const {
    Recordset rs = query(sql, params);
    return rs.Eof() ? Value() : rs.Field(0);
}

int TestLibrary::count(const QString &table) const {
    return int(scalar(QStringLiteral("SELECT count(*) FROM ") + table).toInteger());
}

void TestLibrary::addBook(const QString &number, const QString &title, const QString &status) const {
    exec(QStringLiteral("INSERT INTO book (图书编号, \"ISBN\", 书名, 作者, 状况) VALUES (?, ?, ?, ?, ?)"),
         {number, QStringLiteral("978-7-0000-0000-0"), title, QStringLiteral("作者"), status});
}

void TestLibrary::addReader(const QString &card, const QString &identity, qint64 books, const QString &name,
                            const QString &className) const {
    // The values follow the column list, not the order of the arguments: the name comes second,
    // and the sex is the same for every reader added here.
    exec(QStringLiteral(
             "INSERT INTO reader (借书证号, 姓名, 性别, 身份, 班级, 借书数) VALUES (?, ?, ?, ?, ?, ?)"),
         {card, name, QStringLiteral("男"), identity, className, books});
}

void TestLibrary::addLoan(const QString &book, const QString &card, const QDateTime &lent,
                          const QDateTime &due) const {
    // This statement writes the loan row alone. A test that needs the book's status and the
    // reader's loan count to agree with it passes them to addBook and addReader.
    exec(QStringLiteral("INSERT INTO lendbook (图书编号, 借书时间, 还书时间, 借书者) VALUES (?, ?, ?, ?)"),
         {book, lent, due, card});
}

QStringList TestLibrary::rows(const QString &sql, const Params &params) const {
    QStringList out;
    for (Recordset rs = query(sql, params); !rs.Eof(); rs.MoveNext()) {
        QStringList cells;
        // A row holding 7, null and "a" becomes "7|<null>|a", so a null cell stays distinct from
        // an empty text.
        for (int c = 0; c < rs.columnCount(); ++c)
            cells << (rs.Field(c).isNull() ? u"<null>"_s : rs.Field(c).toText());
        out << cells.join(u'|');
    }
    return out;
}
