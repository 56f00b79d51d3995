// Full disks, locks held by another program, read-only, deleted and damaged files, garbage stored
// passwords: a clear notice, no crash, nothing half-stored, the file not made worse.

#include "DeskProcess.h"
#include "MessageRecorder.h"
#include "TestLibrary.h"
#include "circulation/Lending.h"
#include "core/OpenLibrary.h"
#include "core/gdeclar.h"
#include "db/Passwords.h"
#include "db/sqlite/SqliteKeptConnections.h"
#include "records/BookCommands.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <sqlite3.h>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kFailureNotice = u"我们很抱歉的提示您系统发生了如下错误: "_s;
const QString kDatabaseNotice = u"很抱歉告诉您： 据库发生如下错误:  "_s;

// Every connection the process opens gets this page limit, as if the disk held no more.
int gPageLimit = 0;
int LimitPages(sqlite3 *db, const char **, const sqlite3_api_routines *) {
    if (gPageLimit > 0)
        sqlite3_exec(db, QByteArray("PRAGMA max_page_count = " + QByteArray::number(gPageLimit)).constData(),
                     nullptr, nullptr, nullptr);
    return SQLITE_OK;
}

// Every row of the three circulation tables, to show that nothing changed.
QStringList Snapshot(const TestLibrary &lib) {
    QStringList rows;
    for (const QString &table : {u"book"_s, u"reader"_s, u"lendbook"_s}) {
        for (const QString &row : lib.rows(u"select * from %1 order by rowid"_s.arg(table)))
            rows << table + u'|' + row;
    }
    return rows;
}

QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

bool RunCommand(const QString &command, const QString &card, const QString &book) {
    if (command == u"lend")
        return LendBook(card, book);
    if (command == u"return")
        return ReturnBook(card, book);
    AddBook({book, u"978-7-0000-0000-0"_s, {}, u"书名"_s, u"作者"_s, {}, {}, {}, {}, {}});
    return true;
}

// The notice of each command's failure path.
bool IsFailureNotice(const QString &command, const Message &m) {
    if (command == u"return")
        return m.prompt.startsWith(kDatabaseNotice) && m.title == u"数据库读写错误" &&
               m.icon == MessageIcon::Stop;
    return m.prompt.startsWith(kFailureNotice) && m.icon == MessageIcon::Stop;
}

// A library with books B0.. in the library, B-LENT lent to R0, and readers R0..R9.
void Fill(const TestLibrary &lib, int books) {
    const QDateTime now = QDateTime::currentDateTime();
    for (int r = 0; r < 10; ++r)
        lib.addReader(u"R%1"_s.arg(r), u"学生"_s, r == 0 ? 1 : 0);
    for (int b = 0; b < books; ++b)
        lib.addBook(u"B%1"_s.arg(b), u"一本书名相当长的书，让图书表占好几页：第 %1 本"_s.arg(b));
    lib.addBook(u"B-LENT"_s, u"书"_s, u"借出"_s);
    lib.addLoan(u"B-LENT"_s, u"R0"_s, now.addDays(-1), now.addDays(20));
}

}  // namespace

