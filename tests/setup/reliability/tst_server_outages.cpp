// The server store when things go wrong, each on a server of the test's own: a desk killed in the
// middle of a transaction, the server restarted under a logged-in desk, the server stopped at
// start-up, and a statement that runs out of time.

#include "DeskProcess.h"
#include "MessageRecorder.h"
#include "PrivateServer.h"
#include "ShellFixture.h"
#include "TestLibrary.h"
#include "TestServer.h"
#include "core/OpenLibrary.h"
#include "db/Passwords.h"
#include "db/Schema.h"
#include "db/Store.h"
#include "db/pg/ServerStore.h"
#include "setup/LibraryCheck.h"
#include "setup/LibraryCreation.h"
#include "setup/ServerAuthority.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kPassword = u"Desk-Pass-2024"_s;

}  // namespace

class tst_server_outages : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateServer> server_;

    // A new library on the server: the rules, the administrator, readers R1 and R2, books B1 and B2.
    void MakeLibrary() {
        QVERIFY(server_->psql(u"SELECT 1"_s));
        // The previous test's library goes first; nothing else uses this server.
        QVERIFY(TestServer::Psql(server_->adminService(),
                                 u"DROP DATABASE IF EXISTS library WITH (FORCE); CREATE DATABASE library;"_s)
                    .ok);
        const ConnectionPtr conn = OpenServerDatabase(server_->service(), server_->deskDirectory());
        TestLibrary::DropLibraryRoles(conn);
        Transaction transaction(conn);
        CreateServerSchema(conn);
        NewLibrary library;
        library.administratorPassword = kPassword;
        WriteLibraryRows(conn, library);
        InstallServerAuthority(conn);
        TestLibrary::MakeRoles(conn, {{u"administrator"_s, kPassword, u"0"_s}});
        for (const QString &card : {u"R1"_s, u"R2"_s})
            Execute(
                conn,
                u"INSERT INTO reader (借书证号, 姓名, 性别, 身份, 班级, 借书数) VALUES (?, '读者', '男', '学生', '高一', 0)"_s,
                {card});
        for (const QString &book : {u"B1"_s, u"B2"_s})
            Execute(
                conn,
                u"INSERT INTO book (图书编号, \"ISBN\", 书名, 作者, 状况) VALUES (?, '978', '书', '作者', '在馆')"_s,
                {book});
        transaction.Commit();
    }

    ConnectionPtr Library() const { return OpenServerLibrary(server_->service(), server_->deskDirectory()); }

    Value Scalar(const QString &sql, const Params &params = {}) const {
        Recordset rs = Execute(Library(), sql, params);
        return rs.Eof() ? Value() : rs.Field(0);
    }

    // The sessions on the library's database, other than the one asking, that meet the condition.
    int Sessions(const QString &condition) const {
        QString count;
        if (!server_->psql(u"SELECT count(*) FROM pg_stat_activity WHERE datname = 'library' AND "
                           "pid <> pg_backend_pid() AND "_s +
                               condition,
                           &count))
            return -1;
        return count.toInt();
    }

  private Q_SLOTS:
    void initTestCase() {
        if (!ServerStoreAvailable())
            QSKIP("this build has no server store");
        server_ = std::make_unique<PrivateServer>();
        QVERIFY2(server_->ok(), "the private PostgreSQL server did not start");
    }
    void cleanupTestCase() { server_.reset(); }
    void init() {
        ResetShell();
        if (!server_->psql(u"SELECT 1"_s))
            QVERIFY(server_->start());
    }
    void cleanup() { ResetShell(); }

    void aDeskKilledMidTransactionLeavesEachCommandWholeOrNotAtAll() {
        MakeLibrary();
        const int rounds = 30;
        QRandomGenerator random(20241223);
        int midTransaction = 0;
        for (int n = 0; n < rounds; ++n) {
            {
                DeskProcess desk(server_->deskDirectory());
                desk.send({u"cycle"_s, u"R1"_s, u"B1"_s});
                QVERIFY(desk.waitFor(u"CYCLING"_s));
                // The desk is frozen and the server asked whether it is inside a command's
                // transaction; it is let go on until it is (every fourth round: wherever it is).
                bool inside = false;
                for (int tries = 0; tries < 200 && !inside; ++tries) {
                    ::kill(pid_t(desk.pid()), SIGCONT);
                    QThread::usleep(random.bounded(200, 5000));
                    ::kill(pid_t(desk.pid()), SIGSTOP);
                    inside = Sessions(u"xact_start IS NOT NULL"_s) > 0;
                    if (n % 4 == 3)
                        break;
                }
                midTransaction += inside;
                desk.kill();
            }
            // The server rolls the killed desk's transaction back once it sees the connection gone.
            QTRY_COMPARE_WITH_TIMEOUT(Sessions(u"xact_start IS NOT NULL"_s), 0, 10000);
            const QStringList problems = CheckLibrary(Library());
            QVERIFY2(problems.isEmpty(), qPrintable(u"round %1: "_s.arg(n) + problems.join(u'\n')));
            const qint64 loans = Scalar(u"SELECT count(*) FROM lendbook WHERE 图书编号 = 'B1'"_s).toInteger();
            QVERIFY(loans == 0 || loans == 1);
            QCOMPARE(Scalar(u"SELECT 借书数 FROM reader WHERE 借书证号 = 'R1'"_s).toInteger(), loans);
        }
        QVERIFY2(midTransaction >= rounds / 2, qPrintable(QString::number(midTransaction)));
        qInfo("%d kills, %d inside a command's transaction", rounds, midTransaction);
    }

    void theServerRestartedUnderALoggedInDesk() {
        MakeLibrary();
        DeskProcess desk(server_->deskDirectory());
        QVERIFY(desk.run({u"login"_s, u"administrator"_s, kPassword}).ok);
        const DeskReply lent = desk.run({u"lend"_s, u"R1"_s, u"B1"_s});
        QCOMPARE(lent.prompts, QStringList{u"借阅成功"_s});

        QVERIFY(server_->restart());
        // The next command connects again and works; so does the login's own connection.
        const DeskReply returned = desk.run({u"return"_s, u"R1"_s, u"B1"_s});
        QCOMPARE(returned.prompts, QStringList{u"还书成功"_s});
        QVERIFY(desk.run({u"login"_s, u"administrator"_s, kPassword}).ok);
        QCOMPARE(desk.run({u"lend"_s, u"R2"_s, u"B2"_s}).prompts, QStringList{u"借阅成功"_s});
        QCOMPARE(CheckLibrary(Library()), QStringList());
        QCOMPARE(Scalar(u"SELECT 借书者 FROM lendbook"_s).toText(), u"R2"_s);
    }

    void aCommandWhileTheServerIsDownFailsAndTheNextOneWorks() {
        MakeLibrary();
        DeskProcess desk(server_->deskDirectory());
        QVERIFY(server_->stop());
        const DeskReply down = desk.run({u"lend"_s, u"R1"_s, u"B1"_s});
        QCOMPARE(down.prompts.size(), 1);
        QVERIFY2(down.last().startsWith(u"我们很抱歉的提示您系统发生了如下错误"_s), qPrintable(down.last()));
        QVERIFY2(down.last().contains(server_->service()), qPrintable(down.last()));
        QVERIFY(server_->start());
        QCOMPARE(desk.run({u"lend"_s, u"R1"_s, u"B1"_s}).prompts, QStringList{u"借阅成功"_s});
    }

    void theServerStoppedAtStartUp() {
        MakeLibrary();
        // A password the desks' password file holds never reaches a message.
        QTemporaryDir home;
        const QString passFile = home.filePath(u"pgpass"_s);
        QFile pass(passFile);
        QVERIFY(pass.open(QIODevice::WriteOnly));
        pass.write("*:*:*:*:Pg-Secret-7731\n");
        pass.close();
        QFile::setPermissions(passFile, QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray savedPassFile = qgetenv("PGPASSFILE");
        qputenv("PGPASSFILE", QFile::encodeName(passFile));
        SetLibraryDirectoryForTesting(server_->deskDirectory());
        QVERIFY(server_->stop());
        {
            // Nothing is read before the operator's own login: the login window opens, and its
            // attempt fails with the notice that names the service.
            MessageRecorder rec;
            QVERIFY(Shell::Start());
            QVERIFY(Shell::LoginWindow());
            QVERIFY(rec.messages.isEmpty());
            TypeLogin(u"administrator"_s, kPassword);
            QCOMPARE(rec.messages.size(), 1);
            const Message &report = rec.messages[0];
            QCOMPARE(report.icon, MessageIcon::None);
            QVERIFY2(report.prompt.contains(server_->service()), qPrintable(Describe(report)));
            QVERIFY(!report.prompt.contains(u"Pg-Secret-7731"_s));
            QVERIFY(!Shell::MainWindow()->isEnabled());
        }
        ResetShell();
        FlushDeletes();
        QVERIFY(server_->start());
        {
            MessageRecorder rec;
            QVERIFY(Shell::Start());
            QVERIFY(Shell::LoginWindow());
            QVERIFY(rec.messages.isEmpty());
        }
        ResetShell();
        SetLibraryDirectoryForTesting(QString());
        qputenv("PGPASSFILE", savedPassFile);
    }

    void aStatementThatRunsOutOfTimeStoresNothing() {
        MakeLibrary();
        QVERIFY(server_->psql(u"ALTER DATABASE library SET statement_timeout = '500ms'"_s));
        DeskProcess desk(server_->deskDirectory());
        {
            // Another session holds the reader's row: the loan's write of the reader waits, and is
            // given up when its time is out.
            const ConnectionPtr holder = Library();
            Transaction hold(holder);
            Execute(holder, u"UPDATE reader SET 借书数 = 借书数 WHERE 借书证号 = 'R1'"_s);
            const DeskReply timedOut = desk.run({u"lend"_s, u"R1"_s, u"B1"_s});
            QCOMPARE(timedOut.prompts.size(), 1);
            QVERIFY2(timedOut.last().startsWith(u"我们很抱歉的提示您系统发生了如下错误"_s),
                     qPrintable(timedOut.last()));
        }
        QCOMPARE(Scalar(u"SELECT count(*) FROM lendbook"_s).toInteger(), 0);
        QCOMPARE(Scalar(u"SELECT 状况 FROM book WHERE 图书编号 = 'B1'"_s).toText(), u"在馆"_s);
        QCOMPARE(desk.run({u"lend"_s, u"R1"_s, u"B1"_s}).prompts, QStringList{u"借阅成功"_s});
        QCOMPARE(CheckLibrary(Library()), QStringList());
        QVERIFY(server_->psql(u"ALTER DATABASE library RESET statement_timeout"_s));
    }
};

QTEST_MAIN(tst_server_outages)
#include "tst_server_outages.moc"
