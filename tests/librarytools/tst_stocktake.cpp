// 盘点, the live stocktake: each scan judged at once and kept in its file, the stock taken from that
// file, a stocktake continued from it, and the scanner's pace on a large library.

#include "MessageRecorder.h"
#include "PageTesting.h"
#include "TestLibrary.h"
#include "core/Clock.h"
#include "db/Store.h"
#include "librarytools/StocktakePage.h"
#include "platform/Platform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// As a scanner sends it: the number's keys, then Enter, into the focused scan field.
void Scan(StocktakePage &page, const QString &number) {
    QTest::keyClicks(page.scanField, number);
    QTest::keyClick(page.scanField, Qt::Key_Return);
}

}  // namespace

class tst_stocktake : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() {
        SetClockForTesting([] { return QDateTime(QDate(2027, 1, 2), QTime(10, 0)); });
    }
    void cleanup() { SetClockForTesting({}); }

    void eachScanIsJudgedCountedAndKept() {
        TestLibrary lib;
        lib.exec(
            u"INSERT INTO book (图书编号, 书名, 分类, 状况) VALUES ('A1', '红楼梦', 'I', '在馆'),"
            " ('A2', '西游记', 'I', '借出'), ('B1', '时间简史', 'K', '在馆'), ('B2', '无分类的书', NULL, '在馆')"_s);
        const QByteArray library = Bytes(lib.filePath());
        MessageRecorder recorder;
        QTemporaryDir dir;
        const QString scans = dir.filePath(u"三楼书架.txt"_s);
        StocktakePage page;
        int alerts = 0;
        page.alert = [&] { ++alerts; };
        page.show();
        QVERIFY(page.startNew(scans));
        for (const QString &number : {u"A1"_s, u" a1 "_s, u"A2"_s, u"ZZ-9"_s, u"zz-9"_s, u"   "_s})
            Scan(page, number);

        QCOMPARE(Rows(page.scanList),
                 QStringList({u"zz-9||已扫过"_s, u"ZZ-9||不认识的编号"_s, u"A2|西游记|借出"_s,
                              u"a1|红楼梦|已扫过"_s, u"A1|红楼梦|在馆"_s}));
        QCOMPARE(page.lastVerdict->text(), u"已扫过　zz-9"_s);
        QCOMPARE(alerts, 3);
        QCOMPARE(page.totals->text(),
                 u"书目 4 册：已扫到在馆 1 册，借出却扫到 1 册，不认识的编号 1 个，已扫过 2 次。"_s);
        QCOMPARE(Rows(page.categoryTable), QStringList({u"（未分类）|1|0|1"_s, u"I|1|1|0"_s, u"K|1|0|1"_s}));
        // Every scan is in the file the moment it is shown.
        QCOMPARE(Bytes(scans), QByteArray("A1\na1\nA2\nZZ-9\nzz-9\n"));

        const QString report = dir.filePath(u"盘点报告.csv"_s);
        page.reportFile->setText(QDir::toNativeSeparators(report));
        page.finishButton->click();
        const QStringList results = page.results->toPlainText().split(u'\n');
        QCOMPARE(results.mid(0, 5), QStringList({u"缺少的图书（书目上有，没有扫到，也没有借出）：2 册"_s,
                                                 u"【（未分类）】1 册"_s, u"  B2　无分类的书"_s,
                                                 u"【K】1 册"_s, u"  B1　时间简史"_s}));
        QVERIFY(results.contains(u"  ZZ-9（三楼书架.txt 第 4 行）"_s));
        QCOMPARE(results.last(),
                 u"盘点结果：书目上 4 册，扫到 2 册，借出在外 0 册；缺少 2 册，不认识的编号 1 个，"
                 "登记为借出却在架上 1 册，在几个文件里重复扫到 0 册。"_s);
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(Describe(recorder.messages[0]),
                 u"[已写出盘点报告 %1。|icon 64|buttons 0|盘点]"_s.arg(QDir::toNativeSeparators(report)));
        QVERIFY(Bytes(report).contains("缺少,K,B1,时间简史,"));
        // The stocktake only reads the library.
        QCOMPARE(Bytes(lib.filePath()), library);
    }

    // A file a crash cut in the middle of a line goes on on a line of its own.
    void aStocktakeGoesOnFromItsFile() {
        TestLibrary lib;
        lib.addBook(u"A1"_s, u"红楼梦"_s);
        lib.addBook(u"A2"_s, u"西游记"_s);
        MessageRecorder recorder;
        QTemporaryDir dir;
        const QString scans = dir.filePath(u"盘点.txt"_s);
        QFile cut(scans);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write("A1\nA9");
        cut.close();
        StocktakePage page;
        page.alert = [] {};
        page.show();
        QVERIFY(page.resume(scans));
        QCOMPARE(Rows(page.scanList), QStringList({u"A9||不认识的编号"_s, u"A1|红楼梦|在馆"_s}));
        Scan(page, u"A2"_s);
        QCOMPARE(Bytes(scans), QByteArray("A1\nA9\nA2\n"));
        QCOMPARE(page.totals->text(),
                 u"书目 2 册：已扫到在馆 2 册，借出却扫到 0 册，不认识的编号 1 个，已扫过 0 次。"_s);
        QVERIFY(recorder.messages.isEmpty());
    }

    // The scans file is written in place: a name that is the library's own file, or no regular
    // file, is refused before anything is opened, and the library stays as it was.
    void aScansFileThatIsNoPlaceForScansIsRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("continuing");
        QTest::addColumn<QString>("said");
        const QString own = u"不能写到 %1：这个名字指向图书馆自己的文件 %2。"_s;
        for (const bool continuing : {false, true}) {
            const char *how = continuing ? "continued" : "new";
            QTest::addRow("%s: the library", how) << u"LIBRARY"_s << continuing << own;
            QTest::addRow("%s: a folder", how)
                << u"folder"_s << continuing << u"不能写到 %1：这是一个文件夹，不是普通文件。"_s;
            // QFile::link makes a shortcut on Windows: a file of its own, which writing never follows.
#ifndef Q_OS_WIN
            QTest::addRow("%s: a link to the library", how) << u"link.txt"_s << continuing << own;
            QTest::addRow("%s: a named pipe", how)
                << u"pipe"_s << continuing << u"不能写到 %1：这是一个命名管道（FIFO），不是普通文件。"_s;
#endif
        }
    }
    void aScansFileThatIsNoPlaceForScansIsRefused() {
        QFETCH(QString, name);
        QFETCH(bool, continuing);
        QFETCH(QString, said);
        TestLibrary lib;
        lib.addBook(u"A1"_s, u"红楼梦"_s);
        const QByteArray library = Bytes(lib.filePath());
        QTemporaryDir dir;
        QString path = dir.filePath(name);
        if (name == u"LIBRARY")
            path = lib.filePath();
        else if (name == u"link.txt")
            QVERIFY(QFile::link(lib.filePath(), path));
        else if (name == u"folder")
            QVERIFY(QDir(dir.path()).mkdir(name));
#ifndef Q_OS_WIN
        else if (name == u"pipe")
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
#endif
        MessageRecorder recorder;
        StocktakePage page;
        page.alert = [] {};
        QVERIFY(!(continuing ? page.resume(path) : page.startNew(path)));
        QCOMPARE(recorder.messages.size(), 1);
        const QString shown = QDir::toNativeSeparators(path);
        QCOMPARE(Describe(recorder.messages[0]),
                 u"[%1|icon 16|buttons 0|盘点]"_s.arg(
                     said.contains(u"%2"_s) ? said.arg(shown, QDir::toNativeSeparators(lib.filePath()))
                                            : said.arg(shown)));
        QVERIFY(!page.scanField->isEnabled());
        QVERIFY(page.scanFile->text().isEmpty());
        QCOMPARE(Bytes(lib.filePath()), library);
    }

    // Each scan waits until the disk has it: a scan the disk did not take is said at once, not
    // found missing after a power cut. The disk fails in a copy of this test with a shim loaded
    // before it, which fails every sync of the scans file.
    void aScanTheDiskDidNotTakeIsSaid() {
#if defined(Q_OS_WIN) || !defined(FAULT_SHIM) || defined(__SANITIZE_ADDRESS__)
        QSKIP("needs the fault shim, which comes before no AddressSanitizer");
#else
        if (!qEnvironmentVariableIsSet("FAULT_CALL")) {
            QProcess copy;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"LD_PRELOAD"_s, QString::fromUtf8(FAULT_SHIM));
            environment.insert(u"FAULT_CALL"_s, u"fsync"_s);
            environment.insert(u"FAULT_PATH"_s, u"faulty-disk"_s);
            copy.setProcessEnvironment(environment);
            copy.setProcessChannelMode(QProcess::MergedChannels);
            copy.start(QCoreApplication::applicationFilePath(), {u"aScanTheDiskDidNotTakeIsSaid"_s});
            QVERIFY(copy.waitForFinished(60000));
            const QByteArray said = copy.readAll();
            QVERIFY2(
                copy.exitCode() == 0 && said.contains("PASS   : tst_stocktake::aScanTheDiskDidNotTakeIsSaid"),
                said.constData());
            return;
        }
        TestLibrary lib;
        lib.addBook(u"A1"_s, u"红楼梦"_s);
        lib.addBook(u"A2"_s, u"西游记"_s);
        MessageRecorder recorder;
        QTemporaryDir dir;
        const QString scans = dir.filePath(u"faulty-disk.txt"_s);
        StocktakePage page;
        page.alert = [] {};
        page.show();
        QVERIFY(page.startNew(scans));
        Scan(page, u"A1"_s);
        Scan(page, u"A2"_s);
        const QString lost =
            u"[无法写入盘点文件 %1（磁盘读写出错，Input/output error）：这次扫描没有记下来。"
            "|icon 16|buttons 0|盘点]"_s.arg(QDir::toNativeSeparators(scans));
        QCOMPARE(recorder.messages.size(), 2);
        QCOMPARE(Describe(recorder.messages[0]), lost);
        QCOMPARE(Describe(recorder.messages[1]), lost);
