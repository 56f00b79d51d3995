// Every file library-admin writes out, to every kind of name: the whole file and the line that
// says so, or the failure's notice and nothing at the name; the library untouched either way.

#include "AdminRun.h"
#include "TestServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Output {
    const char *name;
    QStringList (*args)(const QString &library, const QString &target);
    const char *suffix;
    const char *said;  // the success line
};

// Whether pg_restore reads the dump to its end and finds the books' rows in it.
bool ListsTheBooks(const QByteArray &bytes) {
    QTemporaryDir place;
    QFile file(place.filePath(u"check.dump"_s));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    QProcess restore;
    restore.start(u"pg_restore"_s, {u"--data-only"_s, u"--table=book"_s, u"--file=-"_s, file.fileName()});
    return restore.waitForFinished(30000) && restore.exitCode() == 0 &&
           restore.readAllStandardOutput().contains("COPY public.book ");
}

QByteArray Tail(const QByteArray &bytes, int n) {
    return bytes.size() >= n ? bytes.right(n) : QByteArray();
}

// Whether the bytes are a whole file of their kind: a cut one lacks its end.
bool WholeFile(const QString &suffix, const QByteArray &bytes) {
    if (suffix == u"pdf")
        return bytes.startsWith("%PDF-") && bytes.trimmed().endsWith("%%EOF");
    if (suffix == u"xlsx")
        // A zip ends with its central directory's end record (no comment).
        return bytes.startsWith("PK") && Tail(bytes, 22).startsWith("PK\x05\x06");
    if (suffix == u"csv")
        return bytes.startsWith("\xEF\xBB\xBF") && bytes.endsWith("\r\n") && bytes.contains("图书编号");
    if (suffix == u"mdb")
        return bytes.startsWith(QByteArray("SQLite format 3\0", 16)) && bytes.size() % 4096 == 0;
    if (suffix == u"dump")
        return bytes.startsWith("PGDMP") && ListsTheBooks(bytes);
    return false;
}

// The library on the test run's server whose dump is written; empty without a server.
QString &ServerLibrary() {
    static QString service;
    return service;
}

const Output kOutputs[] = {
    {"export csv",
     [](const QString &l, const QString &t) {
         return QStringList{u"export"_s, u"books"_s, l, t};
     },
     "csv", "已导出 34 行到 "},
    {"export xlsx",
     [](const QString &l, const QString &t) {
         return QStringList{u"export"_s, u"books"_s, l, t};
     },
     "xlsx", "已导出 34 行到 "},
    {"report",
     [](const QString &l, const QString &t) {
         return QStringList{u"report"_s, l, t};
     },
     "pdf", "已写出报告 "},
    {"labels",
     [](const QString &l, const QString &t) {
         return QStringList{u"labels"_s, u"books"_s, l, t};
     },
     "pdf", "已写出 34 张图书标签"},
    {"cards",
     [](const QString &l, const QString &t) {
         return QStringList{u"labels"_s, u"readers"_s, l, t};
     },
     "pdf", "已写出 20 张借书证"},
    {"stocktake pdf",
     [](const QString &l, const QString &t) {
         return QStringList{u"stocktake"_s, l, QDir(l).filePath(u"scan.txt"_s), u"--report"_s, t};
     },
     "pdf", "已写出盘点报告 "},
    {"stocktake xlsx",
     [](const QString &l, const QString &t) {
         return QStringList{u"stocktake"_s, l, QDir(l).filePath(u"scan.txt"_s), u"--report"_s, t};
     },
     "xlsx", "已写出盘点报告 "},
    {"stocktake csv",
     [](const QString &l, const QString &t) {
         return QStringList{u"stocktake"_s, l, QDir(l).filePath(u"scan.txt"_s), u"--report"_s, t};
     },
     "csv", "已写出盘点报告 "},
    {"backup",
     [](const QString &l, const QString &t) {
         return QStringList{u"backup"_s, l, t};
     },
     "mdb", "已备份到 "},
    {"dump",
     [](const QString &, const QString &t) {
         return QStringList{u"backup"_s, u"--server"_s, ServerLibrary(), t};
     },
     "dump", "已备份到 "},
};

enum Destination { ChineseName, LinkToLibrary, LinkToJournal, Fifo, Folder, FullDisk, FailingFsync };

