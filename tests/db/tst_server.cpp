// The server store's own behaviour: a session the server ends, and a commit whose answer is lost.

#include "MessageRecorder.h"
#include "ServerCuts.h"
#include "TestLibrary.h"
#include "circulation/Lending.h"
#include "core/OpenLibrary.h"
#include "core/gdeclar.h"
#include "db/Dialect.h"
#include "db/LibrarySettings.h"
#include "db/OperatorCredentials.h"
#include "db/Statements.h"
#include "db/Store.h"
#include "db/Transaction.h"
#include "db/pg/NumberedMarks.h"
#include "db/pg/PgEngine.h"
#include "db/pg/ServerStore.h"
#include "settings/SettingsCommands.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstring>
#include <list>
#include <memory>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

// Checks how the PostgreSQL store behaves when a session is refused, ended, cancelled or cut off
// during a commit. A test does its work on one connection, often called desk, while another
// connection or the cutting proxy breaks that session. It then compares the DbError's number, text
// or SQLSTATE and, where the session was broken, runs a further command on the same connection.
// The break has to be arranged before the command it is meant to hit. CuttingProxy runs in a
// thread of its own and takes its orders through two atomics.
Q_DECLARE_METATYPE(ServerCuts::Cut)

namespace {

// The caller owns the returned descriptor. With listen set the path is created by bind and must
// not exist yet; without it the path must already have a listener. A failure ends the whole test
// program through qFatal, so callers check nothing.
int UnixSocket(const QString &path, bool listen) {
    const QByteArray name = path.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed sun_path must keep at least one NUL after the name, so a name as long as the
    // array is refused too: with the 108 bytes Linux gives it, 107 is the longest that passes.
    if (std::size_t(name.size()) >= sizeof address.sun_path)
        qFatal("socket path too long: %s", name.constData());
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const auto *generic = reinterpret_cast<const sockaddr *>(&address);
    const bool ok = listen ? ::bind(fd, generic, sizeof address) == 0 && ::listen(fd, 8) == 0
                           : ::connect(fd, generic, sizeof address) == 0;
    if (!ok)
        qFatal("socket %s: %s", name.constData(), std::strerror(errno));
    return fd;
}

bool WriteAll(int fd, const char *data, qsizetype size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, std::size_t(size));
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

// Stands between the program and the server on a Unix socket of its own and passes every byte on,
// except that it can lose the next COMMIT: pass it to the server and then cut both ways (the
// server commits, the program never hears it), or cut without passing it (the server never sees
// it); or, at the next COMMIT, go silent on that connection while keeping it open.
class CuttingProxy {
  public:
    enum Cut { None, AfterCommit, BeforeCommit };
    // Whom a stall at the next COMMIT silences: its connection (a hung backend), or every
    // connection, new ones included (a network device that swallows what it is sent).
    enum Silenced { ThatConnection, Everything };

