// The catalogue on the server store, as its own login role in the library's catalogue group: it
// finds the books and their due dates through the view, and the server refuses it everything else.

#include "AdminRun.h"
#include "CatalogueFixture.h"
#include "TestServer.h"
#include "core/ServerAccounts.h"
#include "db/Errors.h"
#include "db/Recordset.h"
#include "db/pg/PgEngine.h"
#include "db/pg/ServerStore.h"
#include "webcatalogue/ServerCatalogueSource.h"

#include <QTest>

#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

// Used in two places that must agree: the CREATE ROLE statement and the keywords of AsRole(). It
// is put between single quotes in the SQL, so it must not contain one.
const QString kRolePassword = u"catalogue-pass"_s;

// Runs library-admin against the same servers as the test. The variable naming the service file is
// read before the run and captured by value, and the callback sets it again so that service names
// can be resolved.
AdminRun Admin(const QStringList &args, const QByteArray &input = {}) {
    const QByteArray serviceFile = qgetenv("PGSERVICEFILE");
    return RunAdmin(args, input, [serviceFile] { ::setenv("PGSERVICEFILE", serviceFile.constData(), 1); });
}

// The service's keywords with the catalogue's own role and password.
PgEngine::Keywords AsRole(const QString &service, const QString &role) {
    PgEngine::Keywords keywords;
    // The service's own user and password are left out before the role's are added, so each
    // keyword occurs once and the login cannot fall back to the account that owns the library.
    for (const auto &keyword : ServerKeywords(service, QString()))
        if (keyword.first != "user" && keyword.first != "password")
            keywords << keyword;
    keywords << std::pair{QByteArray("user"), role.toUtf8()}
             << std::pair{QByteArray("password"), kRolePassword.toUtf8()};
    return keywords;
}

// A demo library on a database of its own, and a login role in its catalogue group.
struct ServerLibrary {
    // The steps depend on each other: the library must exist before its catalogue group can be
    // granted, and the role's name is built from the database name. A constructor cannot fail a
    // test, so the results are kept in created and granted, and each test checks them first.
    ServerLibrary() : service(TestServer::NewDatabase()) {
        created = Admin({u"create"_s, u"--demo"_s, u"--server"_s, service}, "pass\n").exitCode == 0;
        database = TestServer::ServiceSetting(service, u"dbname"_s);
        // PostgreSQL roles belong to the whole server, not to one database, so the database name
        // keeps the roles of several libraries apart. The colon means that the name has to be
        // quoted in SQL.
        role = database + u":web"_s;
        granted =
            TestServer::Psql(service, u"CREATE ROLE \"%1\" LOGIN PASSWORD '%2' IN ROLE \"%3\";"_s.arg(
                                          role, kRolePassword, ServerAccounts::CatalogueGroup(database)))
                .ok;
    }
    // Opens a connection of its own on each call, so rights changed between two calls are met by a
    // new login.
    ConnectionPtr asRole() const {
        return std::make_shared<Connection>(std::make_unique<PgEngine>(service, AsRole(service, role), false),
                                            QString(), service);
    }
    QString service, database, role;
    bool created = false, granted = false;
};

}  // namespace

