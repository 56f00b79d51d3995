// The real library-catalogue program as its service runs it. With the library's directory
// read-only to it (the service's read-only view of it) it reads the desks' log without writing it,
// or the file alone where there is no log, and a loan at the desk and its return still show. Its
// answering threads yield the processor to the desks; the one that reads the library does not.

#include "CatalogueFixture.h"
#include "MessageRecorder.h"
#include "TestLibrary.h"
#include "circulation/Lending.h"
#include "core/Clock.h"
#include "core/gdeclar.h"
#include "db/sqlite/SqliteKeptConnections.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <sched.h>
#include <sqlite3.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The directory bound read-only onto itself in a mount namespace of the command's own: what the
// service's read-only path gives it. Only root may make one.
QStringList ReadOnlyView(const QString &directory) {
    return {u"--mount"_s,
            u"--"_s,
            u"sh"_s,
            u"-c"_s,
            u"mount --bind -o ro \"$1\" \"$1\" && shift && exec \"$@\""_s,
            u"sh"_s,
            directory};
}

bool ReadOnlyViewsWork(const QString &directory) {
    if (geteuid() != 0)
        return false;
    QProcess probe;
    probe.start(u"unshare"_s, ReadOnlyView(directory)
                                  << u"sh"_s << u"-c"_s << u"! touch \"$0/probe\""_s << directory);
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
           probe.exitCode() == 0 && !QFile::exists(directory + u"/probe"_s);
}

QString Status(quint16 port, const QByteArray &book = "I247-001") {
    const QByteArray answer =
        Exchange(port, "GET /book?n=" + book + " HTTP/1.1\r\nHost: catalogue\r\nConnection: close\r\n\r\n");
    static const QRegularExpression status(u"状态 (在馆|借出（[^）]*）)"_s);
    const qsizetype body = answer.indexOf("\r\n\r\n");
    return status.match(VisibleText(answer.mid(body < 0 ? 0 : body).toStdString())).captured(1);
}