QStringList Entries(const QString &directory) {
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The books' titles as the file holds them, read without keeping a connection on it.
QStringList Titles(const QString &file) {
    QStringList titles;
    sqlite3 *db = nullptr;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT 书名 FROM book ORDER BY rowid", -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW)
            titles << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return titles;
}

}  // namespace

class tst_outputs : public QObject {
    Q_OBJECT

    QTemporaryDir library_;
    QByteArray libraryBytes_;

  private Q_SLOTS:
    void initTestCase() {
        QVERIFY(library_.isValid());
        const AdminRun made = RunAdmin({u"create"_s, u"--demo"_s, library_.path()}, "pw\npw\n");
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
        WriteFileBytes(library_.filePath(u"scan.txt"_s), "I242-001\r\nX-404\r\n");
        libraryBytes_ = ReadFileBytes(library_.filePath(u"libary.mdb"_s));
        QVERIFY(!libraryBytes_.isEmpty());
        if (TestServer::Available()) {
            ServerLibrary() = TestServer::NewDatabase();
            const AdminRun onServer =
                RunAdmin({u"create"_s, u"--demo"_s, u"--server"_s, ServerLibrary()}, "pw\n");
            QVERIFY2(onServer.exitCode == 0, qPrintable(onServer.err));
        }
    }