class TestCatalogueServer : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // A skip in initTestCase() skips all the tests of the class.
    void initTestCase() {
        if (!ServerStoreAvailable() || !TestServer::Available())
            QSKIP("no test server (scripts/test runs these with one)");
    }

    void findsBooksAndDueDatesThroughItsGroup() {
        ServerLibrary lib;
        QVERIFY(lib.created && lib.granted);
        // Read with the service's own login, since the catalogue's role is refused this table. The
        // test needs the real borrower to prove that the page does not show one.
        const QString borrower =
            TestServer::Psql(lib.service, u"SELECT 借书者 FROM lendbook WHERE 图书编号 = 'I247-001';"_s)
                .out.trimmed();
        const QString due =
            TestServer::Psql(
                lib.service,
                u"SELECT to_char(还书时间, 'YYYY-MM-DD') FROM lendbook WHERE 图书编号 = 'I247-001';"_s)
                .out.trimmed();
        // Empty values would spoil the checks below: every text contains the empty string, so the
        // search for the borrower would say nothing.
        QVERIFY(!borrower.isEmpty() && !due.isEmpty());
        // Both times are 20 ms, so a change shows well within the time that the QTRY macros wait.
        Catalogue catalogue(
            std::make_unique<ServerCatalogueSource>(lib.service, AsRole(lib.service, lib.role)),
            CatalogueTiming{std::chrono::milliseconds(20), std::chrono::milliseconds(20)});
        // The site gets a function and asks for the view through it, so later answers can use
        // newer data. The lambda refers to catalogue, which is declared first and so outlives the
        // site.
        CatalogueSite site([&] { return catalogue.view(); });
        const WebResponse found = site.answer({"/search", {{"q", "楼梦"}}});
        QCOMPARE(ListedTitles(found.body), QStringList{u"红楼梦"_s});
        const QString page = VisibleText(site.answer({"/book", {{"n", "i247-001"}}}).body);
        QVERIFY2(page.contains(u"状态 借出（应还日期 %1）"_s.arg(due)), qPrintable(page));
        QVERIFY(!page.contains(borrower));
        QVERIFY(VisibleText(site.answer({"/book", {{"n", "I247-002"}}}).body).contains(u"状态 在馆"_s));

        // A desk's change shows at the next poll.
        QVERIFY(TestServer::Psql(lib.service,
                                 u"INSERT INTO book (图书编号, \"ISBN\", 书名, 作者, 状况) VALUES "
                                 u"('I247-100', '1', '红楼梦新证', '周汝昌', '在馆');"
                                 " UPDATE book SET 状况 = '在馆' WHERE 图书编号 = 'I247-001';"_s)
                    .ok);
        QTRY_COMPARE(ListedTitles(site.answer({"/search", {{"q", "楼梦"}}}).body),
                     (QStringList{u"红楼梦"_s, u"红楼梦新证"_s}));
        // The statement above changes the book and not its loan, so the state of the book decides
        // what is shown.
        QTRY_VERIFY(VisibleText(site.answer({"/book", {{"n", "I247-001"}}}).body).contains(u"状态 在馆"_s));
    }

    void refusedEverythingElse_data() {
        QTest::addColumn<QString>("sql");
        QTest::newRow("readers") << u"SELECT 姓名 FROM reader"_s;
        QTest::newRow("loans' borrowers") << u"SELECT 借书者 FROM lendbook"_s;
        // Counting rows names no column but still needs the right to read the table.
        QTest::newRow("loans at all") << u"SELECT count(*) FROM lendbook"_s;
        QTest::newRow("the book table") << u"SELECT 书名 FROM book"_s;
        QTest::newRow("accounts") << u"SELECT \"UserID\" FROM admin"_s;
        QTest::newRow("rules") << u"SELECT * FROM rule"_s;
        QTest::newRow("no borrower in the view") << u"SELECT 借书者 FROM catalogue_books"_s;
        QTest::newRow("writing through the view") << u"UPDATE catalogue_books SET 书名 = 'x'"_s;
        QTest::newRow("adding a book") << u"INSERT INTO book (图书编号) VALUES ('X')"_s;
        QTest::newRow("a table of its own") << u"CREATE TABLE notes (x int)"_s;
        // PostgreSQL lets every role run a new function unless that right is taken away, so
        // refusing the tables would not be enough to stop this call.
        QTest::newRow("an operator's function") << u"SELECT library_drop_operator('staff')"_s;
    }
    void refusedEverythingElse() {
        QFETCH(QString, sql);
        // Static, so the library is made for the first row and used by the rest. That works
        // because no statement here is expected to change anything.
        static ServerLibrary lib;
        QVERIFY(lib.created && lib.granted);
        const ConnectionPtr conn = lib.asRole();
        // Shows first that the login works and the view can be read. Without this, a failed
        // connection would look like a refusal in the next line.
        QCOMPARE(Execute(conn, u"SELECT count(*) FROM catalogue_books"_s).Field(0).toInteger(), 34);
        QVERIFY_THROWS_EXCEPTION(DbError, Execute(conn, sql));
    }

    // A library made before the catalogue gets its group and view from library-admin.
    void webCatalogueMendsAnOlderLibrary() {
        ServerLibrary lib;
        QVERIFY(lib.created && lib.granted);
        const QString group = ServerAccounts::CatalogueGroup(lib.database);
        // Takes the library back to the state before it had a catalogue. The order matters:
        // PostgreSQL will not drop a role that still holds rights, so DROP OWNED removes those of
        // the group first.
        QVERIFY(TestServer::Psql(lib.service,
                                 u"DROP VIEW catalogue_books; DROP FUNCTION library_catalogue_group;"
                                 " DROP OWNED BY \"%1\"; DROP ROLE \"%1\";"_s.arg(group))
                    .ok);
        // Confirms that the view is really gone, so that the success further down is the work of
        // web-catalogue.
        QVERIFY_THROWS_EXCEPTION(DbError, Execute(lib.asRole(), u"SELECT count(*) FROM catalogue_books"_s));
        const AdminRun run = Admin({u"web-catalogue"_s, u"--server"_s, lib.service});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains(u"书目查询的组 %1 只能读取图书和借阅的应还日期"_s.arg(group)),
                 qPrintable(run.out));
        // This GRANT and the access line below are printed for the administrator to use. In that
        // line, + before the group's name makes it apply to the members of the group.
        QVERIFY2(run.out.contains(u"GRANT \"%1\" TO library_catalogue"_s.arg(group)), qPrintable(run.out));
        QVERIFY2(run.out.contains(u"hostssl \"%1\" +\"%2\" "_s.arg(lib.database, group)),
                 qPrintable(run.out));
        // Dropping the group ended the role's membership, and the new group starts empty, so the
        // test grants it again by hand.
        QVERIFY(TestServer::Psql(lib.service, u"GRANT \"%1\" TO \"%2\";"_s.arg(group, lib.role)).ok);
        QCOMPARE(Execute(lib.asRole(), u"SELECT count(*) FROM catalogue_books"_s).Field(0).toInteger(), 34);
        // Run again, it changes nothing.
        QCOMPARE(Admin({u"web-catalogue"_s, u"--server"_s, lib.service}).exitCode, 0);
        // The role can still read the same 34 books, so the second run has kept both the view and
        // the membership.
        QCOMPARE(Execute(lib.asRole(), u"SELECT count(*) FROM catalogue_books"_s).Field(0).toInteger(), 34);
    }
};

QTEST_GUILESS_MAIN(TestCatalogueServer)
#include "tst_catalogue_server.moc"
