// The server store's own behaviour: a session the server ends, and a commit whose answer is lost.

#include "TestLibrary.h"
#include "db/LibrarySettings.h"
#include "db/ServerStore.h"
#include "db/Store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <list>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

int UnixSocket(const QString &path, bool listen) {
    const QByteArray name = path.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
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
// it).
class CuttingProxy {
  public:
    enum Cut { None, AfterCommit, BeforeCommit };

    CuttingProxy(const QString &serverSocket, const QString &directory)
        : serverSocket_(serverSocket), listener_(UnixSocket(directory + u"/.s.PGSQL.5432"_s, true)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~CuttingProxy() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    CuttingProxy(const CuttingProxy &) = delete;
    CuttingProxy &operator=(const CuttingProxy &) = delete;

    void cutAtNextCommit(Cut cut) { cut_ = cut; }

  private:
    struct Pair {
        int client, server;
    };

    void serve() {
        std::list<Pair> pairs;
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (const Pair &p : pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN)
                pairs.push_back({::accept(listener_, nullptr, nullptr), UnixSocket(serverSocket_, false)});
            std::size_t at = 1;
            for (auto p = pairs.begin(); p != pairs.end(); at += 2) {
                const bool open = (!fds[at].revents || pass(p->client, p->server, true)) &&
                                  (!fds[at + 1].revents || pass(p->server, p->client, false));
                if (open) {
                    ++p;
                    continue;
                }
                ::close(p->client);
                ::close(p->server);
                p = pairs.erase(p);
            }
        }
        for (const Pair &p : pairs) {
            ::close(p.client);
            ::close(p.server);
        }
    }

    // Passes what arrived; false once the pair is to be closed.
    bool pass(int from, int to, bool fromClient) {
        char buffer[65536];
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        // The simple-query message "COMMIT": 'Q', its length (4 + 7), the text and its NUL.
        static const QByteArray commit(
            "Q\0\0\0\x0b"
            "COMMIT\0",
            12);
        const qsizetype found = fromClient && cut_ != None ? QByteArray(buffer, got).indexOf(commit) : -1;
        if (found < 0)
            return WriteAll(to, buffer, got);
        const Cut cut = cut_.exchange(None);
        WriteAll(to, buffer, cut == AfterCommit ? got : found);
        return false;
    }

    QString serverSocket_;
    int listener_;
    std::atomic<Cut> cut_{None};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

class tst_server : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() {
        if (!TestLibrary::OnServer())
            QSKIP("runs on a test server (LIBRARY_TEST_PGSERVICE)");
    }

    // What a server restart does to every session: the server ends it. The next command fails with
    // the notice's text, the one after connects again with the session's settings.
    void endedSessionFailsOneCommandThenConnectsAgain() {
        TestLibrary lib;
        lib.exec(u"INSERT INTO book (图书编号, 入库时间) VALUES ('B1', '2024-03-05 08:09:10')"_s);
        const ConnectionPtr desk = lib.connect();
        const qint64 session = Execute(desk, u"SELECT pg_backend_pid()"_s).Field(0).toInteger();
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
        QCOMPARE(books.Field(Schema::Book::StockedTime).toText(), u"2024-03-05 08:09:10"_s);
        QVERIFY(Execute(desk, u"SELECT pg_backend_pid()"_s).Field(0).toInteger() != session);

        // Inside a transaction: the write fails, nothing of it stays, the next transaction works.
        const qint64 again = Execute(desk, u"SELECT pg_backend_pid()"_s).Field(0).toInteger();
        {
            Transaction t(desk);
            Execute(desk, u"INSERT INTO reader (借书证号) VALUES ('R1')"_s);
            lib.exec(u"SELECT pg_terminate_backend(?, 10000)"_s, {again});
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
        Recordset where = lib.query(
            u"SELECT current_user, current_database(), current_setting('unix_socket_directories'),"
            " current_setting('port')"_s);
        QTemporaryDir proxyDir(u"/tmp/lib-proxy-XXXXXX"_s);
        CuttingProxy proxy(where.Field(2).toText() + u"/.s.PGSQL."_s + where.Field(3).toText(),
                           proxyDir.path());
        QFile services(proxyDir.filePath(LibrarySettings::ServiceFileName));
        QVERIFY(services.open(QIODevice::WriteOnly));
        services.write(u"[proxied]\nhost=%1\nport=5432\nuser=%2\ndbname=%3\n"_s
                           .arg(proxyDir.path(), where.Field(0).toText(), where.Field(1).toText())
                           .toUtf8());
        services.close();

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
};

QTEST_GUILESS_MAIN(tst_server)
#include "tst_server.moc"
