// library-admin restore, and check given a backup file, run as the real program on real files.

#include "AdminRun.h"
#include "TestLibrary.h"
#include "core/OpenLibrary.h"
#include "db/Schema.h"
#include "db/Store.h"
#include "db/sqlite/SqliteKeptConnections.h"
#include "platform/Platform.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// Sets up a library and a backup of it, runs library-admin on them as a separate process, and
// judges the result by exit code, printed lines, the folder's listing and what the files then
// hold. The tests share no library: each makes its own, with the backup in a second temporary
// folder so that it never shows in the library's listing. What a test does between the backup and
// the run makes the two files differ, or makes the command refuse.
QStringList Entries(const QString &directory) {
    // Hidden files count too, so a leftover under a dotted name would show. Sorting by name gives
    // lists that can be compared whole.
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Reads the numbers through the program's own connection code, sorted so that the order of
// insertion does not matter.
QStringList BookNumbers(const QString &file) {
    QStringList numbers;
    Recordset rs = Execute(OpenLibraryConnection(file), u"SELECT 图书编号 FROM book ORDER BY 1"_s);
    for (; !rs.Eof(); rs.MoveNext())
        numbers << rs.Field(0).toText();
    return numbers;
}

// The name under which restore keeps the replaced library. The first of a day has no number and
// later ones do: Kept(2) is Kept() with "-2" after it.
QString Kept(int nth = 1) {
    const QString name = u"libary.mdb.before-restore-"_s + QDate::currentDate().toString(u"yyyy-MM-dd"_s);
    return nth == 1 ? name : name + u"-%1"_s.arg(nth);
}

// A backup of the library as it is now, made by library-admin itself.
QString BackupOf(const TestLibrary &lib, const QTemporaryDir &into, const QString &name) {
    const QString path = into.filePath(name);
    const AdminRun run = RunAdmin({u"backup"_s, lib.directory(), path});
    // QVERIFY returns without a value, so it cannot be used in a function that returns a string.
    // qFatal ends the whole test program instead.
    if (run.exitCode != 0)
        qFatal("backup failed: %s", qPrintable(run.err));
    return path;
}

}  // namespace

class tst_restore : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Qt Test calls this before every test function and data row, so a skip here skips them all.
    void init() {
        if (TestLibrary::OnServer())
            QSKIP("restore puts back a library file");
    }

    // The backup holds A1 only, and B2 is added after it. Afterwards the library must hold A1, and
    // the kept file A1 and B2, which tells the two files apart.
    void restoreSwapsTheBackupInAndKeepsTheLibrary() {
        TestLibrary lib;
        lib.addBook(u"A1"_s);
        QTemporaryDir usb;
        const QString backup = BackupOf(lib, usb, u"libary-周一.mdb"_s);
        lib.addBook(u"B2"_s);
#ifdef Q_OS_UNIX
        // Group write is a permission that a new file does not get under the common umask of 022,
        // so finding 0660 afterwards shows that the old library's mode was carried over.
        QVERIFY(::chmod(QFile::encodeName(lib.filePath()).constData(), 0660) == 0);
#endif
        // Restored while no program has the library open (this test's own connections let go).
        ReleaseKeptConnections();
        // What an engine in another journal mode would have left beside the old file: none of it
        // may meet the new one.
        WriteFileBytes(lib.filePath() + u"-wal"_s, "old log");
        WriteFileBytes(lib.filePath() + u"-shm"_s, "old index");

        const AdminRun run = RunAdmin({u"restore"_s, backup, lib.directory()});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QDir dir(lib.directory());
        QCOMPARE(
            run.outLines(),
            QStringList({u"已把备份 %1 恢复为图书馆 %2。"_s.arg(QDir::toNativeSeparators(backup),
                                                                QDir::toNativeSeparators(lib.filePath())),
                         u"原来的图书馆保留为 %1。"_s.arg(QDir::toNativeSeparators(dir.filePath(Kept())))}));
        // The full listing proves that the two planted files are gone and that no temporary file
        // remains. It is taken before BookNumbers opens the files, since a connection may put
        // files of its own beside them.
        QCOMPARE(Entries(dir.path()), QStringList({u"libary.mdb"_s, Kept()}));
        QCOMPARE(BookNumbers(lib.filePath()), QStringList{u"A1"_s});
        QCOMPARE(BookNumbers(dir.filePath(Kept())), QStringList({u"A1"_s, u"B2"_s}));
#ifdef Q_OS_UNIX
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(lib.filePath()).constData(), &st) == 0);
        // The mask drops the file type bits and leaves only the permissions.
        QCOMPARE(st.st_mode & 0777, 0660u);