class tst_damage : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&LimitPages));
        gdeclar.gMaxBooks = {255, 255};
        gdeclar.gLoanDays = {60, 30};
    }
    // The library file's own troubles; the server's (a stopped server, a statement out of time) are
    // tst_server_outages'.
    void init() {
        if (TestLibrary::OnServer() && qstrcmp(QTest::currentTestFunction(), "garbageStoredPasswords") != 0)
            QSKIP("the library file's own trouble");
    }
    void cleanup() { gPageLimit = 0; }

    // Commands run until the disk is full: the one that meets it stores nothing and says so, and
    // once there is room the same command works.
    void fullDisk_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("room");
        QTest::newRow("lend") << u"lend"_s << 3;
        QTest::newRow("add book") << u"addbook"_s << 8;
    }
    void fullDisk() {
        QFETCH(QString, command);
        QFETCH(int, room);
        TestLibrary lib;
        Fill(lib, 300);
        MessageRecorder recorder;
        // Room for a few more pages: some commands store, then one meets the full disk.
        gPageLimit = int(lib.scalar(u"PRAGMA page_count"_s).toInteger()) + room;
        // The limit comes with each new connection; the kept ones predate it.
        ReleaseKeptConnections();
        int stored = 0;
        for (int n = 0; n < 300; ++n) {
            const QString card = u"R%1"_s.arg(n % 10);
            const QString book =
                command == u"lend" ? u"B%1"_s.arg(n) : u"NEW-%1-"_s.arg(n) + QString(40, u'新');
            const QStringList before = Snapshot(lib);
            recorder.clear();
            RunCommand(command, card, book);
            QCOMPARE(recorder.messages.size(), 1);
            if (!IsFailureNotice(command, recorder.messages.last())) {
                ++stored;
                continue;
            }
            QVERIFY2(recorder.messages.last().prompt.contains(u"磁盘空间已满"_s),
                     qPrintable(recorder.messages.last().prompt));
            QCOMPARE(Snapshot(lib), before);
            QCOMPARE(BookkeepingProblems(lib.filePath()), QStringList());

            gPageLimit = 0;
            ReleaseKeptConnections();
            recorder.clear();
            RunCommand(command, card, book);
            QCOMPARE(recorder.messages.size(), 1);
            QCOMPARE(recorder.messages.last().prompt,
                     command == u"lend" ? u"借阅成功"_s : u"新图书添加成功！"_s);
            QCOMPARE(BookkeepingProblems(lib.filePath()), QStringList());
            QVERIFY(stored > 0);
            qInfo("%d commands stored before the disk was full", stored);
            return;
        }
        QFAIL("the disk never filled");
    }

    // Another program holds the file longer than a command waits: the command fails with its
    // notice, nothing is lost, and the next command works.
    void lockedByAnotherProgram_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("lock");
        QTest::newRow("lend, no reading") << u"lend"_s << u"exclusive"_s;
        QTest::newRow("lend, no writing") << u"lend"_s << u"immediate"_s;
        QTest::newRow("return, no writing") << u"return"_s << u"immediate"_s;
    }
    void lockedByAnotherProgram() {
        QFETCH(QString, command);
        QFETCH(QString, lock);
        TestLibrary lib;
        Fill(lib, 5);
        const QString book = command == u"lend" ? u"B1"_s : u"B-LENT"_s;
        const QStringList before = Snapshot(lib);
        MessageRecorder recorder;
        DeskProcess other(lib.directory());
        other.send({u"hold"_s, lock, u"5800"_s});
        QVERIFY(other.waitFor(u"HELD"_s));

        QElapsedTimer waited;
        waited.start();
        QVERIFY(!RunCommand(command, u"R0"_s, book));
        QVERIFY2(waited.elapsed() >= 4000, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(recorder.messages.size(), 1);
        QVERIFY2(IsFailureNotice(command, recorder.messages.last()),
                 qPrintable(Describe(recorder.messages.last())));
        QVERIFY2(recorder.messages.last().prompt.contains(u"正被另一个程序使用"_s),
                 qPrintable(recorder.messages.last().prompt));
        QCOMPARE(Snapshot(lib), before);

        QVERIFY(other.reply().ok);
        recorder.clear();
        QVERIFY(RunCommand(command, u"R0"_s, book));
        QCOMPARE(BookkeepingProblems(lib.filePath()), QStringList());
    }

    // A file the desk may only read: looking up still answers, storing fails with the notice and
    // the file stays byte for byte.
    void readOnlyFile_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("notice");
        QTest::newRow("lend") << u"lend"_s << kFailureNotice;
        QTest::newRow("return") << u"return"_s << kDatabaseNotice;
        QTest::newRow("add book") << u"addbook"_s << kFailureNotice;
    }
    void readOnlyFile() {
        QFETCH(QString, command);
        QFETCH(QString, notice);
        TestLibrary lib;
        Fill(lib, 5);
#ifdef Q_OS_WIN
        // The file's read-only attribute, which Windows holds against every user.
        QVERIFY(QFile::setPermissions(
            lib.filePath(), QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther));
        QFile probe(lib.filePath());
        if (probe.open(QIODevice::ReadWrite))
            QSKIP("this system lets a read-only file be written (Wine run by root ignores the attribute)");
        const QByteArray before = ReadAll(lib.filePath());
        DeskProcess desk(lib.directory());
#else
        QVERIFY(::chmod(QFile::encodeName(lib.directory()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(lib.filePath()).constData(), 0444) == 0);
        const QByteArray before = ReadAll(lib.filePath());
        // Root writes any file, so the desk then runs as an ordinary user.
        const auto ordinaryUser = [] {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
        };
        // The build may lie where that user cannot reach, so the desk runs from the library's directory.
        DeskProcess desk(lib.directory(), ordinaryUser, CopyOfDeskProgram(lib.directory()));
#endif
        const DeskReply unknown = desk.run({u"lend"_s, u"R0"_s, u"NO-SUCH-BOOK"_s});
        QCOMPARE(unknown.prompts, QStringList{u"错误的图书号或图书证号码"_s});

        const QStringList fields =
            command == u"addbook" ? QStringList{command, u"B-NEW"_s}
                                  : QStringList{command, u"R0"_s, command == u"lend" ? u"B1"_s : u"B-LENT"_s};
        const DeskReply r = desk.run(fields);
        QVERIFY(r.finished);
        QCOMPARE(r.prompts.size(), 1);
        QVERIFY2(r.last().startsWith(notice), qPrintable(r.last()));
        QVERIFY2(r.last().contains(u"只读"_s), qPrintable(r.last()));
        QCOMPARE(ReadAll(lib.filePath()), before);
        QVERIFY(!QFile::exists(lib.filePath() + u"-journal"_s));
    }

    // The file removed while a window holds a connection, or while a command waits on a question:
    // the store refuses to write into the removed file, and no new file appears.
    void fileDeletedWhileRunning() {
#ifdef Q_OS_WIN
        QSKIP("Windows does not let a file be deleted while a program holds it open");
#endif
        TestLibrary lib;
        Fill(lib, 5);
        const QDateTime now = QDateTime::currentDateTime();
        lib.exec(u"update lendbook set 还书时间 = ?"_s, {now.addDays(-3)});

        const ConnectionPtr held = lib.connect();
        Recordset book = OpenRecords(held, u"select * from book where 图书编号 = 'B1'"_s);
        QVERIFY(QFile::remove(lib.filePath()));
        book.SetField(u"书名"_s, u"改过的书名"_s);
        QVERIFY_THROWS_EXCEPTION(DbError, book.Update());

        // Put back, then removed while the overdue question is open.
        TestLibrary second;
        Fill(second, 5);
        second.exec(u"update lendbook set 还书时间 = ?"_s, {now.addDays(-3)});
        MessageRecorder recorder;
        recorder.answer({MessageAnswer::Yes});
        recorder.onShow = [&](const Message &m) {
            if (m.buttons == MessageButtons::YesNo)
                QFile::remove(second.filePath());
        };
        QVERIFY(!ReturnBook(u"R0"_s, u"B-LENT"_s));
        QCOMPARE(recorder.messages.size(), 2);
        QVERIFY2(IsFailureNotice(u"return"_s, recorder.messages.last()),
                 qPrintable(Describe(recorder.messages.last())));
        QVERIFY(!QFile::exists(second.filePath()));

        recorder.clear();
        QVERIFY(!LendBook(u"R1"_s, u"B1"_s));
        QCOMPARE(recorder.messages.size(), 1);
        QVERIFY2(recorder.messages.last().prompt.contains(u"找不到数据库文件"_s),
                 qPrintable(recorder.messages.last().prompt));
        QVERIFY(!QFile::exists(second.filePath()));
    }

    // A desk keeps its connection between commands, yet each command finds the file as a new
    // connection would: gone, another file in its place, no library, unreadable. A command's writes
    // reach the file it found; a file moved away keeps what was stored in it and nothing later.
    void keptConnectionFindsTheFileAsANewOneWould_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("said");  // in the second lend's last message
        QTest::newRow("removed") << u"removed"_s << u"找不到数据库文件"_s;
        QTest::newRow("restored from a copy") << u"restored"_s << u"借阅成功"_s;
        QTest::newRow("moved away, another put in") << u"moved"_s << u"借阅成功"_s;
        QTest::newRow("another file, no library") << u"garbage"_s << u"不是图书管理系统的数据库"_s;
        QTest::newRow("made unreadable") << u"unreadable"_s << u"没有读写它的权限"_s;
    }
    void keptConnectionFindsTheFileAsANewOneWould() {
#ifdef Q_OS_WIN
        QSKIP("Windows holds an open file's name");
#else
        QFETCH(QString, change);
        QFETCH(QString, said);
        TestLibrary lib;
        Fill(lib, 5);
        const QString path = lib.filePath();
        const QString copy = lib.directory() + u"/copy.mdb"_s;
        const QString old = lib.directory() + u"/old.mdb"_s;
        ReleaseKeptConnections();
        QVERIFY(QFile::copy(path, copy));
        // Root opens any file, so the desk runs as an ordinary user in a directory it may write.
        QVERIFY(::chmod(QFile::encodeName(lib.directory()).constData(), 0777) == 0);
        for (const QString &file : {path, copy})
            QVERIFY(::chmod(QFile::encodeName(file).constData(), 0666) == 0);
        const auto ordinaryUser = [] {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
        };
        DeskProcess desk(lib.directory(), ordinaryUser, CopyOfDeskProgram(lib.directory()));
        QVERIFY(desk.run({u"lend"_s, u"R1"_s, u"B1"_s}).ok);

        const auto renameOver = [](const QString &from, const QString &to) {
            return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
        };
        QByteArray garbage(8192, '\x5a');
        if (change == u"removed") {
            QVERIFY(QFile::remove(path));
        } else if (change == u"restored") {
            QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(old).constData()) == 0);
            QVERIFY(renameOver(copy, path));
        } else if (change == u"moved") {
            QVERIFY(renameOver(path, old));
            QVERIFY(renameOver(copy, path));
        } else if (change == u"garbage") {
            WriteAll(copy, garbage);
            QVERIFY(renameOver(copy, path));
        } else {
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0) == 0);
        }
        const DeskReply second = desk.run({u"lend"_s, u"R2"_s, u"B2"_s});
        QVERIFY(second.finished);
        QVERIFY2(second.last().contains(said), qPrintable(second.prompts.join(u'|')));

        const auto lent = [](const QString &file) {
            QStringList books;
            for (Recordset rs = Execute(OpenLibraryConnection(file), u"select 图书编号 from lendbook"_s);
                 !rs.Eof(); rs.MoveNext())
                books << rs.Field(0).toText();
            books.sort();
            ReleaseKeptConnections(file);
            return books;
        };
        if (change == u"removed") {
            QVERIFY(!QFile::exists(path));
        } else if (change == u"restored" || change == u"moved") {
            QCOMPARE(lent(path), (QStringList{u"B-LENT"_s, u"B2"_s}));
            QCOMPARE(lent(old), (QStringList{u"B-LENT"_s, u"B1"_s}));
        } else if (change == u"garbage") {
            QCOMPARE(ReadAll(path), garbage);
        } else {
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);
            QCOMPARE(lent(path), (QStringList{u"B-LENT"_s, u"B1"_s}));
        }