    // The socket is named as libpq looks for it when host is a directory and port is 5432, which
    // is what the test's service file says.
    CuttingProxy(const QString &serverSocket, const QString &directory)
        : serverSocket_(serverSocket), listener_(UnixSocket(directory + u"/.s.PGSQL.5432"_s, true)) {
        // Started in the body, when listener_, cut_ and stop_ are already initialised. The thread
        // reaches them through this, which is also why the class cannot be copied.
        thread_ = std::thread([this] { serve(); });
    }
    ~CuttingProxy() {
        // serve() sees the flag at its next round and closes its pairs. The listener is closed
        // after the join, since the thread still polls it until then.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    CuttingProxy(const CuttingProxy &) = delete;
    CuttingProxy &operator=(const CuttingProxy &) = delete;

    void cutAtNextCommit(Cut cut) { cut_ = cut; }
    // How many times the client has spoken after the server answered: its round trips.
    int roundTrips() const { return roundTrips_; }
    void countAgain() {
        roundTrips_ = 0;
        serverSpokeLast_ = true;
    }
    // Stops passing bytes on, and new connections, while keeping every connection open: a server
    // that hangs, or a network device that swallows what it is sent. A stall ends by itself after
    // 20 s, so that a program that waits on it fails its test instead of hanging it.
    void stall(bool stalled) {
        stalledSince_ = Now();
        stalled_ = stalled;
    }
    // At the next COMMIT: passes it on (AfterCommit) or not (BeforeCommit), then goes silent.
    void stallAtNextCommit(Cut cut, Silenced silenced) {
        silenced_ = silenced;
        stallAtCommit_ = cut;
    }

  private:
    struct Pair {
        int client, server;
        bool silent = false;
    };

    void serve() {
        std::list<Pair> pairs;
        while (!stop_) {
            if (stalled_ && Now() - stalledSince_.load() >= std::chrono::seconds(20))
                stalled_ = false;
            if (stalled_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            std::vector<std::list<Pair>::iterator> polled;
            for (auto p = pairs.begin(); p != pairs.end(); ++p) {
                if (p->silent)
                    continue;
                polled.push_back(p);
                fds.push_back({p->client, POLLIN, 0});
                fds.push_back({p->server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            for (std::size_t i = 0; i < polled.size(); ++i) {
                Pair &p = *polled[i];
                const std::size_t at = 1 + 2 * i;
                const bool open = (!fds[at].revents || pass(p, p.client, p.server, true)) &&
                                  (p.silent || !fds[at + 1].revents || pass(p, p.server, p.client, false));
                if (open)
                    continue;
                ::close(p.client);
                ::close(p.server);
                pairs.erase(polled[i]);
            }
            if (fds[0].revents & POLLIN)
                pairs.push_back({::accept(listener_, nullptr, nullptr), UnixSocket(serverSocket_, false)});
        }
        for (const Pair &p : pairs) {
            ::close(p.client);
            ::close(p.server);
        }
    }

    // Passes what arrived; false once the pair is to be closed.
    bool pass(Pair &pair, int from, int to, bool fromClient) {
        char buffer[65536];
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        if (fromClient && serverSpokeLast_.exchange(false))
            ++roundTrips_;
        if (!fromClient)
            serverSpokeLast_ = true;
        // The simple-query message "COMMIT": 'Q', its length (4 + 7), the text and its NUL; or, in a
        // pipeline, the Parse message of an unnamed "COMMIT": 'P', its length, the empty name.
        static const QByteArray commit(
            "Q\0\0\0\x0b"
            "COMMIT\0",
            12);
        static const QByteArray parsedCommit("\0COMMIT\0", 8);
        qsizetype found = -1;
        if (fromClient && (cut_ != None || stallAtCommit_ != None)) {
            const QByteArray sent(buffer, got);
            found = sent.indexOf(commit);
            const qsizetype parsed = sent.indexOf(parsedCommit);
            if (found < 0 && parsed >= 5 && sent[parsed - 5] == 'P')
                found = parsed - 5;
        }
        if (found < 0)
            return WriteAll(to, buffer, got);
        if (const Cut stallAt = stallAtCommit_.exchange(None); stallAt != None) {
            WriteAll(to, buffer, stallAt == AfterCommit ? got : found);
            pair.silent = true;
            if (silenced_ == Everything)
                stall(true);
            return true;
        }
        const Cut cut = cut_.exchange(None);
        WriteAll(to, buffer, cut == AfterCommit ? got : found);
        return false;
    }

    QString serverSocket_;
    int listener_;
    std::atomic<Cut> cut_{None};
    std::atomic<Cut> stallAtCommit_{None};
    std::atomic<Silenced> silenced_{ThatConnection};
    std::atomic<int> roundTrips_{0};
    std::atomic<bool> serverSpokeLast_{true};
    std::atomic<bool> stalled_{false};
    static std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }
    std::atomic<std::chrono::steady_clock::time_point> stalledSince_{};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The service "proxied", in `directory`'s pg_service.conf, reaches the fixture's server through
// a CuttingProxy whose socket is in `directory`.
std::unique_ptr<CuttingProxy> ProxyTo(const TestLibrary &lib, const QString &directory,
                                      const QString &options = {}) {
    Recordset where = lib.query(
        u"SELECT current_user, current_database(), current_setting('unix_socket_directories'),"
        " current_setting('port')"_s);
    auto proxy = std::make_unique<CuttingProxy>(
        where.Field(2).toText() + u"/.s.PGSQL."_s + where.Field(3).toText(), directory);
    QFile services(QDir(directory).filePath(LibrarySettings::ServiceFileName));
    if (!services.open(QIODevice::WriteOnly))
        qFatal("cannot write the proxy's service file");
    services.write(u"[proxied]\nhost=%1\nport=5432\nuser=%2\ndbname=%3\n"_s
                       .arg(directory, where.Field(0).toText(), where.Field(1).toText())
                       .toUtf8());
    if (!options.isEmpty())
        services.write(u"options=%1\n"_s.arg(options).toUtf8());
    return proxy;
}

// The desk's commands reach the fixture's server through a CuttingProxy, under the rules
// {10, 5, 60, 30}.
struct ProxiedDesk {
    ProxiedDesk() {
        proxy = ProxyTo(lib, proxyDir.path());
        QFile settings(QDir(proxyDir.path()).filePath(LibrarySettings::FileName));
        if (!settings.open(QIODevice::WriteOnly))
            qFatal("cannot write the proxied library.ini");
        settings.write("[store]\nengine=postgresql\nservice=proxied\n");
        settings.close();
        SetLibraryDirectoryForTesting(proxyDir.path());
        gdeclar.gMaxBooks = {10, 5};
        gdeclar.gLoanDays = {60, 30};
    }
    ~ProxiedDesk() { PgEngine::CloseIdleSessions(); }

    TestLibrary lib;
    QTemporaryDir proxyDir{u"/tmp/lib-proxy-XXXXXX"_s};
    std::unique_ptr<CuttingProxy> proxy;
    MessageRecorder messages;
};

}  // namespace

class tst_server : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Skipping here skips the row about to run. The marks test works on text alone and so runs
    // without a server.
    void init() {
        if (!TestLibrary::OnServer() &&
            QByteArray(QTest::currentTestFunction()) != "marksAreNumberedForTheServer")
            QSKIP("runs on a test server (LIBRARY_TEST_PGSERVICE)");
    }

    // gdeclar is global: the connection and grade one test puts there would otherwise reach the
    // next.
    void cleanup() { gdeclar = AppState(); }

    // The one change the server's engine makes to a statement: its marks numbered, those in a
    // literal, a quoted name or a comment left alone.
    void marksAreNumberedForTheServer_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("sent");
        QTest::newRow("marks in order")
            << u"select * from reader where nocase(借书证号) = nocase(?) and 借书数 <> ?"_s
            << u"select * from reader where nocase(借书证号) = nocase($1) and 借书数 <> $2"_s;
        QTest::newRow("literals and names") << u"select '?', \"a?\", 'it''s ?' from book where 书名 = ?"_s
                                            << u"select '?', \"a?\", 'it''s ?' from book where 书名 = $1"_s;
        // The line comment ends at its newline, so of the four question marks the first and the
        // last are numbered.
        QTest::newRow("comments") << u"select ? -- why?\n, /* ? */ ?"_s
                                  << u"select $1 -- why?\n, /* ? */ $2"_s;
        QTest::newRow("unclosed literal") << u"select ?, 'a?"_s << u"select $1, 'a?"_s;
        QTest::newRow("names left as written")
            << u"select \"UserID\", Class from admin"_s << u"select \"UserID\", Class from admin"_s;
    }
    void marksAreNumberedForTheServer() {
        QFETCH(QString, statement);
        QFETCH(QString, sent);
        QCOMPARE(QString::fromUtf8(pg::WithNumberedMarks(statement).text), sent);
    }

    void opensOnlyALibrary_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("empty database") << u"DROP SCHEMA public CASCADE; CREATE SCHEMA public"_s;
        QTest::newRow("a table missing") << u"DROP TABLE rule"_s;
        QTest::newRow("another program's marks") << u"UPDATE library_meta SET application_id = 0"_s;
        QTest::newRow("no marks") << u"DELETE FROM library_meta"_s;
    }
    void opensOnlyALibrary() {
        QFETCH(QString, change);
        TestLibrary lib;
        RunServerScript(lib.connect(), change);
        try {
            lib.connect();
            QFAIL("opened a database that holds no library");
        } catch (const DbError &e) {
            QCOMPARE(e.number(), StoreErrors::NotALibrary);
            QCOMPARE(e.description(), u"数据库服务 library 的数据库不是图书管理系统的数据库。"_s);
        }
    }

    // The password comes from libpq's password file only; a wrong one is refused at opening, and
    // the report names the service, never the password.
    void passwordComesFromThePasswordFile_data() {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("opens");
        QTest::newRow("right") << QByteArray("right-one") << true;
        QTest::newRow("wrong") << QByteArray("wrong-one") << false;
    }
    void passwordComesFromThePasswordFile() {
        QFETCH(QByteArray, password);
        QFETCH(bool, opens);
        TestLibrary lib;
        RunServerScript(lib.connect(),
                        u"DO $$BEGIN CREATE ROLE library_password LOGIN; EXCEPTION WHEN duplicate_object THEN"
                        " NULL; END$$; ALTER ROLE library_password PASSWORD 'right-one';"
                        " GRANT USAGE ON SCHEMA public TO library_password; GRANT SELECT ON library_meta TO "
                        "library_password;"
                        " DO $$BEGIN EXECUTE format('GRANT CONNECT ON DATABASE %I TO library_password', "
                        "current_database());"
                        " END$$"_s);
        Recordset where = lib.query(
            u"SELECT current_database(), current_setting('unix_socket_directories'), current_setting('port')"_s);
        QTemporaryDir dir;
        QFile file(dir.filePath(u"pgpass"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("*:*:*:library_password:" + password + '\n');
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        QFile services(dir.filePath(LibrarySettings::ServiceFileName));
        QVERIFY(services.open(QIODevice::WriteOnly));
        // Named as beside the program: found beside the service file, wherever the program started.
        services.write(u"[desks]\nhost=%1\nport=%2\ndbname=%3\nuser=library_password\npassfile=pgpass\n"_s
                           .arg(where.Field(1).toText(), where.Field(2).toText(), where.Field(0).toText())
                           .toUtf8());
        services.close();
        try {
            QCOMPARE(OpenServerLibrary(u"desks"_s, dir.path())->serviceName(), u"desks"_s);
            QVERIFY2(opens, "a wrong password was taken");
        } catch (const DbError &e) {
            QVERIFY2(!opens, qPrintable(e.description()));
            QCOMPARE(e.number(), StoreErrors::NotALibrary);
            QVERIFY2(
                e.description().startsWith(u"数据库服务器（服务 desks）拒绝了登录：用户名或密码不对。（"_s),
                qPrintable(e.description()));
            QVERIFY2(e.description().contains(u"password authentication failed"_s),
                     qPrintable(e.description()));
            QVERIFY(!e.description().contains(u"-one"_s));
        }
    }

    // What a server restart does to every session: the server ends it. The next command fails with
    // the notice's text, the one after connects again with the session's settings.
    void endedSessionFailsOneCommandThenConnectsAgain() {
        TestLibrary lib;
        lib.exec(u"INSERT INTO book (图书编号, 入库时间) VALUES ('B1', '2024-03-05 08:09:10')"_s);
        const ConnectionPtr desk = lib.connect();
        const qint64 session = Execute(desk, u"SELECT pg_backend_pid()"_s).Field(0).toInteger();
        // The second argument makes the server wait up to 10 seconds for the session to be gone
        // and then give true. Without the wait the next command could still be answered by the
        // dying session.
        QCOMPARE(lib.scalar(u"SELECT pg_terminate_backend(?, 10000)"_s, {session}).toInteger(), 1);

        try {
            OpenRecords(desk, u"select * from book"_s);
            QFAIL("a command on an ended session did not fail");
        } catch (const DbError &e) {
            QCOMPARE(e.number(), EngineCodes::IoError);
            QVERIFY2(e.description().startsWith(
                         u"与数据库服务器（服务 library）的连接中断了，这一次的操作没有完成。（"_s),
                     qPrintable(e.description()));
        }
        Recordset books = OpenRecords(desk, u"select * from book"_s);
        // The time in the stored shape shows that the new session got its date settings again; the
        // different process number below shows that it is a new one.
        QCOMPARE(books.Field(Schema::Book::StockedTime).toText(), u"2024-03-05 08:09:10"_s);
        QVERIFY(Execute(desk, u"SELECT pg_backend_pid()"_s).Field(0).toInteger() != session);

        // Inside a transaction: the write fails, nothing of it stays, the next transaction works.
        const qint64 again = Execute(desk, u"SELECT pg_backend_pid()"_s).Field(0).toInteger();
        {
            Transaction t(desk);
            Execute(desk, u"INSERT INTO reader (借书证号) VALUES ('R1')"_s);
            lib.exec(u"SELECT pg_terminate_backend(?, 10000)"_s, {again});
            // R1 went with the ended session. Connecting again quietly here would store R2 outside
            // the transaction, so the write has to fail and still leave the connection usable for
            // R3.
            QVERIFY_THROWS_EXCEPTION(DbError,
                                     Execute(desk, u"INSERT INTO reader (借书证号) VALUES ('R2')"_s));
        }
        {
            Transaction t(desk);
            Execute(desk, u"INSERT INTO reader (借书证号) VALUES ('R3')"_s);
            t.Commit();
        }
        QCOMPARE(lib.query(u"SELECT 借书证号 FROM reader"_s).RecordCount(), 1);
        QCOMPARE(lib.scalar(u"SELECT 借书证号 FROM reader"_s).toText(), u"R3"_s);
    }

    // A read the server cuts off, before its first row, halfway or at its last, ends in the
    // failure that names the cut; the connection then serves the next command.
    void readCutOffHalfwayFailsWithItsCause_data() {
        QTest::addColumn<ServerCuts::Cut>("cut");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("number");
        QTest::addColumn<QByteArray>("state");
        const QString cancelled =
            u"数据库服务器中止了这一次的操作（超过了服务器规定的时间，或被服务器的管理员取消），"
            "操作没有完成。（ERROR:  canceling statement due to user request"_s;
        const QString lost = u"与数据库服务器（服务 library）的连接中断了，这一次的操作没有完成。（"_s;
        // The first, a middle and the last of the 2000 rows the test stores, each cut in two ways:
        // six rows of data.
        for (const int row : {1, 1000, 2000}) {
            QTest::addRow("cancelled at row %d", row) << ServerCuts::Cut::Cancel << row << cancelled
                                                      << EngineCodes::Interrupted << QByteArray("57014");
            QTest::addRow("session ended at row %d", row)
                << ServerCuts::Cut::Terminate << row << lost << EngineCodes::IoError << QByteArray("57P01");
        }
    }
    void readCutOffHalfwayFailsWithItsCause() {
        QFETCH(ServerCuts::Cut, cut);
        QFETCH(int, row);
        QFETCH(QString, notice);
        QFETCH(int, number);
        QFETCH(QByteArray, state);
        TestLibrary lib;
        // A title is 40 characters of 3 bytes in UTF-8, so the titles alone come to 240000 bytes
        // and part of the answer can already be on its way when row 1000 is cut.
        RunServerScript(lib.connect(),
                        u"INSERT INTO book (图书编号, 书名) SELECT 'B' || lpad(g::text, 5, '0'),"
                        " repeat('书', 40) FROM generate_series(1, 2000) g"_s);
        ServerCuts::PauseAtRow(lib.connect(), Schema::Table::Book, row, 30);
        const ConnectionPtr desk = lib.connect();
        {
            // The cutter is given a connection of its own and is gone before desk is used again.
            // Its cut() is checked afterwards, so that a failure with another origin does not pass
            // for the cut.
            ServerCuts::CutWhenPaused cutter(lib.connect(), cut);
            try {
                OpenRecords(desk, Sql::AllRows(Schema::Table::Book));
                QFAIL("a read cut off halfway gave rows");
            } catch (const DbError &e) {
                QVERIFY2(e.description().startsWith(notice), qPrintable(e.description()));
                QCOMPARE(e.number(), number);
                QCOMPARE(e.nativeCode(), state);
            }
            QVERIFY(cutter.cut());
        }
        // The same connection answers after both kinds of cut, and the broken read took no row
        // away.
        QCOMPARE(Execute(desk, u"SELECT count(*) FROM book_rows"_s).Field(0).toInteger(), 2000);
    }

    // The notice names the server's cause, told by its SQLSTATE, and keeps that SQLSTATE.
    void failuresNameTheirCause_data() {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("number");
        QTest::newRow("statement timeout")
            << QByteArray("57014")
            << u"数据库服务器中止了这一次的操作（超过了服务器规定的时间，或被服务器的管理员取消），操作没有完成。（"_s
            << EngineCodes::Interrupted;
        QTest::newRow("lock timeout")
            << QByteArray("55P03") << u"要用的数据正被另一个程序使用，请稍后再试。（"_s << EngineCodes::Busy;
        QTest::newRow("permission") << QByteArray("42501") << u"没有在数据库服务器上做这件事的权限。（"_s
                                    << EngineCodes::ReadOnly;
        QTest::newRow("disk full") << QByteArray("53100")
                                   << u"数据库服务器的磁盘空间已满，数据没有能够写入。（"_s
                                   << EngineCodes::Full;
        // 53100 and 53300 share the class 53 but neither the notice nor the number, so the class
        // alone cannot decide.
        QTest::newRow("too many sessions")
            << QByteArray("53300")
            << u"数据库服务器的资源（内存或连接数）不够用，操作没有完成，请稍后再试。（"_s
            << EngineCodes::Busy;
        QTest::newRow("read-only server")
            << QByteArray("25006") << u"数据库服务器现在只允许读取，不能写入。（"_s << EngineCodes::ReadOnly;
        QTest::newRow("duplicate key")
            << QByteArray("23505") << u"该编号已经存在，不能重复添加。（"_s << EngineCodes::Unique;
        QTest::newRow("other") << QByteArray("P0001") << u"数据库发生错误。（"_s << EngineCodes::Error;
    }
    void failuresNameTheirCause() {
        QFETCH(QByteArray, state);
        QFETCH(QString, notice);
        QFETCH(int, number);
        TestLibrary lib;
        const ConnectionPtr desk = lib.connect();
        // Raising the state by hand gives the error without its condition: no full disk is needed
        // for 53100. The fixed message lets the test compare the notice together with the server's
        // text.
        RunServerScript(desk,
                        u"CREATE FUNCTION library_test_fail(state text) RETURNS integer LANGUAGE plpgsql"
                        " AS $$BEGIN RAISE EXCEPTION USING ERRCODE = state, MESSAGE = 'raised'; END$$"_s);
        try {
            Execute(desk, u"SELECT library_test_fail(?)"_s, {QString::fromLatin1(state)});
            QFAIL("the failure was not reported");
        } catch (const DbError &e) {
            QVERIFY2(e.description().startsWith(notice + u"ERROR:  raised"_s), qPrintable(e.description()));
            QCOMPARE(e.number(), number);
            QCOMPARE(e.nativeCode(), state);
        }
    }

    // A desk whose right to read the library's marks was revoked is told so, not that the
    // database holds no library.
    void revokedRightIsNotAMissingLibrary() {
        TestLibrary lib;
        const QString role = u"library_desk_%1"_s.arg(QCoreApplication::applicationPid());
        const ConnectionPtr owner = lib.connect();
        RunServerScript(
            owner,
            u"DROP ROLE IF EXISTS %1; CREATE ROLE %1 LOGIN PASSWORD 'desk-pass';"
            " DO $$BEGIN EXECUTE format('GRANT CONNECT ON DATABASE %I TO %1', current_database());"
            " END$$;"
            " GRANT USAGE ON SCHEMA public TO %1;"
            " GRANT SELECT ON book, reader, lendbook, admin, rule TO %1"_s.arg(role));
        QFile services(QDir(lib.directory()).filePath(LibrarySettings::ServiceFileName));
        QVERIFY(services.open(QIODevice::ReadOnly));
        QByteArray section = services.readAll();
        services.close();
        // Takes the first section up to the header that follows it, so a second one must be there.
        // Its header and user are then changed and the copy is appended, leaving the owner's
        // service as it was.
        section = section.left(section.indexOf("\n[", 1) + 1);
        section.replace(QByteArray('[' + TestLibrary::ServiceName.toUtf8() + ']'), "[library_desk]");
        QByteArray desk;
        for (const QByteArray &line : section.split('\n'))
            desk += (line.startsWith("user=") ? "user=" + role.toUtf8() : line) + '\n';
        QVERIFY(services.open(QIODevice::Append));
        services.write('\n' + desk);
        services.close();
        try {
            OpenServerLibraryAs(u"library_desk"_s, lib.directory(),
                                OperatorCredentials(role, u"desk-pass"_s));
            QFAIL("opened without the right to read the marks");
        } catch (const DbError &e) {
            QVERIFY2(e.description().startsWith(
                         u"数据库服务 library_desk：没有在数据库服务器上做这件事的权限。（"_s),
                     qPrintable(e.description()));
            QCOMPARE(e.nativeCode(), QByteArray("42501"));
        }
        // DROP ROLE is refused while the role still holds rights; DROP OWNED takes them away
        // first.
        RunServerScript(owner, u"DROP OWNED BY %1; DROP ROLE %1"_s.arg(role));
    }

    // A connection reuses a closed one's session: one the server ended in between is not used, one
    // whose settings a script or a statement changed is not reused at all.
    void closedConnectionsSessionsServeTheNextOnlyWhenSound() {
        TestLibrary lib;
        lib.addBook(u"B1"_s);
        const ConnectionPtr other = lib.connect();
        // The temporary connection closes at the end of this statement and leaves its session for
        // reuse, while other stays open and so has a different one. desk must not be given the
        // ended session.
        const qint64 ended = Execute(lib.connect(), u"SELECT pg_backend_pid()"_s).Field(0).toInteger();
        QCOMPARE(Execute(other, u"SELECT pg_terminate_backend(?, 10000)"_s, {ended}).Field(0).toInteger(), 1);
        const ConnectionPtr desk = lib.connect();
        QCOMPARE(OpenRecords(desk, u"select * from book"_s).RecordCount(), 1);
        QVERIFY(Execute(desk, u"SELECT pg_backend_pid()"_s).Field(0).toInteger() != ended);

        // With pg_catalog as its path a reused session would not find book. A script and a single
        // statement take different calls, so both are tried.
        RunServerScript(lib.connect(), u"SET search_path TO pg_catalog"_s);
        QCOMPARE(OpenRecords(lib.connect(), u"select * from book"_s).RecordCount(), 1);
        Execute(lib.connect(), u"SET search_path TO pg_catalog"_s);
        QCOMPARE(OpenRecords(lib.connect(), u"select * from book"_s).RecordCount(), 1);
    }

    // The statements a session has prepared follow a table that changed its columns since.
    void readsFollowATableThatChangedItsColumns() {
        TestLibrary lib;
        lib.addBook(u"B1"_s);
        const ConnectionPtr desk = lib.connect();
        // Run twice so that the second run can use the prepared statement. PostgreSQL refuses to
        // run one whose result columns have changed, so after the ALTER it has to be prepared
        // anew.
        for (int run = 0; run < 2; ++run)
            QCOMPARE(OpenRecords(desk, u"select * from book"_s).RecordCount(), 1);
        lib.exec(u"ALTER TABLE book ADD COLUMN 备注 text DEFAULT '新列'"_s);
        QCOMPARE(OpenRecords(desk, u"select * from book"_s).Field(u"备注"_s).toText(), u"新列"_s);
        QCOMPARE(OpenRecords(lib.connect(), u"select * from book"_s).Field(u"备注"_s).toText(), u"新列"_s);
    }

    // The login's connection lives as long as the program: a command on it after the session
    // ended fails with its notice, and the next one works.
    void loginConnectionOutlivesAnEndedSession() {
        TestLibrary lib({10, 5, 60, 30},
                        {{u"administrator"_s, u"secret"_s, u"0"_s}, {u"bob"_s, u"pw"_s, u"1"_s}});
        gdeclar.gConn = lib.connect();
        gdeclar.gUserGrade = UserGrade::Administrator;
        const qint64 session = Execute(gdeclar.gConn, u"SELECT pg_backend_pid()"_s).Field(0).toInteger();
        lib.exec(u"SELECT pg_terminate_backend(?, 10000)"_s, {session});
        MessageRecorder rec;
        // One answer for each of the two calls. A call gives two messages, the question and the
        // outcome, so the outcomes are messages 1 and 3.
        rec.answer({MessageAnswer::Yes, MessageAnswer::Yes});

        // True comes back although the deletion failed; the message and the two accounts still
        // counted below tell the outcome.
        QVERIFY(DeleteOperator(u"bob"_s, 2));
        QCOMPARE(rec.messages.size(), 2);
        const QString failure = rec.messages[1].prompt;
        QVERIFY2(failure.startsWith(
                     u"我们很抱歉的提示您系统发生了如下错误: 与数据库服务器（服务 library）的连接中断了，"
                     "这一次的操作没有完成。（"_s),
                 qPrintable(failure));
        QVERIFY(failure.endsWith(u"）您所在的修改没有能够完成如有任何问题请与开发人员联系"_s));
        QCOMPARE(lib.count(u"admin"_s), 2);

        QVERIFY(DeleteOperator(u"bob"_s, 2));
        QCOMPARE(rec.messages.size(), 4);
        QCOMPARE(rec.messages[3].prompt, u"删除成功,数据库已更新"_s);
        QCOMPARE(lib.count(u"admin"_s), 1);
        QVERIFY(rec.problems().isEmpty());
    }

    void lostCommitAnswerIsLookedUpNotRepeated_data() {
        QTest::addColumn<int>("cut");
        QTest::addColumn<bool>("stored");
        QTest::newRow("server committed") << int(CuttingProxy::AfterCommit) << true;
        QTest::newRow("server never saw it") << int(CuttingProxy::BeforeCommit) << false;
    }
    void lostCommitAnswerIsLookedUpNotRepeated() {
        QFETCH(int, cut);
        QFETCH(bool, stored);
        TestLibrary lib;
        QTemporaryDir proxyDir(u"/tmp/lib-proxy-XXXXXX"_s);
        const std::unique_ptr<CuttingProxy> cutting = ProxyTo(lib, proxyDir.path());
        CuttingProxy &proxy = *cutting;

        const ConnectionPtr desk = OpenServerLibrary(u"proxied"_s, proxyDir.path());
        {
            Transaction t(desk);
            Execute(desk, u"INSERT INTO reader (借书证号) VALUES ('R1')"_s);
            proxy.cutAtNextCommit(CuttingProxy::Cut(cut));
            if (stored) {
                t.Commit();
            } else {
                try {
                    t.Commit();
                    QFAIL("a commit the server never saw was taken as done");
                } catch (const DbError &e) {
                    QCOMPARE(e.number(), EngineCodes::IoError);
                    QCOMPARE(e.description(),
                             u"与数据库服务器（服务 proxied）的连接在保存时中断了，修改没有保存。"_s);
                }
            }
        }
        QCOMPARE(lib.count(u"reader"_s), stored ? 1 : 0);
        // The desk's connection works again.
        QCOMPARE(OpenRecords(desk, u"select * from reader"_s).RecordCount(), stored ? 1 : 0);
    }

    // Lending and returning send their reads with the BEGIN and their changes with the COMMIT; a
    // loan overdue asks its question outside the transaction, and costs a ROLLBACK and a BEGIN more.
    void lendingTakesTwoRoundTrips_data() {
        QTest::addColumn<bool>("lend");
        QTest::addColumn<int>("dueInDays");
        QTest::addColumn<int>("roundTrips");
        QTest::addColumn<QString>("answer");
        QTest::newRow("lend") << true << 0 << 2 << u"借阅成功"_s;
        QTest::newRow("return") << false << 30 << 2 << u"还书成功"_s;
        QTest::newRow("return overdue, fine paid") << false << -3 << 4 << u"还书成功"_s;
    }
    void lendingTakesTwoRoundTrips() {
        QFETCH(bool, lend);
        QFETCH(int, dueInDays);
        QFETCH(int, roundTrips);
        QFETCH(QString, answer);
        ProxiedDesk desk;
        desk.lib.addReader(u"R1"_s);
        desk.lib.addReader(u"R2"_s, u"学生"_s, 1);
        desk.lib.addBook(u"B1"_s);
        desk.lib.addBook(u"B2"_s, u"书"_s, u"借出"_s);
        const QDateTime now = QDateTime::currentDateTime();
        desk.lib.addLoan(u"B2"_s, u"R2"_s, now.addDays(-10), now.addDays(dueInDays));
        desk.lib.addReader(u"R3"_s, u"学生"_s, 1);
        desk.lib.addBook(u"B3"_s, u"书"_s, u"借出"_s);
        desk.lib.addLoan(u"B3"_s, u"R3"_s, now.addDays(-40), now.addDays(-10));
        // The session's statements are prepared by a first lend, return and overdue return.
        desk.messages.answer({MessageAnswer::Yes, MessageAnswer::Yes});
        QVERIFY(LendBook(u"R1"_s, u"B1"_s));
        QVERIFY(ReturnBook(u"R1"_s, u"B1"_s));
        QVERIFY(ReturnBook(u"R3"_s, u"B3"_s));
        desk.messages.messages.clear();

        desk.proxy->countAgain();
        QVERIFY(lend ? LendBook(u"R1"_s, u"B1"_s) : ReturnBook(u"R2"_s, u"B2"_s));
        QCOMPARE(desk.proxy->roundTrips(), roundTrips);
        QCOMPARE(desk.messages.messages.last().prompt, answer);
        QCOMPARE(desk.lib.count(u"lendbook"_s), lend ? 2 : 0);
        const QString card = lend ? u"R1"_s : u"R2"_s;
        QCOMPARE(desk.lib.scalar(u"select 借书数 from reader where 借书证号 = ?"_s, {card}).toInteger(),
                 lend ? 1 : 0);
    }

    // A lend whose COMMIT went out with its changes and whose answer was lost is looked up too.
    void lendWhoseCommitAnswerIsLostIsLookedUp_data() {
        QTest::addColumn<int>("cut");
        QTest::addColumn<bool>("stored");
        QTest::newRow("server committed") << int(CuttingProxy::AfterCommit) << true;
        QTest::newRow("server never saw it") << int(CuttingProxy::BeforeCommit) << false;
    }
    void lendWhoseCommitAnswerIsLostIsLookedUp() {
        QFETCH(int, cut);
        QFETCH(bool, stored);
        ProxiedDesk desk;
        desk.lib.addReader(u"R1"_s);
        desk.lib.addBook(u"B1"_s);

        desk.proxy->cutAtNextCommit(CuttingProxy::Cut(cut));
        QCOMPARE(LendBook(u"R1"_s, u"B1"_s), stored);
        QCOMPARE(desk.messages.messages.size(), 1);
        const QString shown = desk.messages.messages[0].prompt;
        if (stored)
            QCOMPARE(shown, u"借阅成功"_s);
        else
            QVERIFY2(shown.contains(u"与数据库服务器（服务 proxied）的连接在保存时中断了，修改没有保存。"_s),
                     qPrintable(shown));
        QCOMPARE(desk.lib.count(u"lendbook"_s), stored ? 1 : 0);
        QCOMPARE(desk.lib.scalar(u"select 状况 from book"_s).toText(), stored ? u"借出"_s : u"在馆"_s);
    }

    // A lend sends its changes with its COMMIT; a server that goes silent then still leaves the
    // desk free within two deadlines, with the lend looked up: done, or its outcome not known.
    void lendWhoseServerGoesSilentAtTheCommitEndsInTime_data() {
        QTest::addColumn<int>("silenced");
        QTest::addColumn<bool>("told");  // that the outcome is not known
        QTest::newRow("its session hung") << int(CuttingProxy::ThatConnection) << false;
        QTest::newRow("the whole server silent") << int(CuttingProxy::Everything) << true;
    }
    void lendWhoseServerGoesSilentAtTheCommitEndsInTime() {
        QFETCH(int, silenced);
        QFETCH(bool, told);
        ProxiedDesk desk;
        desk.lib.addReader(u"R1"_s);
        desk.lib.addBook(u"B1"_s);
        SetServerAnswerDeadline(2000);
        const auto noDeadline = qScopeGuard([] { SetServerAnswerDeadline(0); });

        desk.proxy->stallAtNextCommit(CuttingProxy::AfterCommit, CuttingProxy::Silenced(silenced));
        QElapsedTimer waited;
        waited.start();
        QCOMPARE(LendBook(u"R1"_s, u"B1"_s), !told);
        QVERIFY2(waited.elapsed() >= 2000 && waited.elapsed() < 4000 + 1500,
                 qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(desk.messages.messages.size(), 1);
        const QString shown = desk.messages.messages[0].prompt;
        if (told)
            QVERIFY2(
                shown.contains(
                    u"与数据库服务器（服务 proxied）的连接在保存时中断了，无法确认修改是否已经保存。"_s) &&
                    !shown.contains(u"您所在的修改没有能够完成"_s),
                qPrintable(shown));
        else
            QCOMPARE(shown, u"借阅成功"_s);
        desk.proxy->stall(false);
        // The server did commit it.
        QCOMPARE(desk.lib.count(u"lendbook"_s), 1);
        QCOMPARE(desk.lib.scalar(u"select 状况 from book"_s).toText(), u"借出"_s);
    }

    // A server that stops answering while the connection stays up fails the desk's command at
    // its deadline with the lost-connection notice, whether the statement was waiting for its
    // answer or still being sent; the deadline is the desk's own, or the session's
    // statement_timeout and a margin. The next command connects anew.
    void stalledServerIsCutOffAtTheDeadline_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("options");
        QTest::addColumn<int>("deskDeadline");
        QTest::addColumn<int>("seconds");
        QTest::newRow("a read") << u"read"_s << QString() << 2000 << 2;
        QTest::newRow("a lend's change") << u"change"_s << QString() << 2000 << 2;
        QTest::newRow("a statement larger than the socket takes") << u"large"_s << QString() << 2000 << 2;
        QTest::newRow("a read, the service's statement_timeout 1 s")
            << u"read"_s << u"-c statement_timeout=1000"_s << 60000 << 6;
    }
    void stalledServerIsCutOffAtTheDeadline() {
        QFETCH(QString, statement);
        QFETCH(QString, options);
        QFETCH(int, deskDeadline);
        QFETCH(int, seconds);
        TestLibrary lib;
        lib.addBook(u"B1"_s);
        QTemporaryDir proxyDir(u"/tmp/lib-proxy-XXXXXX"_s);
        const std::unique_ptr<CuttingProxy> proxy = ProxyTo(lib, proxyDir.path(), options);
        SetServerAnswerDeadline(deskDeadline);
        const auto noDeadline = qScopeGuard([] { SetServerAnswerDeadline(0); });
        const ConnectionPtr desk = OpenServerLibrary(u"proxied"_s, proxyDir.path());
        QCOMPARE(OpenRecords(desk, u"select * from book"_s).RecordCount(), 1);
        // Prepared now, so that the stalled statement is the large one itself.
        QCOMPARE(Execute(desk, u"SELECT length(?)"_s, {u"书"_s}).Field(0).toInteger(), 1);

        proxy->stall(true);
        QElapsedTimer waited;
        waited.start();
        try {
            if (statement == u"change"_s) {
                Transaction t(desk);
                Execute(desk, u"UPDATE book SET 状况 = '借出' WHERE 图书编号 = 'B1'"_s);
                t.Commit();
            } else if (statement == u"large"_s) {
                // Far more than a socket's buffer: the send itself would wait on the server.
                Execute(desk, u"SELECT length(?)"_s, {QString(4 << 20, u'书')});
            } else {
                OpenRecords(desk, u"select * from book"_s);
            }
            QFAIL("a server that did not answer was taken as answering");
        } catch (const DbError &e) {
            QCOMPARE(e.number(), EngineCodes::IoError);
            QCOMPARE(e.description(),
                     u"与数据库服务器（服务 proxied）的连接中断了，这一次的操作没有完成。"
                     u"（数据库服务器 %1 秒没有回答，连接已经断开）"_s.arg(seconds));
        }
        QVERIFY2(waited.elapsed() >= seconds * 1000 && waited.elapsed() < seconds * 1000 + 4000,
                 qPrintable(QString::number(waited.elapsed())));
        // The next command, the server still silent: connecting again is held to the deadline too.
        waited.restart();
        try {
            OpenRecords(desk, u"select * from book"_s);
            QFAIL("a server that did not answer was taken as answering");
        } catch (const DbError &e) {
            QCOMPARE(e.description(),
                     u"与数据库服务器（服务 proxied）的连接中断了，这一次的操作没有完成。"
                     u"（数据库服务器 %1 秒没有回答，连接已经断开）"_s.arg(seconds));
        }
        QVERIFY2(waited.elapsed() < seconds * 1000 + 4000, qPrintable(QString::number(waited.elapsed())));
        proxy->stall(false);
        QCOMPARE(OpenRecords(desk, u"select 状况 from book"_s).Field(0).toText(), u"在馆"_s);
    }

    // A session whose statement_timeout is longer than the desk's deadline is given its own time
    // and a margin: the server's answer is awaited, its own time-out told as the server's.
    void theSessionsOwnTimeoutIsAwaited_data() {
        QTest::addColumn<int>("sleep");
        QTest::addColumn<QString>("failure");
        QTest::newRow("answered within it") << 3 << QString();
        QTest::newRow("ended by the server")
            << 6
            << u"数据库服务器中止了这一次的操作（超过了服务器规定的时间，或被服务器的管理员取消），操作没有完成。"_s;
    }
    void theSessionsOwnTimeoutIsAwaited() {
        QFETCH(int, sleep);
        QFETCH(QString, failure);
        TestLibrary lib;
        QTemporaryDir proxyDir(u"/tmp/lib-proxy-XXXXXX"_s);
        const std::unique_ptr<CuttingProxy> proxy =
            ProxyTo(lib, proxyDir.path(), u"-c statement_timeout=4000"_s);
        SetServerAnswerDeadline(2000);
        const auto noDeadline = qScopeGuard([] { SetServerAnswerDeadline(0); });
        const ConnectionPtr desk = OpenServerLibrary(u"proxied"_s, proxyDir.path());
        QElapsedTimer waited;
        waited.start();
        try {
            QCOMPARE(Execute(desk, u"SELECT 1 FROM pg_sleep(?)"_s, {sleep}).Field(0).toInteger(), 1);
            QVERIFY(failure.isEmpty());
        } catch (const DbError &e) {
            QVERIFY2(e.description().startsWith(failure + u"（"_s) && !failure.isEmpty(),
                     qPrintable(e.description()));
            QCOMPARE(e.number(), EngineCodes::Interrupted);
        }
        QVERIFY2(waited.elapsed() >= 3000 && waited.elapsed() < 6000,
                 qPrintable(QString::number(waited.elapsed())));
    }

    // A COMMIT whose answer does not come: it is looked up on a new session, and the lookup too is
    // held to the deadline, so the desk knows within two deadlines whether the change was kept,
    // or says that it cannot know.
    void lostCommitDuringAStallIsLookedUpInTime_data() {
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("silenced");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("failure");
        const QString unknown =
            u"与数据库服务器（服务 proxied）的连接在保存时中断了，无法确认修改是否已经保存。"_s;
        QTest::newRow("committed, its session hung")
            << int(CuttingProxy::AfterCommit) << int(CuttingProxy::ThatConnection) << true << QString();
        QTest::newRow("never reached, its session hung holding the change")
            << int(CuttingProxy::BeforeCommit) << int(CuttingProxy::ThatConnection) << false << unknown;
        QTest::newRow("committed, the whole server silent")
            << int(CuttingProxy::AfterCommit) << int(CuttingProxy::Everything) << true
            << unknown + u"（数据库服务器 2 秒没有回答，连接已经断开）"_s;
    }
    void lostCommitDuringAStallIsLookedUpInTime() {
        QFETCH(int, cut);
        QFETCH(int, silenced);
        QFETCH(bool, stored);
        QFETCH(QString, failure);
        TestLibrary lib;
        QTemporaryDir proxyDir(u"/tmp/lib-proxy-XXXXXX"_s);
        const std::unique_ptr<CuttingProxy> proxy = ProxyTo(lib, proxyDir.path());
        SetServerAnswerDeadline(2000);
        const auto noDeadline = qScopeGuard([] { SetServerAnswerDeadline(0); });
        const ConnectionPtr desk = OpenServerLibrary(u"proxied"_s, proxyDir.path());

        QElapsedTimer waited;
        {
            Transaction t(desk);
            Execute(desk, u"INSERT INTO reader (借书证号) VALUES ('R1')"_s);
            proxy->stallAtNextCommit(CuttingProxy::Cut(cut), CuttingProxy::Silenced(silenced));
            waited.start();
            try {
                t.Commit();
                QVERIFY2(failure.isEmpty(), "a commit whose fate was not known was taken as done");
            } catch (const DbError &e) {
                QCOMPARE(e.description(), failure);
                QCOMPARE(e.nativeCode(), QByteArray(StoreErrors::OutcomeUnknown));
            }
        }
        QVERIFY2(waited.elapsed() >= 2000 && waited.elapsed() < 4000 + 1500,
                 qPrintable(QString::number(waited.elapsed())));
        proxy->stall(false);
        QCOMPARE(lib.count(u"reader"_s), stored ? 1 : 0);
        QCOMPARE(OpenRecords(desk, u"select * from reader"_s).RecordCount(), stored ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(tst_server)
#include "tst_server.moc"
