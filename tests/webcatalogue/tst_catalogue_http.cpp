// The catalogue's HTTP front as a hostile or careless client meets it: the headers every answer
// carries, what it refuses, and the limits on connections, slow senders and busy addresses.

#include "CatalogueFixture.h"
#include "webcatalogue/HttpFront.h"

#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A catalogue of two books behind an HTTP front with the given limits.
struct Served {
    // The books go in while `pages` is being initialized, before the catalogue over the library is
    // built. Port 0 has the system choose, and front.port() tells which port it was.
    explicit Served(HttpLimits limits = {})
        : pages(withBooks(lib)),
          front([this](const WebRequest &r) { return pages.site().answer(r); }, atNormalPriority(limits)) {
        front.listen("127.0.0.1:0");
    }
    // These tests time the limits; on a busy test machine answers that yield would be late.
    static HttpLimits atNormalPriority(HttpLimits limits) {
        limits.yieldProcessor = false;
        return limits;
    }
    // Hands back the library it was given so that it can stand in the initializer list.
    static const TestLibrary &withBooks(const TestLibrary &lib) {
        AddBook(lib, u"I247-001"_s, u"红楼梦"_s, u"曹雪芹"_s);
        AddBook(lib, u"I247-002"_s, u"<script>alert(1)</script>"_s);
        return lib;
    }
    // Connection: close makes the server end the connection after its answer; otherwise Exchange
    // would sit out its five seconds. The target is sent as it stands, so the caller encodes it.
    QByteArray get(const QByteArray &target) const {
        return Exchange(front.port(),
                        "GET " + target + " HTTP/1.1\r\nHost: catalogue\r\nConnection: close\r\n\r\n");
    }
    // The order of these three matters. The front's handler uses `pages`, and `pages` reads the
    // file of `lib`; they are built from the top down and destroyed from the bottom up, so the
    // front goes first.
    TestLibrary lib;
    CataloguePages pages;
    HttpFront front;
};

QByteArray StatusLine(const QByteArray &answer) {
    return answer.left(answer.indexOf("\r\n"));
}

// Counts the text that opens a status line. It would count the same text in a page's body too,
// which is why callers print the answer when the number is wrong or ask for plain pages.
int ResponsesIn(const QByteArray &answer) {
    return static_cast<int>(answer.count("HTTP/1.1 "));
}

}  // namespace