#endif
    }

    // 2,000 scans typed at the field on a library of 200,000 books: each judged within 50 ms at
    // the 99th percentile; a stocktake killed at scan 1,000 (its file as the kill leaves it) and
    // continued ends as the one run straight through.
    void aScannersPaceOnALargeLibrary() {
        if (TestLibrary::OnServer())
            QSKIP("the file store's figure");
        TestLibrary lib;
        {
            const ConnectionPtr conn = lib.connect();
            Transaction writing(conn);
            const QStringList categories{u"A"_s, u"B"_s, u"I"_s, u"K"_s, u"TP"_s, u"G"_s};
            for (int i = 0; i < 200000; ++i)
                Execute(conn, u"INSERT INTO book (图书编号, 书名, 分类, 状况) VALUES (?, ?, ?, ?)"_s,
                        {u"%1-%2"_s.arg(categories[i % 6]).arg(i, 7, 10, QLatin1Char('0')),
                         u"书名 %1"_s.arg(i), categories[i % 6], i % 50 == 0 ? u"借出"_s : u"在馆"_s});
            writing.Commit();
        }
        // What the scanner reads off the shelf: mostly books in the library, some lent, a few
        // labels of another library, and books scanned twice.
        QStringList numbers;
        const QStringList categories{u"A"_s, u"B"_s, u"I"_s, u"K"_s, u"TP"_s, u"G"_s};
        for (int n = 0; n < 2000; ++n) {
            const int i = (n * 97) % 200000;
            if (n % 100 == 7)
                numbers << u"X-%1"_s.arg(n, 10, 10, QLatin1Char('0'));
            else if (n % 150 == 11)
                numbers << numbers[n / 2];
            else
                numbers << u"%1-%2"_s.arg(categories[i % 6]).arg(i, 7, 10, QLatin1Char('0'));
        }
        MessageRecorder recorder;
        QTemporaryDir straight, killed;
        const QString name = u"盘点.txt"_s;
        StocktakePage page;
        page.alert = [] {};
        page.resize(900, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(page.startNew(straight.filePath(name)));
        // The wall time from Enter to the painted change, and the processor time this thread (the
        // window's, where a scan is judged, written and painted) spent on it. The figure asserted is
        // the processor time: on a machine busy with other work the wall time also holds the waits
        // for a core and for the disk, which are the machine's, not the judging's.
        std::vector<double> latencies, working;
        latencies.reserve(2000);
        working.reserve(2000);
        for (int n = 0; n < 2000; ++n) {
            QTest::keyClicks(page.scanField, numbers[n]);
            QElapsedTimer judged;
            judged.start();
            const qint64 cpu = platform::ThreadProcessorTime();
            QTest::keyClick(page.scanField, Qt::Key_Return);
            // Until the librarian could see it: what the scan changed painted on the screen.
            QCoreApplication::processEvents();
            latencies.push_back(double(judged.nsecsElapsed()) / 1e6);
            working.push_back(double(platform::ThreadProcessorTime() - cpu) / 1e6);
            QCOMPARE(page.scanList->item(0, 0)->text(), numbers[n]);
            if (n == 999) {
                // What a kill leaves: the file, on the disk at each scan.
                QVERIFY(QFile::copy(straight.filePath(name), killed.filePath(name)));
                QCOMPARE(Bytes(killed.filePath(name)).count('\n'), 1000);
            }
        }
        std::sort(latencies.begin(), latencies.end());
        std::sort(working.begin(), working.end());
        const auto at = [](const std::vector<double> &sorted, int percent) {
            return sorted[sorted.size() * std::size_t(percent) / 100];
        };
        qInfo(
            "judging on 200,000 books, Enter to the change painted: wall p50 %.2f ms, p99 %.2f ms, max %.2f "
            "ms; the window thread's processor time p50 %.2f ms, p99 %.2f ms, max %.2f ms",
            at(latencies, 50), at(latencies, 99), latencies.back(), at(working, 50), at(working, 99),
            working.back());
        QVERIFY2(at(working, 99) <= 50, qPrintable(u"processor time p99 %1 ms"_s.arg(at(working, 99))));
        QVERIFY(page.finish());

        StocktakePage resumed;
        resumed.alert = [] {};
        resumed.show();
        QVERIFY(resumed.resume(killed.filePath(name)));
        for (int n = 1000; n < 2000; ++n)
            Scan(resumed, numbers[n]);
        QVERIFY(resumed.finish());
        QCOMPARE(resumed.totals->text(), page.totals->text());
        QCOMPARE(Rows(resumed.categoryTable), Rows(page.categoryTable));
        QCOMPARE(resumed.results->toPlainText(), page.results->toPlainText());
        QCOMPARE(Bytes(killed.filePath(name)), Bytes(straight.filePath(name)));
        QVERIFY(page.totals->text().contains(u"不认识的编号 20 个"_s));
        QVERIFY(recorder.messages.isEmpty());
    }
};

QTEST_MAIN(tst_stocktake)
#include "tst_stocktake.moc"