    void writesWholeOrNothing_data() {
        QTest::addColumn<int>("output");
        QTest::addColumn<int>("destination");
        QTest::addColumn<QString>("notice");  // empty: written
        const struct {
            Destination destination;
            const char *name;
            const char *notice;
            const char *backupNotice;  // a backup never replaces any existing name
            const char *dumpNotice;    // pg_dump's own words after the cause
        } destinations[] = {
            {ChineseName, "中文名", "", "", ""},
            {LinkToLibrary, "link to the library", "这个名字指向图书馆自己的文件 .*libary\\.mdb。",
             "已经存在，不会被覆盖", "已经存在，不会被覆盖"},
            {LinkToJournal, "link to its journal", "这个名字指向图书馆自己的文件 .*libary\\.mdb-journal。",
             "已经存在，不会被覆盖", "已经存在，不会被覆盖"},
            {Fifo, "fifo", "这是一个命名管道（FIFO），不是普通文件。", "已经存在，不会被覆盖",
             "已经存在，不会被覆盖"},
            {Folder, "folder", "这是一个文件夹，不是普通文件。", "", ""},
            {FullDisk, "full disk", "无法写入文件 .*（磁盘已满，No space left on device）", "磁盘空间已满",
             "备份没有完成：磁盘空间已满，数据没有能够写入。（pg_dump 备份失败：.*No space left on device"},
            {FailingFsync, "fsync fails", "无法写入文件 .*（磁盘读写出错，Input/output error）",
             "磁盘错误|磁盘读写出错", "备份没有完成：磁盘读写出错。（pg_dump 备份失败：.*Input/output error"},
        };
        for (int o = 0; o < int(std::size(kOutputs)); ++o) {
            for (const auto &d : destinations) {
                const bool backup = QByteArray(kOutputs[o].name) == "backup";
                const bool dump = QByteArray(kOutputs[o].name) == "dump";
                // A backup (a dump too) given a folder writes the library's name into it.
                if ((backup || dump) && d.destination == Folder)
                    continue;
                QTest::addRow("%s, %s", kOutputs[o].name, d.name)
                    << o << int(d.destination)
                    << QString::fromUtf8(dump     ? d.dumpNotice
                                         : backup ? d.backupNotice
                                                  : d.notice);
            }
        }
    }
    void writesWholeOrNothing() {
        QFETCH(int, output);
        QFETCH(int, destination);
        QFETCH(QString, notice);
        const Output &o = kOutputs[output];
        if (QByteArray(o.name) == "dump" && ServerLibrary().isEmpty())
            QSKIP("a dump is of a library on the test run's server");
        QTemporaryDir place;
        const QString folder = place.filePath(u"out"_s);
        QVERIFY(QDir().mkdir(folder));
        const QString suffix = QString::fromLatin1(o.suffix);
        const QString target = QDir(folder).filePath(
            (destination == ChineseName ? u"期末 报告·一"_s : u"out"_s) + u'.' + suffix);
        const QString library = library_.filePath(u"libary.mdb"_s);
        const QByteArray asanOptions = qgetenv("ASAN_OPTIONS");
        const bool asanOptionsSet = qEnvironmentVariableIsSet("ASAN_OPTIONS");
        switch (destination) {
            case ChineseName:
                break;
            case LinkToLibrary:
                QVERIFY(QFile::link(library, target));
                break;
            case LinkToJournal:
                QVERIFY(QFile::link(library + u"-journal"_s, target));
                break;
            case Fifo:
                QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
                break;
            case Folder:
                QVERIFY(QDir().mkdir(target));
                break;
            case FullDisk: {
                if (geteuid() != 0)
                    QSKIP("a small file system is mounted by root only");
                if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") != 0)
                    QSKIP("no tmpfs can be mounted here");
                QFile filler(QDir(folder).filePath(u"filler"_s));
                QVERIFY(filler.open(QIODevice::WriteOnly));
                const QByteArray block(4096, 'x');
                while (filler.write(block) == block.size() && filler.flush()) {
                }
                filler.close();
                break;
            }
            case FailingFsync:
#if defined(__SANITIZE_ADDRESS__)
                // The shim comes before AddressSanitizer's runtime, which would refuse to start; it
                // replaces no call the runtime needs first (its write and fsync reach the runtime's).
                qputenv("ASAN_OPTIONS",
                        asanOptions + (asanOptions.isEmpty() ? "" : ":") + "verify_asan_link_order=0");
#endif
                // Set here and inherited: the child's own environment is the parent's memory while
                // QProcess starts it.
                qputenv("LD_PRELOAD", FAULT_SHIM);
                qputenv("FAULT_PATH", QFileInfo(target).fileName().toUtf8());
                qputenv("FAULT_CALL", "fsync");
                qputenv("FAULT_ERRNO", "5");
                break;
        }
        const auto noShim = qScopeGuard([&] {
            for (const char *name : {"LD_PRELOAD", "FAULT_PATH", "FAULT_CALL", "FAULT_ERRNO"})
                qunsetenv(name);
            if (asanOptionsSet)
                qputenv("ASAN_OPTIONS", asanOptions);
            else
                qunsetenv("ASAN_OPTIONS");
        });
        const auto unmount = qScopeGuard([&] {
            if (destination == FullDisk)
                ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
        });
        const QStringList before = Entries(folder);
        const QString linkTarget = QFileInfo(target).symLinkTarget();

        const AdminRun run = RunAdmin(o.args(library_.path(), target));
        QVERIFY2(run.finished, "library-admin did not end (waiting on the name?)");
        const QString said = run.out + run.err;
        // Qt's and libxlsxwriter's own English lines stay off the operator's screen.
        QVERIFY2(!said.contains(u"[ERROR]"_s) && !said.contains(u"QPainter"_s) &&
                     !said.contains(u"QStandardPaths"_s),
                 qPrintable(said));
        if (notice.isEmpty()) {
            QVERIFY2(run.exitCode == 0, qPrintable(said));
            QVERIFY2(said.contains(QString::fromUtf8(o.said)), qPrintable(said));
            QVERIFY2(WholeFile(suffix, ReadFileBytes(target)), qPrintable(target));
            QCOMPARE(Entries(folder), QStringList{QFileInfo(target).fileName()});
        } else {
            QVERIFY2(run.exitCode == 1, qPrintable(said));
            QVERIFY2(said.contains(QRegularExpression(notice)), qPrintable(said));
            // Whatever had the name still has it, and nothing was left beside it.
            QCOMPARE(Entries(folder), before);
            QCOMPARE(QFileInfo(target).symLinkTarget(), linkTarget);
            if (destination == Folder)
                QCOMPARE(Entries(target), QStringList());
        }
        QCOMPARE(ReadFileBytes(library), libraryBytes_);
        QVERIFY(!QFileInfo::exists(library + u"-journal"_s));
    }