#endif
        // The restored library works, and a second restore that day keeps the first one's file.
        lib.addBook(u"C3"_s);
        const AdminRun again = RunAdmin({u"restore"_s, backup, lib.directory()});
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        // The library held A1 from the first restore and C3 added since, so that is what the
        // second kept file must hold, while the first still has A1 and B2.
        QCOMPARE(BookNumbers(dir.filePath(Kept(2))), QStringList({u"A1"_s, u"C3"_s}));
        QCOMPARE(BookNumbers(dir.filePath(Kept())), QStringList({u"A1"_s, u"B2"_s}));
    }

    void restoreRefuses_data() {
        QTest::addColumn<QString>("backup");
        // A part of the message expected on stderr, enough to tell one reason for refusing from
        // another.
        QTest::addColumn<QString>("said");
        QTest::newRow("a damaged backup") << u"damaged"_s << u"没有通过检查，没有恢复"_s;
        QTest::newRow("a file that is no library") << u"garbage"_s << u"不是图书管理系统的数据库"_s;
        QTest::newRow("no backup there") << u"missing"_s << u"不存在或不是普通文件"_s;
        QTest::newRow("the library itself") << u"itself"_s << u"就是图书馆本身"_s;
        QTest::newRow("the library being written") << u"writing"_s << u"正在被写入"_s;
    }
    void restoreRefuses() {
        QFETCH(QString, backup);
        QFETCH(QString, said);
        TestLibrary lib;
        lib.addBook(u"A1"_s);
        QTemporaryDir usb;
        // Each row starts from a sound backup, which the branches below spoil, remove or swap for
        // another path.
        QString path = BackupOf(lib, usb, u"copy.mdb"_s);
        // Declared outside the branches so that the transaction of the last one is still open when
        // restore runs. The other rows leave it empty.
        std::optional<Transaction> writing;
        if (backup == u"damaged") {
            // A loan of a book the backup does not hold: sound pages, unsound bookkeeping.
            const ConnectionPtr conn = OpenLibraryConnection(path);
            Execute(conn, u"INSERT INTO lendbook (图书编号, 借书者) VALUES ('X9', 'R9')"_s);
        } else if (backup == u"garbage") {
            WriteFileBytes(path, QByteArray(9000, 'x'));
        } else if (backup == u"missing") {
            QFile::remove(path);
        } else if (backup == u"itself") {
            path = lib.filePath();
        } else {
            // A command of another program, halfway through its transaction.
            const ConnectionPtr writer = lib.connect();
            writing.emplace(writer);
            Execute(writer, u"DELETE FROM book"_s);
        }
        // Taken after the case is set up, so that files an open transaction has put beside the
        // library are in both listings.
        const QStringList before = Entries(lib.directory());
        const QByteArray bytes = ReadFileBytes(lib.filePath());

        const AdminRun run = RunAdmin({u"restore"_s, path, lib.directory()});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith(u"library-admin: "_s) && run.err.contains(said), qPrintable(run.err));
        // A refusal must come before anything is moved: no kept copy, no leftover, and the library
        // the same byte for byte.
        QCOMPARE(Entries(lib.directory()), before);
        QCOMPARE(ReadFileBytes(lib.filePath()), bytes);
    }

    // The desk program, started beside a library, holds it for as long as it runs: restore waits
    // for every desk to be closed.
    void restoreIsRefusedWhileADeskIsOpen() {
        TestLibrary lib;
        lib.addBook(u"A1"_s);
        QTemporaryDir usb;
        const QString backup = BackupOf(lib, usb, u"copy.mdb"_s);
        const QString desk =
            QDir(lib.directory()).filePath(QFileInfo(QStringLiteral(LIBRARY_DESK)).fileName());
        QVERIFY(QFile::copy(QStringLiteral(LIBRARY_DESK), desk));
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Lets the desk program run where there is no display.
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        program.setProcessEnvironment(environment);
        program.start(desk, {});
        QVERIFY(program.waitForStarted());
        QDeadlineTimer deadline(20000);
        // Tries to take the library alone: while that succeeds, the desk does not have it yet. The
        // hold is a temporary that ends with the condition, so this test does not keep the desk
        // out while it sleeps. The wait fails after 20 seconds, or at once if the desk has ended.
        while (platform::LibraryHold(lib.directory(), platform::LibraryHold::Kind::Alone).held()) {
            QVERIFY2(!deadline.hasExpired() && program.state() == QProcess::Running,
                     "the desk never held its library");
            QThread::msleep(20);
        }
        const AdminRun refused = RunAdmin({u"restore"_s, backup, lib.directory()});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(u"正在使用"_s), qPrintable(refused.err));
        // A killed program runs no cleanup of its own, so the restore below also shows that a desk
        // that died does not block the library. Waiting makes sure that the process is gone first.
        program.kill();
        program.waitForFinished();
        const AdminRun restored = RunAdmin({u"restore"_s, backup, lib.directory()});
        QVERIFY2(restored.exitCode == 0, qPrintable(restored.err));
    }

    void checkTakesABackupFile_data() {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("a sound backup") << false;
        QTest::newRow("a backup with a loan of nothing") << true;
    }
    // Here check gets the path of a file and not a library's folder. Problems found give exit code
    // 1, a sound file 0.
    void checkTakesABackupFile() {
        QFETCH(bool, damaged);
        TestLibrary lib;
        QTemporaryDir usb;
        const QString backup = BackupOf(lib, usb, u"周五.mdb"_s);
        if (damaged)
            Execute(OpenLibraryConnection(backup),
                    u"INSERT INTO lendbook (图书编号, 借书者) VALUES ('X9', 'R9')"_s);
        const AdminRun run = RunAdmin({u"check"_s, backup});
        QCOMPARE(run.exitCode, damaged ? 1 : 0);
        // The single loan row, with its book X9 and reader R9, has to be counted as 2 problems.
        // Only the closing count is compared, whereas a sound backup must print exactly one line.
        if (damaged)
            QCOMPARE(run.outLines().last(), u"发现 2 个问题。"_s);
        else
            QCOMPARE(run.outLines(),
                     QStringList{u"%1：没有发现问题。"_s.arg(QDir::toNativeSeparators(backup))});
    }
};

QTEST_GUILESS_MAIN(tst_restore)
#include "tst_restore.moc"