// Each test starts a front of its own, so used-up limits and open connections do not carry over to
// the next. Requests block this thread while they wait, so the front has to answer on other
// threads.
class TestCatalogueHttp : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Pages, the stylesheet and two kinds of refusal are all here because the headers must be on
    // error answers as well as on good ones.
    void everyAnswerIsStrict_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("search") << QByteArray("/search?q=%E6%A5%BC%E6%A2%A6")
                                << QByteArray("HTTP/1.1 200 OK");
        QTest::newRow("stylesheet") << QByteArray("/style.css") << QByteArray("HTTP/1.1 200 OK");
        QTest::newRow("missing page") << QByteArray("/admin") << QByteArray("HTTP/1.1 404 Not Found");
        QTest::newRow("refused query")
            << QByteArray("/search?q=%FF") << QByteArray("HTTP/1.1 400 Bad Request");
    }
    void everyAnswerIsStrict() {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, status);
        Served served;
        const QByteArray answer = served.get(target);
        QCOMPARE(StatusLine(answer), status);
        // Header names are matched in lower case, since HTTP does not tell case apart in them. The
        // searches below begin with a line break so that they match at the start of a header line,
        // not inside another header's value.
        const QByteArray headers = answer.left(answer.indexOf("\r\n\r\n")).toLower();
        QVERIFY(headers.contains("\r\ncontent-security-policy: default-src 'self';"));
        QVERIFY(headers.contains("\r\nx-content-type-options: nosniff"));
        QVERIFY(headers.contains("\r\nx-frame-options: deny"));
        QVERIFY(!headers.contains("set-cookie"));
        // The second book's title is a script element; should a page show it unescaped, it would
        // be found here.
        QVERIFY(!answer.contains("<script>"));
    }

    void hostileRequests_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        const QByteArray host = "Host: catalogue\r\nConnection: close\r\n";
        QTest::newRow("%00 in the query") << "GET /search?q=%E7%BA%A2%00x HTTP/1.1\r\n" + host + "\r\n"
                                          << QByteArray("400");
        QTest::newRow("GB18030 bytes") << "GET /search?q=%BA%EC%C2%A5 HTTP/1.1\r\n" + host + "\r\n"
                                       << QByteArray("400");
        // 300 letters and 20000 letters meet different limits: the first is answered 400 as a
        // query too long, the second 414 as an address too long.
        QTest::newRow("a long query")
            << "GET /search?q=" + QByteArray(300, 'a') + " HTTP/1.1\r\n" + host + "\r\n"
            << QByteArray("400");
        QTest::newRow("an address past the request limit")
            << "GET /search?q=" + QByteArray(20000, 'a') + " HTTP/1.1\r\n" + host + "\r\n"
            << QByteArray("414");
        QTest::newRow("headers past the limit")
            << "GET / HTTP/1.1\r\n" + host + "X-Filler: " + QByteArray(20000, 'b') + "\r\n\r\n"
            << QByteArray("431");
        QTest::newRow("traversal") << "GET /../../../etc/passwd HTTP/1.1\r\n" + host + "\r\n"
                                   << QByteArray("404");
        QTest::newRow("encoded traversal") << "GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\n" + host + "\r\n"
                                           << QByteArray("404");
        QTest::newRow("POST") << "POST /search HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nq=a"
                              << QByteArray("405");
        QTest::newRow("no Host") << QByteArray("GET / HTTP/1.1\r\n\r\n") << QByteArray("400");
        // The length is given because the bytes contain zeros, at which a plain C string would
        // end. An empty status stands for a connection closed without any answer.
        QTest::newRow("garbage") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 16)
                                 << QByteArray();
        QTest::newRow("a space in the header name") << "GET / HTTP/1.1\r\n" + host + "Bad Header: x\r\n\r\n"
                                                    << QByteArray("400");
    }
    // After the refusal a second, ordinary request must still get its page, so a row passes only
    // if the bad request did the service no lasting harm.
    void hostileRequests() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        Served served;
        const QByteArray answer = Exchange(served.front.port(), request);
        if (status.isEmpty())  // closed without a word
            QVERIFY2(answer.isEmpty(), answer.constData());
        else
            QVERIFY2(answer.startsWith(QByteArray(QByteArray("HTTP/1.1 ") + status)),
                     StatusLine(answer).constData());
        // The traversal rows ask for /etc/passwd, where the root account's line begins with this
        // text.
        QVERIFY(!answer.contains("root:"));
        QVERIFY(!answer.contains("<script>"));
        // The service still answers.
        QVERIFY(served.get("/").startsWith("HTTP/1.1 200"));
    }

    // Bodies and framing a proxy in front might read otherwise: refused, and the connection closed
    // at once, so that no second request is answered from what one request carried.
    void smuggledRequestsAreNotAnswered_data() {
        QTest::addColumn<QByteArray>("request");
        const QByteArray host = "Host: catalogue\r\n";
        // A complete request for another page, placed where a server that misjudges the end of the
        // first request would take it for the next one. Its heading 新书 gives it away in the
        // answer.
        const QByteArray smuggled = "GET /new HTTP/1.1\r\n" + host + "\r\n";
        // The two headers disagree about the body: by length it is 4 bytes, by chunks the 5 bytes
        // of the closing chunk.
        QTest::newRow("length and chunked")
            << "GET / HTTP/1.1\r\n" + host +
                   "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled;
        QTest::newRow("chunked and length")
            << "GET / HTTP/1.1\r\n" + host +
                   "Transfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\n0\r\n\r\n" + smuggled;
        // By the first length, 0, the rest is a second request; by the other it is this request's
        // body.
        QTest::newRow("two lengths") << "GET / HTTP/1.1\r\n" + host +
                                            "Content-Length: 0\r\nContent-Length: " +
                                            QByteArray::number(smuggled.size()) + "\r\n\r\n" + smuggled;
        QTest::newRow("a body on a GET") << "GET / HTTP/1.1\r\n" + host +
                                                "Content-Length: " + QByteArray::number(smuggled.size()) +
                                                "\r\n\r\n" + smuggled;
        QTest::newRow("odd chunked") << "GET / HTTP/1.1\r\n" + host + "Transfer-Encoding: xchunked\r\n\r\n" +
                                            smuggled;
        QTest::newRow("blank before the colon")
            << "GET / HTTP/1.1\r\n" + host + "Transfer-Encoding : chunked\r\n\r\n0\r\n\r\n" + smuggled;
        // The second header line begins with a blank, so it can be read as a continuation of X-A
        // or as a header that makes the body chunked.
        QTest::newRow("folded header")
            << "GET / HTTP/1.1\r\n" + host + "X-A: b\r\n Transfer-Encoding: chunked\r\n\r\n" + smuggled;
    }
    // The bytes are sent twice: once on a socket kept open here, to time how soon the server
    // closes it, and once through Exchange, to read the answer. The requests do not ask for the
    // connection to be closed, so closing it is the server's own decision.
    void smuggledRequestsAreNotAnswered() {
        QFETCH(QByteArray, request);
        Served served;
        const int fd = ConnectTo(served.front.port());
        QVERIFY(::send(fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) > 0);
        const auto sent = std::chrono::steady_clock::now();
        QVERIFY(ClosedWithin(fd, 2s));
        QVERIFY(std::chrono::steady_clock::now() - sent < 1s);  // not waiting for a body
        ::close(fd);
        const QByteArray answer = Exchange(served.front.port(), request, 2s);
        QCOMPARE(StatusLine(answer), QByteArray("HTTP/1.1 400 Bad Request"));
        QVERIFY2(ResponsesIn(answer) == 1, answer.constData());
        QVERIFY2(!answer.contains("<h1>新书</h1>"), answer.constData());
    }

    // Two requests on one connection are two answers (keep-alive works for the honest client).
    void keepAlive() {
        Served served;
        // Both requests go out together, before any answer. Only the second asks for the
        // connection to be closed, so the first must leave it open.
        const QByteArray answer =
            Exchange(served.front.port(),
                     "GET /new HTTP/1.1\r\nHost: c\r\n\r\nGET /browse HTTP/1.1\r\nHost: c\r\n"
                     "Connection: close\r\n\r\n");
        QCOMPARE(ResponsesIn(answer), 2);
        QVERIFY(answer.contains("<h1>新书</h1>") && answer.contains("<h1>分类浏览</h1>"));
    }

    // Three connections that send nothing use up the limit of three, so the fourth is told to come
    // back later. Once they are closed there is room again. The pauses give the front time to
    // notice the connections and then their closing.
    void crowdedThen503() {
        HttpLimits limits;
        limits.connections = 3;
        limits.threads = 1;
        Served served(limits);
        std::vector<int> idle;
        for (int i = 0; i < 3; ++i)
            idle.push_back(ConnectTo(served.front.port()));
        std::this_thread::sleep_for(100ms);
        const QByteArray answer = served.get("/");
        QVERIFY2(answer.startsWith("HTTP/1.1 503"), StatusLine(answer).constData());
        QVERIFY(answer.contains("访问的人太多，请稍后再试。"));
        QVERIFY(answer.toLower().contains("retry-after: 5"));
        for (const int fd : idle)
            ::close(fd);
        std::this_thread::sleep_for(100ms);
        QVERIFY(served.get("/").startsWith("HTTP/1.1 200"));
    }

    // Slow senders are cut off when their time is up; meanwhile others are answered.
    void slowSendersAreDropped() {
        HttpLimits limits;
        // The time allowed for a whole request; the checks below are measured against it. 64
        // connections leave room for the 40 slow ones and an honest visitor, who would otherwise
        // meet the 503.
        limits.requestTime = 600ms;
        limits.connections = 64;
        Served served(limits);
        std::vector<int> slow;
        for (int i = 0; i < 40; ++i) {
            slow.push_back(ConnectTo(served.front.port()));
            ::send(slow.back(), "GET / HTTP/1.1\r\nHost: c\r\n", 26, MSG_NOSIGNAL);
        }
        bool dripping = true;
        std::thread drip([&] {
            while (dripping) {
                // A byte every 100 ms keeps these connections from ever falling idle, and the
                // blank line that ends the headers never comes. A limit on silence alone would not
                // drop them. MSG_DONTWAIT keeps one full socket from holding up the others.
                for (const int fd : slow)
                    ::send(fd, "X", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                std::this_thread::sleep_for(100ms);
            }
        });
        const auto started = std::chrono::steady_clock::now();
        QVERIFY(served.get("/").startsWith("HTTP/1.1 200"));
        // 500 ms is less than the 600 ms allowed to the slow ones, so the answer came while they
        // were still connected and not because they had been dropped.
        QVERIFY(std::chrono::steady_clock::now() - started < 500ms);
        for (const int fd : slow)
            QVERIFY(ClosedWithin(fd, 2s));
        dripping = false;
        // The thread has to be finished before the sockets are closed: it would otherwise write to
        // descriptors that are closed or already belong to something else.
        drip.join();
        for (const int fd : slow)
            ::close(fd);
        // An idle connection that never sends is closed too.
        const int silent = ConnectTo(served.front.port());
        QVERIFY(ClosedWithin(silent, 2s));
        ::close(silent);
    }

    void busyAddressesWait() {
        HttpLimits limits;
        // The test itself connects from loopback, so the limit per address would not apply without
        // this.
        limits.exemptLoopback = false;
        limits.requestsPerSecond = 1;
        limits.requestBurst = 3;
        Served limited(limits);
        // A burst of 3 lets three requests through at once. At one request a second the fourth,
        // sent right after them, finds none left and gets 429.
        for (int i = 0; i < 3; ++i)
            QVERIFY(limited.get("/").startsWith("HTTP/1.1 200"));
        const QByteArray refused = limited.get("/");
        QVERIFY2(refused.startsWith("HTTP/1.1 429"), StatusLine(refused).constData());
        QVERIFY(refused.contains("这台电脑的查询太频繁，请稍等几秒再试。"));
        // A request a second comes back (a QTRY would send one more after the last).
        bool answered = false;
        for (const auto end = std::chrono::steady_clock::now() + 3s;
             !answered && std::chrono::steady_clock::now() < end; QTest::qWait(100))
            answered = limited.get("/").startsWith("HTTP/1.1 200");
        QVERIFY(answered);

        // Loopback is exempt by default (the load test measures the service, not the limit).
        Served exempt;
        for (int i = 0; i < 60; ++i)
            QVERIFY(exempt.get("/").startsWith("HTTP/1.1 200"));
    }

    void connectionsPerAddress() {
        HttpLimits limits;
        limits.exemptLoopback = false;
        limits.connectionsPerAddress = 2;
        // Set high so that the limit on requests cannot interfere: what is refused below is
        // refused for the number of connections.
        limits.requestBurst = 100;
        Served served(limits);
        const int first = ConnectTo(served.front.port());
        const int second = ConnectTo(served.front.port());
        std::this_thread::sleep_for(100ms);
        // With two connections held the third is closed with no status line at all, unlike the 503
        // given when the whole service is full.
        QVERIFY(served.get("/").isEmpty());  // refused before a word is read
        ::close(first);
        ::close(second);
        std::this_thread::sleep_for(100ms);
        QVERIFY(served.get("/").startsWith("HTTP/1.1 200"));
    }
};

QTEST_GUILESS_MAIN(TestCatalogueHttp)
#include "tst_catalogue_http.moc"