#endif
    }

    // A library of the rollback journal (as 1.1 left it) takes the write-ahead log on its first
    // open; the log's files stay when the desk closes, so a desk that may not write the directory
    // (read-only media) still reads the library, and sees the loan.
    void firstOpenSwitchesToTheLogAndReadOnlyDesksStillRead() {
#ifdef Q_OS_WIN
        QSKIP("Unix modes");
#else
        TestLibrary lib;
        Fill(lib, 5);
        const QString path = lib.filePath();
        ReleaseKeptConnections();
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        // The header's read and write versions: 1 for the rollback journal, 2 for the log.
        QCOMPARE(ReadAll(path).mid(18, 2), QByteArray("\x01\x01"));
        {
            DeskProcess desk(lib.directory());
            QVERIFY(desk.run({u"lend"_s, u"R1"_s, u"B1"_s}).ok);
        }
        QCOMPARE(ReadAll(path).mid(18, 2), QByteArray("\x02\x02"));
        QVERIFY(QFile::exists(path + u"-wal"_s) && QFile::exists(path + u"-shm"_s));

        QVERIFY(::chmod(QFile::encodeName(lib.directory()).constData(), 0755) == 0);
        for (const QString &file : QStringList{path, path + u"-wal"_s, path + u"-shm"_s})
            QVERIFY(::chmod(QFile::encodeName(file).constData(), 0444) == 0);
        const auto ordinaryUser = [] {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
        };
        DeskProcess reader(lib.directory(), ordinaryUser, CopyOfDeskProgram(lib.directory()));
        const DeskReply lent = reader.run({u"lend"_s, u"R1"_s, u"B1"_s});
        QCOMPARE(lent.prompts, QStringList{u"图书已经借出"_s});
#endif
    }

    void damagedFile_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("command");
        for (const QString &command : {u"lend"_s, u"return"_s}) {
            for (const QString &damage : {u"garbage"_s, u"empty"_s, u"cut in half"_s, u"page overwritten"_s})
                QTest::newRow(qPrintable(damage + u", "_s + command)) << damage << command;
        }
    }
    void damagedFile() {
        QFETCH(QString, damage);
        QFETCH(QString, command);
        TestLibrary lib;
        Fill(lib, 400);
        // Damaged while no desk has it open: the file alone holds the library.
        ReleaseKeptConnections(lib.filePath());
        QByteArray bytes = ReadAll(lib.filePath());
        if (damage == u"garbage") {
            for (qsizetype i = 0; i < bytes.size(); ++i)
                bytes[i] = char((i * 7919 + 13) & 0xff);
        } else if (damage == u"empty") {
            bytes.clear();
        } else if (damage == u"cut in half") {
            bytes.truncate(bytes.size() / 2);
        } else {
            for (qsizetype i = 0; i < bytes.size() - 8 * 4096; ++i)
                bytes[8 * 4096 + i] = char(i * 31);
        }
        WriteAll(lib.filePath(), bytes);
        MessageRecorder recorder;
        // The lent book and the last books lie in the damaged part of the file.
        QVERIFY(!RunCommand(command, u"R0"_s, command == u"lend" ? u"B399"_s : u"B-LENT"_s));
        QCOMPARE(recorder.messages.size(), 1);
        QVERIFY2(IsFailureNotice(command, recorder.messages.last()),
                 qPrintable(Describe(recorder.messages.last())));
        QCOMPARE(ReadAll(lib.filePath()), bytes);
        QVERIFY(!QFile::exists(lib.filePath() + u"-journal"_s));
    }

    // Values in the Password column written by other means: never a match, never a crash.
    void garbageStoredPasswords_data() {
        QTest::addColumn<QString>("stored");
        const QString hash = HashPassword(u"secret"_s);
        QTest::newRow("scheme name only") << u"$argon2id$"_s;
        QTest::newRow("hash cut short") << hash.left(hash.size() / 2);
        // Not the last letter: some of its bits are padding, which decodes the same.
        QString changed = hash;
        changed[hash.size() - 10] = changed[hash.size() - 10] == u'A' ? u'B' : u'A';
        QTest::newRow("hash with a changed letter") << changed;
        QTest::newRow("hash far too long") << hash + QString(100000, u'x');
        QTest::newRow("bad cost numbers") << u"$argon2id$v=19$m=999999999999,t=0,p=0$c2FsdA$aGFzaA"_s;
        QTest::newRow("NUL inside") << u"$argon2id$v=19$m=65536,t=2,p=1$\0abc"_s;
        QTest::newRow("other scheme") << u"$2y$10$abcdefghijklmnopqrstuv"_s;
        QTest::newRow("astral and RTL") << u"😀\u202Esecret"_s;
    }
    void garbageStoredPasswords() {
        QFETCH(QString, stored);
        for (const QString &entry : {u"secret"_s, u""_s, stored})
            QVERIFY2(!VerifyPassword(entry, stored) || entry == stored, qPrintable(entry.left(40)));
    }
};

QTEST_GUILESS_MAIN(tst_damage)
#include "tst_damage.moc"
