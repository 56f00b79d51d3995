// library-admin fetch, run as the real program against real Z39.50 and SRU servers on loopback:
// the fixture catalogue (YAZ's generic front-end server serving the records of
// catalogue/records) and YAZ's own yaz-ztest.

#include "AdminRun.h"
#include "TestLibrary.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// A port nobody listens on now.
quint16 FreePort() {
    // Listening on port 0 lets the system pick the number. The probe closes when the function
    // returns, so the number is free again, either for a Server to listen on or for a test that
    // wants its connections refused. It is not reserved.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        qFatal("no free loopback port");
    return probe.serverPort();
}

// A server on a free loopback port, ended with the test.
class Server {
  public:
    // Returns only once the server has accepted a connection, so a test can use the address
    // straight away. A program that does not start or does not listen ends the whole test run
    // through qFatal, not just one test.
    Server(const QString &program, const QStringList &args, const QString &directory = {})
        : port_(FreePort()) {
        // The environment set on a QProcess replaces the inherited one as a whole, so it starts
        // from the system's and FIXTURE_DIR is added only when a directory was given.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!directory.isEmpty())
            env.insert(u"FIXTURE_DIR"_s, directory);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start(program, args + QStringList{u"tcp:127.0.0.1:%1"_s.arg(port_)});
        if (!process_.waitForStarted(10000))
            qFatal("%s did not start", qPrintable(program));
        // A started process is not yet a listening one, so the port is polled. Each of the 100
        // rounds waits at most 100 ms for the connection and then pauses 50 ms, which gives up
        // after about 15 s at worst, or about 5 s when connections are refused at once.
        for (int i = 0; i < 100; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port_);
            if (socket.waitForConnected(100))
                return;
            QThread::msleep(50);
        }
        qFatal("%s does not listen", qPrintable(program));
    }
    ~Server() {
        // Waiting after the kill lets the process end, and its port with it, before the next test
        // starts a server of its own.
        process_.kill();
        process_.waitForFinished(5000);
    }
    quint16 port() const { return port_; }
    // Neither address carries options, so a test can append its own, such as ?timeout=1, and use
    // the result both as the argument and as the target expected in the output.
    QString z3950() const { return u"z3950:127.0.0.1:%1/Default"_s.arg(port_); }
    QString sru() const { return u"sru:http://127.0.0.1:%1/Default"_s.arg(port_); }

  private:
    quint16 port_;
    QProcess process_;
};

// The fixture catalogue over the records beside the tests, or over a directory of the test's own.
std::unique_ptr<Server> FixtureCatalogue(const QString &directory = QStringLiteral(FIXTURE_RECORDS)) {
    // -l: the log, not the test's output.
    return std::make_unique<Server>(QStringLiteral(FIXTURE_CATALOGUE), QStringList{u"-l"_s, u"/dev/null"_s},
                                    directory);
}

// A stored row carries the day it was fetched, so the expected rows leave %1 in that column and
// the tests fill it in from here.
QString Today() {
    return QDate::currentDate().toString(u"yyyy-MM-dd"_s);
}

// Sorting by book number keeps the expected order independent of the order of storing: I242-001
// comes before I516-001.
const QString kBookRows = u"SELECT * FROM book ORDER BY 图书编号"_s;
// The columns in table order, joined by a bar, with a null written as <null>. After the category
// come the price, the copies and the state: 59.70, 2 and 在馆.
const QString kRedChamber =
    u"I242-001|978-7-02-000220-7|%1|红楼梦：脂评本|曹雪芹著|人民文学出版社|1996-12|文学|59.70|2|在馆|<null>"_s;
// The hyphens in the ISBN are the record's own: the same row is expected whether the book was
// asked for as 3-03-123456-1 or as 3031234561.
const QString kRiver =
    u"I516-001|3-03-123456-1|%1|Über den Fluss：Café-Geschichten|Müller, Hans|Aufbau|2005|文学|15.00|1|在馆|<null>"_s;