    // A name handed in that is no file to read says what it is, at once: a pipe is never opened
    // to wait for a writer.
    void handedInNonFilesAreNamed_data() {
        QTest::addColumn<QStringList>("command");  // %1 is the name handed in, %2 the library
        QTest::addColumn<int>("kind");
        const QList<QStringList> commands{
            {u"import"_s, u"books"_s, u"%1"_s, u"%2"_s},
            {u"import"_s, u"readers"_s, u"%1"_s, u"%2"_s},
            {u"import"_s, u"books"_s, u"%1"_s, u"%2"_s, u"--marc"_s, u"marc21"_s},
            {u"stocktake"_s, u"%2"_s, u"%1"_s},
            {u"labels"_s, u"books"_s, u"%2"_s, u"labels.pdf"_s, u"--numbers"_s, u"%1"_s},
        };
        const char *kinds[] = {"fifo", "device", "folder", "dangling link"};
        for (const QStringList &command : commands) {
            for (int k = 0; k < 4; ++k)
                QTest::addRow("%s, %s", qPrintable(command.mid(0, 2).join(u' ') + command.value(4)), kinds[k])
                    << command << k;
        }
    }
    void handedInNonFilesAreNamed() {
        QFETCH(QStringList, command);
        QFETCH(int, kind);
        QTemporaryDir place;
        QString name = place.filePath(u"名单"_s);
        QString said;
        switch (kind) {
            case 0:
                QVERIFY(::mkfifo(QFile::encodeName(name).constData(), 0600) == 0);
                said = u"library-admin: %1 是一个命名管道（FIFO），不是可以读入的文件。"_s;
                break;
            case 1:
                name = u"/dev/null"_s;
                said = u"library-admin: %1 是一个设备，不是可以读入的文件。"_s;
                break;
            case 2:
                QVERIFY(QDir().mkdir(name));
                said = u"library-admin: %1 是一个文件夹，不是可以读入的文件。"_s;
                break;
            case 3:
                QVERIFY(QFile::link(place.filePath(u"gone"_s), name));
                said = u"library-admin: 文件 %1 是一个链接，指向的文件不存在。"_s;
                break;
        }
        for (QString &arg : command)
            arg = arg.replace(u"%1"_s, name).replace(u"%2"_s, library_.path());
        const AdminRun run = RunAdmin(command);
        QVERIFY2(run.finished, "library-admin waited on the name handed in");
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err.trimmed(), said.arg(name));
        QCOMPARE(ReadFileBytes(library_.filePath(u"libary.mdb"_s)), libraryBytes_);
    }

    // An import stopped by a full disk stores nothing, says so, and gives the disk's space back:
    // the log it grew is emptied even while a desk keeps the library open, so the next change
    // finds room.
    void importStoppedByAFullDiskGivesTheSpaceBack_data() {
        QTest::addColumn<bool>("deskOpen");
        QTest::newRow("alone") << false;
        QTest::newRow("while a desk has the library open") << true;
    }
    void importStoppedByAFullDiskGivesTheSpaceBack() {
        QFETCH(bool, deskOpen);
        if (geteuid() != 0)
            QSKIP("a small file system is mounted by root only");
        QTemporaryDir place;
        const QString disk = place.filePath(u"disk"_s);
        QVERIFY(QDir().mkdir(disk));
        if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=2m") != 0)
            QSKIP("no tmpfs can be mounted here");
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH); });
        QCOMPARE(RunAdmin({u"create"_s, u"--demo"_s, disk}, "pw\npw\n").exitCode, 0);
        const QString library = QDir(disk).filePath(u"libary.mdb"_s);
        const QStringList titles = Titles(library);
        // Far more than the disk holds.
        QByteArray sheet = "图书编号,ISBN,书名,作者\n";
        for (int i = 0; i < 30000; ++i)
            sheet +=
                "N" + QByteArray::number(i) + ",978-7-0000-0000-0," + QString(60, u'书').toUtf8() + ",作者\n";
        WriteFileBytes(place.filePath(u"books.csv"_s), sheet);
        sqlite3 *desk = nullptr;
        const auto closeDesk = qScopeGuard([&] { sqlite3_close(desk); });
        if (deskOpen) {
            QCOMPARE(sqlite3_open(QFile::encodeName(library).constData(), &desk), SQLITE_OK);
            QCOMPARE(sqlite3_exec(desk, "SELECT count(*) FROM book", nullptr, nullptr, nullptr), SQLITE_OK);
        }

        const AdminRun run = RunAdmin({u"import"_s, u"books"_s, place.filePath(u"books.csv"_s), disk});
        QCOMPARE(run.exitCode, 1);
        // Its last line: a slow import tells its progress before it.
        QCOMPARE(
            run.err.trimmed().section(u'\n', -1),
            u"library-admin: 没有导入任何图书：磁盘空间已满，数据没有能够写入。（database or disk is full）"_s);
        QCOMPARE(Titles(library), titles);
        QVERIFY(!QFileInfo::exists(library + u"-journal"_s));
        const QFileInfo log(library + u"-wal"_s);
        QVERIFY2(!log.exists() || log.size() == 0, qPrintable(QString::number(log.size())));
        WriteFileBytes(place.filePath(u"one.csv"_s),
                       "图书编号,ISBN,书名,作者\nONE1,978-7-0000-0000-0,一本,作者\n");
        const AdminRun next = RunAdmin({u"import"_s, u"books"_s, place.filePath(u"one.csv"_s), disk});
        QVERIFY2(next.exitCode == 0, qPrintable(next.out + next.err));
        QCOMPARE(Titles(library), titles + QStringList{u"一本"_s});
    }

    // A change cut halfway leaves a journal that the next opener must roll back; where the disk
    // has become read-only meanwhile, every command says so, not that the file is no library, and
    // once the disk can be written the library is whole again.
    void hotJournalOnAReadOnlyDisk() {
        if (geteuid() != 0)
            QSKIP("a file system is mounted and made read-only by root only");
        QTemporaryDir place;
        const QString disk = place.filePath(u"disk"_s);
        QVERIFY(QDir().mkdir(disk));
        if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=8m") != 0)
            QSKIP("no tmpfs can be mounted here");
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH); });
        // The library and its journal as a cut write leaves them: copied while a change is
        // halfway written.
        const QString library = library_.filePath(u"libary.mdb"_s);
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(library).constData(), &db), SQLITE_OK);
        // In the rollback journal, as 1.1 left a library (the program's write-ahead log leaves
        // no journal to be cut).
        QCOMPARE(sqlite3_exec(db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
        const QStringList titles = Titles(library);
        // More pages than the cache holds: the journal is synced and the file written before the end.
        QCOMPARE(
            sqlite3_exec(
                db,
                "PRAGMA cache_size = 10; BEGIN IMMEDIATE; UPDATE book SET 书名 = 书名 || '（改）';"
                "CREATE TABLE scratch(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                "WHERE i < 400) INSERT INTO scratch SELECT randomblob(2000) FROM n",
                nullptr, nullptr, nullptr),
            SQLITE_OK);
        for (const QString &name : {u"libary.mdb"_s, u"libary.mdb-journal"_s})
            QVERIFY(QFile::copy(library_.filePath(name), QDir(disk).filePath(name)));
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        QCOMPARE(
            ::mount(nullptr, QFile::encodeName(disk).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
            0);

        const QString said =
            u"数据库文件 %1 的上一次修改没有做完，而它所在的磁盘现在只能读不能写。要在可以"
            u"写入的地方把图书馆打开一次，它才能把那次修改做完。（attempt to write a readonly database）"_s
                .arg(QDir(disk).filePath(u"libary.mdb"_s));
        for (const QStringList &command :
             {QStringList{u"check"_s, disk}, QStringList{u"export"_s, u"books"_s, disk},
              QStringList{u"backup"_s, disk, place.filePath(u"copy.mdb"_s)}}) {
            const AdminRun run = RunAdmin(command);
            QCOMPARE(run.exitCode, 1);
            const QString shown = run.out + run.err;
            QVERIFY2(shown.contains(said), qPrintable(shown));
        }
        QCOMPARE(::mount(nullptr, QFile::encodeName(disk).constData(), nullptr, MS_REMOUNT, nullptr), 0);
        const AdminRun mended = RunAdmin({u"check"_s, disk});
        QVERIFY2(mended.exitCode == 0, qPrintable(mended.out + mended.err));
        // Whole again: the cut change rolled back (its header then names the write-ahead log).
        QCOMPARE(Titles(QDir(disk).filePath(u"libary.mdb"_s)), titles);
    }
};

QTEST_GUILESS_MAIN(tst_outputs)
#include "tst_outputs.moc"