// The library's log left as a desk program leaves it when it ends: kept beside the file, with no
// connection open.
void CloseKeepingTheLog(const QString &file) {
    ReleaseKeptConnections(file);
    sqlite3 *db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    int persist = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    sqlite3_exec(db, "SELECT count(*) FROM book", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

}  // namespace

class TestCatalogueService : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void answeringThreadsYieldToTheDesks() {
        TestLibrary lib;
        RunningCatalogue catalogue(QStringLiteral(LIBRARY_CATALOGUE_PROGRAM), {lib.directory()});
        QVERIFY2(catalogue.port(), qPrintable(catalogue.errors()));
        // Each thread's name and scheduling policy (the 41st field of its stat).
        QMap<QString, QList<int>> policies;
        const QString tasks = u"/proc/%1/task"_s.arg(catalogue.processId());
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks + u'/' + task + u"/comm"_s), stat(tasks + u'/' + task + u"/stat"_s);
            QVERIFY(comm.open(QIODevice::ReadOnly) && stat.open(QIODevice::ReadOnly));
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            policies[QString::fromUtf8(comm.readAll().trimmed())].append(fields.value(38).toInt());
        }
        const QList<int> answering = policies.take(u"MHD-worker"_s);
        QVERIFY(!answering.isEmpty());
        QCOMPARE(answering.count(SCHED_IDLE), answering.size());
        // The main thread, the library's reader and the slow senders' sweeper (the thread that
        // started the answering ones may linger a moment after its end).
        int normal = 0;
        for (const QList<int> &others : std::as_const(policies))
            normal += static_cast<int>(others.count(SCHED_OTHER));
        QCOMPARE(normal, 3);
    }

    void loansShowWithoutWritingTheDirectory_data() {
        QTest::addColumn<QString>("desks");
        QTest::addColumn<bool>("logThere");
        QTest::newRow("a desk has it open") << u"open"_s << true;
        QTest::newRow("no desk; the log kept") << u"ended"_s << true;
        QTest::newRow("no log at all") << u"released"_s << false;
    }
    void loansShowWithoutWritingTheDirectory() {
        QFETCH(QString, desks);
        QFETCH(bool, logThere);
        if (TestLibrary::OnServer())
            QSKIP("the library file only");
        TestLibrary lib;
        if (!ReadOnlyViewsWork(lib.directory()))
            QSKIP("needs root and mount namespaces (unshare) for a read-only view of a directory");
        AddBook(lib, u"I247-001"_s, u"红楼梦"_s, u"曹雪芹"_s);
        lib.addReader(u"20240101"_s, u"学生"_s, 0, u"王小明"_s);
        if (desks == u"ended")
            CloseKeepingTheLog(lib.filePath());
        else if (desks == u"released")
            ReleaseKeptConnections(lib.filePath());
        QCOMPARE(QFile::exists(lib.filePath() + u"-wal"_s), logThere);
        QCOMPARE(QFile::exists(lib.filePath() + u"-shm"_s), logThere);
        const QStringList before = QDir(lib.directory()).entryList(QDir::Files);

        RunningCatalogue catalogue(u"unshare"_s, ReadOnlyView(lib.directory())
                                                     << QStringLiteral(LIBRARY_CATALOGUE_PROGRAM)
                                                     << lib.directory());
        QVERIFY2(catalogue.port(), qPrintable(catalogue.errors()));
        QCOMPARE(Status(catalogue.port()), u"在馆"_s);

        MessageRecorder messages;
        gdeclar.gMaxBooks = {10, 5};
        gdeclar.gLoanDays = {60, 30};
        SetClockForTesting([] { return QDateTime(QDate(2024, 3, 5), QTime(10, 15, 30)); });
        QVERIFY(LendBook(u"20240101"_s, u"I247-001"_s));
        QTRY_COMPARE_WITH_TIMEOUT(Status(catalogue.port()), u"借出（应还日期 2024-04-04）"_s, 10000);
        QVERIFY(ReturnBook(u"20240101"_s, u"I247-001"_s));
        QTRY_COMPARE_WITH_TIMEOUT(Status(catalogue.port()), u"在馆"_s, 10000);
        SetClockForTesting({});

        // The desk made the log where there was none; the catalogue made nothing.
        QStringList after = QDir(lib.directory()).entryList(QDir::Files);
        if (!logThere)
            after.removeAll(u"libary.mdb-wal"_s), after.removeAll(u"libary.mdb-shm"_s);
        QCOMPARE(after, before);
    }

    // A library without its log, read as a file alone, in a directory whose name holds what a
    // file name in SQLite's URI form must not hold as it is.
    void oddDirectoryNameWithoutTheLog() {
        if (TestLibrary::OnServer())
            QSKIP("the library file only");
        TestLibrary lib;
        if (!ReadOnlyViewsWork(lib.directory()))
            QSKIP("needs root and mount namespaces (unshare) for a read-only view of a directory");
        AddBook(lib, u"I247-001"_s, u"红楼梦"_s, u"曹雪芹"_s);
        ReleaseKeptConnections(lib.filePath());
        const QString odd = lib.directory() + u"/图书馆 #1 %41?x=1"_s;
        QVERIFY(QDir().mkdir(odd));
        QVERIFY(QFile::copy(lib.filePath(), odd + u"/libary.mdb"_s));
        QVERIFY(!QFile::exists(odd + u"/libary.mdb-wal"_s));
        RunningCatalogue catalogue(u"unshare"_s, ReadOnlyView(odd)
                                                     << QStringLiteral(LIBRARY_CATALOGUE_PROGRAM) << odd);
        QVERIFY2(catalogue.port(), qPrintable(catalogue.errors()));
        QCOMPARE(Status(catalogue.port()), u"在馆"_s);
    }
};

QTEST_GUILESS_MAIN(TestCatalogueService)
#include "tst_catalogue_service.moc"