// The ISBN has no hyphens because it is the one asked for. The empty column after the category is
// a missing price, while the copies are 1.
const QString kShiji =
    u"K204-001|9787101003048|%1|史记|司马迁撰|中华书局|1982-11|历史、地理||1|在馆|<null>"_s;
const QString kJourney =
    u"I242-001|978-7-111-11111-5|%1|西游记|吴承恩著|人民文学出版社|2003-05|文学|32.00|1|在馆|<null>"_s;

// The library directory comes first and the caller's arguments follow unchanged. Exit code and
// output are left for the caller to check, since many of these runs are meant to fail.
AdminRun Fetch(const TestLibrary &lib, const QStringList &args) {
    return RunAdmin(QStringList{u"fetch"_s, lib.directory()} + args);
}

}  // namespace

// The tests share no library and no server. Each data row makes its own as local objects, so
// numbering starts afresh and no row depends on what an earlier one stored.
class tst_fetch : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // A skip in initTestCase makes Qt Test skip the rest of the class, so no test tries to start a
    // server there.
    void initTestCase() {
#ifdef Q_OS_WIN
        QSKIP("the fixture catalogue and yaz-ztest are not on Windows");
#endif
    }

    // In "line" the %1 stands for the target, in "row" for today's date; the test fills them in
    // separately. Both protocols expect the same stored row for the same book.
    void recordFoundAndStored_data() {
        QTest::addColumn<bool>("sru");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("isbn");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("row");
        for (const bool sru : {false, true}) {
            const char *protocol = sru ? "SRU" : "Z39.50";
            QTest::addRow("%s: CNMARC in GBK", protocol)
                << sru << QString() << u"9787020002207"_s << u"ISBN 9787020002207：红楼梦：脂评本，来自 %1"_s
                << kRedChamber;
            QTest::addRow("%s: MARC 21 in UTF-8, asked as an ISBN-10 with hyphens", protocol)
                << sru << QString() << u"3-03-123456-1"_s
                << u"ISBN 3-03-123456-1：Über den Fluss：Café-Geschichten，来自 %1"_s << kRiver;
            // A record without an ISBN field takes the one asked for.
            QTest::addRow("%s: no ISBN field", protocol)
                << sru << QString() << u"9787101003048"_s << u"ISBN 9787101003048：史记，来自 %1"_s << kShiji;
            // 100$a says Unicode; the bytes are GBK.
            QTest::addRow("%s: marked Unicode, sent in GBK", protocol)
                << sru << QString() << u"9787111111115"_s << u"ISBN 9787111111115：西游记，来自 %1"_s
                << kJourney;
        }
        // The target says its records are UTF-8, and sends GBK (Z39.50), or says GBK and sends
        // UTF-8 (SRU's XML): the bytes win.
        QTest::newRow("Z39.50: GBK sent, UTF-8 declared")
            << false << u"?syntax=unimarc&charset=utf-8"_s << u"9787020002207"_s
            << u"ISBN 9787020002207：红楼梦：脂评本，来自 %1（目标说记录是 UTF-8 编码的，其实不是，按记录本身读了）"_s
            << kRedChamber;
        // The charset option stays part of the target's name in the output, so the expected line
        // is filled with the address and its options together.
        QTest::newRow("SRU: UTF-8 sent, GBK declared")
            << true << u"?charset=gbk"_s << u"9787020002207"_s
            << u"ISBN 9787020002207：红楼梦：脂评本，来自 %1（目标说记录是 GBK 编码的，其实不是，按记录本身读了）"_s
            << kRedChamber;
    }
    void recordFoundAndStored() {
        QFETCH(bool, sru);
        QFETCH(QString, options);
        QFETCH(QString, isbn);
        QFETCH(QString, line);
        QFETCH(QString, row);
        const auto server = FixtureCatalogue();
        const QString target = (sru ? server->sru() : server->z3950()) + options;
        TestLibrary lib;
        const AdminRun run = Fetch(lib, {u"--target"_s, target, isbn});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // The whole output is compared, so an additional warning would fail the test as surely as
        // a wrong title.
        QCOMPARE(run.outLines(), (QStringList{line.arg(target), u"已导入 1 本图书"_s}));
        QCOMPARE(lib.rows(kBookRows), QStringList{row.arg(Today())});
    }

    // Every ISBN gets its line, whatever its target did; the list is stored all or nothing.
    void everyIsbnGetsItsLine() {
        const auto server = FixtureCatalogue();
        // Asked for while the fixture server already holds its own port, so the two targets cannot
        // get the same number.
        const QString nobody = u"z3950:127.0.0.1:%1/Default"_s.arg(FreePort());
        TestLibrary lib;
        // The dead target comes first, so every valid ISBN has to get past it to the second. In
        // 978-7-02-000220-8 the first twelve digits, weighted 1 and 3 in turn, add up to 73, so
        // the check digit would have to be 7, not 8.
        const QStringList args{u"--target"_s,          nobody,
                               u"--target"_s,          server->z3950(),
                               u"9787020002207"_s,     u"9787302000006"_s,
                               u"9787567890121"_s,     u"9787300123455"_s,
                               u"978-7-02-000220-8"_s, u"3031234561"_s};
        // Lines come in the order asked. A book that was found names only the target that had it,
        // a failure lists each target with its own cause, and the invalid ISBN names no target at
        // all.
        const QStringList lines{
            u"ISBN 9787020002207：红楼梦：脂评本，来自 %1"_s.arg(server->z3950()),
            u"ISBN 9787302000006：没有找到（%1：连接不上；%2：没有这本书）"_s.arg(nobody, server->z3950()),
            u"ISBN 9787567890121：没有找到（%1：连接不上；%2：服务器回答：Temporary system error：fixture diagnostic（Bib-1 2））"_s
                .arg(nobody, server->z3950()),
            u"ISBN 9787300123455：没有找到（%1：连接不上；%2：记录里没有书名）"_s.arg(nobody,
                                                                                      server->z3950()),
            u"ISBN 978-7-02-000220-8：“978-7-02-000220-8”不是有效的 ISBN"_s,
            u"ISBN 3031234561：Über den Fluss：Café-Geschichten，来自 %1"_s.arg(server->z3950()),
        };
        // Without --skip-bad the four failures also hold back the two books that were found, so
        // the table stays empty.
        AdminRun run = Fetch(lib, args);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(
            run.outLines(),
            lines +
                QStringList{
                    u"发现 4 个问题，没有导入任何图书。改正后再导入，或者用 --skip-bad 只导入没有问题的记录。"_s});
        QCOMPARE(lib.count(u"book"_s), 0);

        // The same library again: as the first run stored nothing, the books still get numbers
        // ending in 001. Skipped records do not count as a failure, so the exit code is 0.
        run = Fetch(lib, args + QStringList{u"--skip-bad"_s});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.outLines(), lines + QStringList{u"已导入 2 本图书，跳过了上面 4 条记录。"_s});
        QCOMPARE(lib.rows(kBookRows), (QStringList{kRedChamber.arg(Today()), kRiver.arg(Today())}));
    }

    // A server that ends in the middle of its answer, or never answers: that ISBN's line says so,
    // and the next ISBN is asked again on a new connection.
    void failuresOfTheServer_data() {
        // "said" is only the cause inside the brackets; the test puts the ISBN and the target
        // around it.
        QTest::addColumn<bool>("sru");
        QTest::addColumn<QString>("isbn");
        QTest::addColumn<QString>("said");
        for (const bool sru : {false, true}) {
            const char *protocol = sru ? "SRU" : "Z39.50";
            QTest::addRow("%s: stops mid-answer", protocol)
                << sru << u"9787123456785"_s << u"回答到一半连接断了"_s;
            QTest::addRow("%s: never answers", protocol) << sru << u"9787200000009"_s << u"1 秒内没有回答"_s;
        }
    }
    void failuresOfTheServer() {
        QFETCH(bool, sru);
        QFETCH(QString, isbn);
        QFETCH(QString, said);
        const auto server = FixtureCatalogue();
        // One second keeps the row that never answers short, and it is the number its message
        // repeats.
        const QString target = (sru ? server->sru() : server->z3950()) + u"?timeout=1"_s;
        TestLibrary lib;
        // Started after the server is ready, so the limit below covers the run of the program and
        // not the start of the fixture.
        QElapsedTimer clock;
        clock.start();
        // The failing ISBN goes first, so the second can be found only if the program recovers
        // from the broken exchange. --skip-bad lets that second book be stored.
        const AdminRun run = Fetch(lib, {u"--target"_s, target, u"--skip-bad"_s, isbn, u"9787020002207"_s});
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.outLines(), (QStringList{u"ISBN %1：没有找到（%2：%3）"_s.arg(isbn, target, said),
                                              u"ISBN 9787020002207：红楼梦：脂评本，来自 %1"_s.arg(target),
                                              u"已导入 1 本图书，跳过了上面 1 条记录。"_s}));
        QCOMPARE(lib.rows(kBookRows), QStringList{kRedChamber.arg(Today())});
    }

    // A listener that never answers even the login: each ISBN waits its time-out, until the
    // target is given up; the ISBNs after that are not made to wait.
    void aSilentTargetIsGivenUp() {
        QTcpServer silent;  // the system takes the connections; nobody reads them
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        const QString target = u"z3950:127.0.0.1:%1/Default?timeout=1"_s.arg(silent.serverPort());
        TestLibrary lib;
        QElapsedTimer clock;
        clock.start();
        // Three ISBNs wait one second each and the last two none, so the waiting comes to about 3
        // s, and the limit leaves room for the program to start.
        const AdminRun run =
            Fetch(lib, {u"--target"_s, target, u"--check"_s, u"9787020002207"_s, u"9787101003048"_s,
                        u"9787111111115"_s, u"3031234561"_s, u"9787300123455"_s});
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        const QString waited = u"ISBN %1：没有找到（%2：1 秒内没有回答）"_s;
        const QString skipped = u"ISBN %1：没有找到（%2：连续 3 次没有回答，不再询问）"_s;
        // The ISBNs that were not asked still count as problems, so the last line says five, not
        // three.
        QCOMPARE(run.outLines(),
                 (QStringList{waited.arg(u"9787020002207"_s, target), waited.arg(u"9787101003048"_s, target),
                              waited.arg(u"9787111111115"_s, target), skipped.arg(u"3031234561"_s, target),
                              skipped.arg(u"9787300123455"_s, target),
                              u"发现 5 个问题；0 条记录可以导入。没有写入任何内容。"_s}));
    }

    // --show prints the rows as they would be stored, numbered after the library's own; the
    // ISBN=NUMBER form gives the number; the list may come from a scanner's file.
    void rowsShownAndNumbered() {
        const auto server = FixtureCatalogue();
        TestLibrary lib;
        // Takes I242-001, so the next book of that class has to become I242-002.
        lib.addBook(u"I242-001"_s);
        QTemporaryDir dir;
        const QString list = dir.filePath(u"scans.txt"_s);
        // Mixed line ends and an empty line, which must not become an ISBN. The zeros at the front
        // of 0001777 have to survive, so the number is handled as text.
        WriteFileBytes(list, "9787111111115\r\n\r\n9787101003048=0001777\n");
        const QStringList args{u"--target"_s, server->z3950(), u"--from"_s, list, u"9787020002207"_s};
        AdminRun run = Fetch(lib, args + QStringList{u"--show"_s});
        QCOMPARE(run.exitCode, 0);
        const QString d = Today();
        // The first three lines, one for each ISBN found, are left out here. The ISBN from the
        // command line is numbered before those of the file, so it gets I242-002 and the first
        // scanned one I242-003.
        QCOMPARE(
            run.outLines().mid(3),
            (QStringList{
                u"图书编号\tISBN\t入库时间\t书名\t作者\t出版社\t出版日期\t分类\t价格\t册数"_s,
                u"I242-002\t978-7-02-000220-7\t%1\t红楼梦：脂评本\t曹雪芹著\t人民文学出版社\t1996-12\t文学\t59.70\t2"_s
                    .arg(d),
                u"I242-003\t978-7-111-11111-5\t%1\t西游记\t吴承恩著\t人民文学出版社\t2003-05\t文学\t32.00\t1"_s
                    .arg(d),
                u"0001777\t9787101003048\t%1\t史记\t司马迁撰\t中华书局\t1982-11\t历史、地理\t\t1"_s.arg(d),
                u"检查通过：可以导入 3 本图书。没有写入任何内容。"_s}));
        QCOMPARE(lib.count(u"book"_s), 1);

        // A number the library holds is refused as the import refuses it.
        lib.addBook(u"0001777"_s);
        // The same list without --show would now be stored, but 0001777 is taken. That one clash
        // holds back the other two books as well, so the count stays at the two added by hand.
        run = Fetch(lib, args);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(
            run.outLines().mid(3),
            (QStringList{
                u"ISBN 9787101003048：图书编号“0001777”在图书馆里已经有了。"_s,
                u"发现 1 个问题，没有导入任何图书。改正后再导入，或者用 --skip-bad 只导入没有问题的记录。"_s}));
        QCOMPARE(lib.count(u"book"_s), 2);
    }

    // The account comes from a file only its owner may read; the server refuses a login without it.
    void accountFromTheOwnersFile() {
        // A directory of its own, so that the demand for a login does not reach the records the
        // other tests are served from.
        QTemporaryDir served;
        QVERIFY(QFile::copy(QStringLiteral(FIXTURE_RECORDS "/9787020002207.mrc"),
                            served.filePath(u"9787020002207.mrc"_s)));
        WriteFileBytes(served.filePath(u"account"_s), "librarian s3cret pass\n");
        const auto server = FixtureCatalogue(served.path());
        TestLibrary lib;
        QTemporaryDir dir;
        const QString accounts = dir.filePath(u"accounts"_s);
        // The entry is found by the target exactly as --target gives it, followed by the user and
        // then the password, which contains a blank and so runs to the end of the line. The line
        // starting with # is a comment.
        WriteFileBytes(accounts, u"# 联合目录\n%1 librarian s3cret pass\n"_s.arg(server->z3950()).toUtf8());
        const QStringList args{u"--target"_s, server->z3950(), u"9787020002207"_s};

        AdminRun run = Fetch(lib, args);
        QCOMPARE(
            run.outLines().value(0),
            u"ISBN 9787020002207：没有找到（%1：服务器拒绝了连接（Init/AC: Bad Userid and/or Password：wrong account））"_s
                .arg(server->z3950()));

        // Set explicitly, because the permissions of a newly written file depend on the umask.
        // Read access for the group alone is enough to have the file refused.
        QVERIFY(QFile::setPermissions(accounts, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        run = Fetch(lib, args + QStringList{u"--accounts"_s, accounts});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(
            run.err,
            u"library-admin: 帐号文件 %1 别的用户也能读取，没有使用它；请只让自己能读（chmod 600）。\n"_s.arg(
                accounts));
        // No line for the ISBN either: the run ends at the accounts file, before any result is
        // printed.
        QCOMPARE(run.out, QString());

        QVERIFY(QFile::setPermissions(accounts, QFile::ReadOwner | QFile::WriteOwner));
        run = Fetch(lib, args + QStringList{u"--accounts"_s, accounts});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(lib.rows(kBookRows), QStringList{kRedChamber.arg(Today())});
    }

    // Only a catalogue's address is taken: nothing ZOOM would read more into.
    void targetsRefused_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("why");
        // The target serves as the row's name too, so a failure shows the address that caused it.
        auto badForm = [](const QString &target) {
            QTest::newRow(qPrintable(target))
                << target
                << u"目标“%1”的写法不对：要写成 z3950:主机:端口/数据库 或 sru:http://主机:端口/路径。"_s.arg(
                       target);
        };
        badForm(u"z3950:127.0.0.1:210"_s);             // no database
        badForm(u"sru:ftp://127.0.0.1:21/x"_s);        // another scheme
        badForm(u"z3950:a,user=x:210/Default"_s);      // ZOOM's own options in the host
        badForm(u"z3950:unix:/tmp/s:210/Default"_s);   // a socket file
        badForm(u"z3950:127.0.0.1:210/Default;rm"_s);  // anything after the database
        // Not a badForm row: the address is well formed, but 70000 is above 65535, the highest
        // port, and the message names only the port.
        QTest::newRow("port out of range") << u"z3950:127.0.0.1:70000/Default"_s << u"端口“70000”不对。"_s;
        QTest::newRow("syntax")
            << u"z3950:127.0.0.1:210/Default?syntax=xml"_s
            << u"目标“z3950:127.0.0.1:210/Default?syntax=xml”：syntax 只能是 unimarc 或 usmarc，不是“xml”。"_s;
        QTest::newRow("unknown option")
            << u"sru:http://127.0.0.1:80/sru?user=x"_s
            << u"目标“sru:http://127.0.0.1:80/sru?user=x”：不认识选项“user”（可以用 syntax、charset、timeout）。"_s;
    }
    void targetsRefused() {
        QFETCH(QString, target);
        QFETCH(QString, why);
        TestLibrary lib;
        // No server is started, as the target itself has to be refused, with a message that says
        // why and not that a connection failed.
        const AdminRun run = Fetch(lib, {u"--target"_s, target, u"9787020002207"_s});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, u"library-admin: "_s + why + u'\n');
    }

    // YAZ's own test server answers every search with its one MARC 21 record, which has no 020.
    void yazTestServer_data() {
        QTest::addColumn<bool>("sru");
        QTest::newRow("Z39.50") << false;
        QTest::newRow("SRU") << true;
    }
    void yazTestServer() {
        QFETCH(bool, sru);
        // Has to come before the Server is made, whose constructor would end the whole run if the
        // program were missing.
        if (QStandardPaths::findExecutable(u"yaz-ztest"_s).isEmpty())
            QSKIP("yaz-ztest is not installed");
        const Server ztest(u"yaz-ztest"_s, {u"-l"_s, u"/dev/null"_s});
        TestLibrary lib;
        const QString target = sru ? ztest.sru() : ztest.z3950();
        // The number is given as YZ-1, so the expected row does not depend on how the program
        // would number this record.
        const AdminRun run = Fetch(lib, {u"--target"_s, target, u"9787020002207=YZ-1"_s});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(run.outLines().value(0),
                 u"ISBN 9787020002207：How to program a computer，来自 %1"_s.arg(target));
        // The record has no ISBN, so the one asked for is stored. Publisher, date, category and
        // price stay empty, and the copies are 1.
        QCOMPARE(lib.rows(kBookRows),
                 QStringList{
                     u"YZ-1|9787020002207|%1|How to program a computer|Jack Collins|||||1|在馆|<null>"_s.arg(
                         Today())});
    }
};

// No window system is needed, as the tests use only processes, sockets and files. The class is
// defined in this source file, so its moc output has to be included below.
QTEST_GUILESS_MAIN(tst_fetch)
#include "tst_fetch.moc"
