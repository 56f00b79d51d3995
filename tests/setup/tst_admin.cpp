// library-admin create, check and backup, run as the real program on real files.

#include "AdminRun.h"
#include "TestLibrary.h"
#include "core/OpenLibrary.h"
#include "db/Passwords.h"
#include "db/Schema.h"
#include "db/Store.h"
#include "db/sqlite/SqliteKeptConnections.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <xlsxwriter.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace {

// Joins the directory with Schema::FileName, so the tests look for a library under the same name
// the program's code uses instead of spelling it out themselves.
QString LibraryIn(const QTemporaryDir &dir) {
    return dir.filePath(Schema::FileName);
}

// Reads field 0 of the first row without asking whether there is one, so the statement must yield
// a row. A count(*) does so even on an empty table; a plain column select needs a row known to
// exist, as R0 is in backupWaitsForALongWrite.
qint64 Count(const ConnectionPtr &conn, const QString &sql, const Params &params = {}) {
    return Execute(conn, sql, params).Field(0).toInteger();
}

// Hidden entries are included because unfinished copies start with a dot (".NAME.PID.new"):
// without QDir::Hidden, the tests that expect an empty or one-file directory would pass with such
// a leftover still in it.
QStringList Entries(const QString &directory) {
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

#ifdef Q_OS_UNIX
// Ends the test run when stat fails. QVERIFY cannot be used here, since it returns without a
// value, and an all-zero result would let a mode or group comparison fail for a misleading reason.
struct stat StatOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        qFatal("cannot stat %s", qPrintable(path));
    return st;
}

// A group this test may give its files other than its own primary one: root may give any.
std::optional<gid_t> OtherGroup() {
    // Root may chown to a number whether or not a group of that number is listed, so no lookup is
    // needed.
    if (geteuid() == 0)
        return gid_t(65534);
    // On failure getgroups returns -1; the loop then runs zero times and the function ends with no
    // group, just as it does for a user with only the primary one.
    gid_t groups[64];
    const int count = getgroups(64, groups);
    for (int i = 0; i < count; ++i) {
        // The primary group is passed over because a new file usually gets it anyway: a copy with
        // that group would not show that backup had carried the group over.
        if (groups[i] != getegid())
            return groups[i];
    }
    // The caller skips its test on an empty result, as an ordinary user can give a file only to a
    // group they belong to.
    return std::nullopt;
}
#endif

// The id of a process that has ended.
qint64 EndedProcessId() {
    // --help is run because it ends by itself and needs neither a library nor input. The id is a
    // real one from this machine, so a leftover file named after it belongs to a process that can
    // be seen to be gone.
    QProcess process;
    process.start(QStringLiteral(LIBRARY_ADMIN), {u"--help"_s});
    process.waitForStarted();
    // Has to be read before waitForFinished: QProcess reports 0 for a process that is no longer
    // running.
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

}  // namespace

// What only a library file can suffer (its bytes damaged, removed) is not asked of the server.
#define SKIP_ON_SERVER()                            \
    do {                                            \
        if (TestLibrary::OnServer())                \
            QSKIP("the library file's own damage"); \
    } while (false)

// Each test builds its own directory or TestLibrary, runs library-admin through RunAdmin and
// judges it by exit code, output and what is left on disk. RunAdmin takes the arguments, then the
// text for standard input, then a callable that sets the umask, size limit or user for the run.
// The tests expect 0 for success, 1 from check when it finds problems and 2 for a command line
// that does not fit. A slot ending in _data fills the rows that the slot of the same name fetches
// by column name, so the names and types in both must agree.
class tst_admin : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void createReadsThePasswordFromStandardInput() {
        QTemporaryDir dir;
        // The password is wrapped in blanks on purpose: "  Lib-2024 " must be stored as
        // "Lib-2024", which the VerifyPassword call below confirms, so blanks at both ends are
        // dropped.
        const AdminRun run = RunAdmin({u"create"_s, dir.path()}, "  Lib-2024 \n");
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.err));
        QVERIFY(!run.out.contains(u"Lib-2024"_s));

        const ConnectionPtr conn = OpenLibraryConnection(LibraryIn(dir));
        Recordset admin = OpenRecords(conn, u"select * from admin"_s);
        QCOMPARE(admin.RecordCount(), 1);
        QCOMPARE(admin.Field(u"UserID"_s).toText(), u"administrator"_s);
        QCOMPARE(admin.Field(u"Class"_s).toText(), u"0"_s);
        // The stored text may not contain the password itself; it can only be tested through
        // VerifyPassword, which must also tell upper from lower case.
        const QString stored = admin.Field(u"Password"_s).toText();
        QVERIFY(!stored.contains(u"Lib-2024"_s));
        QVERIFY(VerifyPassword(u"Lib-2024"_s, stored));
        QVERIFY(!VerifyPassword(u"lib-2024"_s, stored));
        Recordset rule = OpenRecords(conn, u"select * from rule"_s);
        QCOMPARE(rule.RecordCount(), 1);
        QCOMPARE(rule.Field(u"studentbooks"_s).toInteger(), 5);
        // One comparison covers both tables: counts cannot be negative, so a sum of 0 means that
        // book and reader are both empty.
        QCOMPARE(Count(conn, u"SELECT count(*) FROM book"_s) + Count(conn, u"SELECT count(*) FROM reader"_s),
                 0);
        // The new library passes its own check.
        QCOMPARE(RunAdmin({u"check"_s, dir.path()}).exitCode, 0);
    }

    void demoLibraryIsConsistentAndItsAccountWorks() {
        QTemporaryDir dir;
        const AdminRun run = RunAdmin({u"create"_s, u"--demo"_s, dir.path()}, "admin-pass\n");
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.err));
        // The staff password is not known beforehand and is taken from the program's own output.
        // MultilineOption lets ^ and $ match at line ends, so the account line is found among the
        // others, and the group captures the password after "staff / ".
        const QRegularExpressionMatch account =
            QRegularExpression(u"^staff / (\\S+)$"_s, QRegularExpression::MultilineOption).match(run.out);
        QVERIFY2(account.hasMatch(), qPrintable(run.out));

        const ConnectionPtr conn = OpenLibraryConnection(LibraryIn(dir));
        QVERIFY(Count(conn, u"SELECT count(*) FROM book"_s) >= 20);
        QVERIFY(Count(conn, u"SELECT count(*) FROM reader WHERE 身份 = '教师'"_s) > 0);
        QVERIFY(Count(conn, u"SELECT count(*) FROM reader WHERE 身份 = '学生'"_s) > 0);
        QVERIFY(Count(conn, u"SELECT count(DISTINCT 班级) FROM reader"_s) > 1);
        QVERIFY(Count(conn, u"SELECT count(*) FROM lendbook"_s) > 0);
        // Exactly one demo loan has a 还书时间 already in the past. The comparison is made in local
        // time; against SQLite's plain UTC 'now' a loan close to the limit could fall on the wrong
        // side.
        QCOMPARE(
            Count(conn, u"SELECT count(*) FROM lendbook WHERE 还书时间 < datetime('now', 'localtime')"_s), 1);
        Recordset staff = OpenRecords(conn, u"select * from admin where \"UserID\" = ?"_s, {u"staff"_s});
        QCOMPARE(staff.RecordCount(), 1);
        QCOMPARE(staff.Field(u"Class"_s).toText(), u"1"_s);
        // Ties the printed account to the database: the password shown to the user must be the one
        // whose stored form was written.
        QVERIFY(VerifyPassword(account.captured(1), staff.Field(u"Password"_s).toText()));

        const AdminRun check = RunAdmin({u"check"_s, dir.path()});
        QVERIFY2(check.exitCode == 0, qPrintable(check.out));
    }

    // An installer has no console to type into: it hands the password over in a file of its own
    // user's, which library-admin deletes once read, whatever the outcome.
    void createReadsThePasswordFromAFileAndDeletesIt_data() {
        // An empty password column marks a row that must be refused, and only then is the text in
        // said looked for. The modes are octal permission bits set on the handed-over file.
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("password");  // empty: refused
        QTest::addColumn<QString>("said");
        QTest::newRow("owner only") << QByteArray("Lib 2024\n") << 0600 << u"Lib 2024"_s << QString();
        // The three leading bytes are the UTF-8 byte order mark, which must not become part of the
        // password. The carriage return goes as well, and the second line, "rest", is not read
        // into it.
        QTest::newRow("Notepad's UTF-8, CR LF")
            << QByteArray("\xEF\xBB\xBF图书-2024\r\nrest\r\n") << 0600 << u"图书-2024"_s << QString();
        // The length 14 is given because the text holds zero bytes: without it QByteArray would
        // stop at the first one, after 7 bytes, in the middle of the character 1. The units are
        // little-endian, and the x after the line end must be ignored.
        QTest::newRow("the installer's UTF-16")
            << QByteArray("\xFF\xFE\xFE\x56\x66\x4E\x31\x00\x0D\x00\x0A\x00\x78\x00", 14) << 0600
            << u"图书1"_s << QString();
        // 0640 adds the group's read bit to 0600, and the next row's 0604 adds everyone else's.
        // Either bit alone is enough for a refusal.
        QTest::newRow("readable by the group")
            << QByteArray("pw\n") << 0640 << QString() << u"别的用户也能读取"_s;
        QTest::newRow("readable by all") << QByteArray("pw\n") << 0604 << QString() << u"别的用户也能读取"_s;
        // An empty first line is refused; the program must not go on to the second line and take
        // that as the password.
        QTest::newRow("empty first line")
            << QByteArray("\nsecond\n") << 0600 << QString() << u"第一行是空的"_s;
    }
    // Both outcomes share the run and the check that the file is gone; after that a refused row
    // ends early, and an accepted one goes on to compare the stored password.
    void createReadsThePasswordFromAFileAndDeletesIt() {
        QFETCH(QByteArray, contents);
        QFETCH(int, mode);
        QFETCH(QString, password);
        QFETCH(QString, said);
        QTemporaryDir dir;
        QTemporaryDir handOver;
        const QString file = handOver.filePath(u"password"_s);
        WriteFileBytes(file, contents);
#ifdef Q_OS_WIN
        // A file's rights on Windows are its ACL, which these cases cannot set under Wine (Wine maps
        // the Unix mode); the installer's round trip in scripts/windows hands over a file of its
        // user's alone and checks that it is gone.
        Q_UNUSED(mode);
        QSKIP("Windows' file rights are an ACL, not mode bits");
#else
        // Set explicitly after writing, because the mode of a new file depends on the umask of
        // whoever runs the test.
        QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(mode)) == 0);
#endif
        // Standard input offers a different password at the same time. The last check of this test
        // relies on that: it shows the password came from the file and not from the input.
        const AdminRun run = RunAdmin({u"create"_s, u"--password-file"_s, file, dir.path()}, "from stdin\n");
        QVERIFY(run.finished);
        // Checked before the branch on the outcome, so that it holds for the refused files too.
        QVERIFY2(!QFile::exists(file), "the password file is left behind");
        if (password.isEmpty()) {
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains(said), qPrintable(run.err));
            // A refused password must stop the program before it leaves so much as a half-made
            // library or a hidden file.
            QCOMPARE(Entries(dir.path()), QStringList());
            return;
        }
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // The whole output is compared, not searched: one line naming the library, which also
        // rules out an echo of the password.
        QCOMPARE(run.outLines(),
                 QStringList{u"已建立图书馆 %1。"_s.arg(QDir::toNativeSeparators(LibraryIn(dir)))});
        const ConnectionPtr conn = OpenLibraryConnection(LibraryIn(dir));
        const QString stored =
            OpenRecords(conn, u"select \"Password\" from admin where \"UserID\" = 'administrator'"_s)
                .Field(0)
                .toText();
        QVERIFY(VerifyPassword(password, stored));
        QVERIFY(!VerifyPassword(u"from stdin"_s, stored));
    }

    // The option stands last, with no word after it to serve as a file name. Although a password
    // waits on standard input, the program may not fall back on it: it ends with 2 and creates
    // nothing.
    void passwordFileNeedsAName() {
        QTemporaryDir dir;
        const AdminRun run = RunAdmin({u"create"_s, dir.path(), u"--password-file"_s}, "pw\n");
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.startsWith(
                     u"library-admin: --password-file 后面缺少文件名。\n用法：library-admin create"_s),
                 qPrintable(run.err));
        QCOMPARE(Entries(dir.path()), QStringList());
    }

    // --help is Chinese around the command syntax, which stays as it is typed; --version is the
    // project's one version number.
    void helpAndVersion() {
        const AdminRun help = RunAdmin({u"--help"_s});
        QCOMPARE(help.exitCode, 0);
        const QStringList lines = help.outLines();
        QVERIFY2(lines.value(0).startsWith(u"用法：library-admin create [--demo]"_s), qPrintable(help.out));
        const QRegularExpression chinese(u"\\p{Han}"_s);
        // Lines that begin with the command name or with an option, and blank ones, may be pure
        // syntax. Any other line needs at least one Han character, which catches help text left
        // untranslated.
        for (const QString &line : lines) {
            if (!line.trimmed().startsWith(u"library-admin "_s) && !line.trimmed().startsWith(u"--"_s) &&
                !line.trimmed().isEmpty())
                QVERIFY2(line.contains(chinese), qPrintable(line));
        }
        QVERIFY(help.out.contains(u"      library-admin --version\n"_s));

        // This build has every library: everything is offered, and the full help is the manual page
        // (on Windows the README.txt beside the programs).
        for (const QString &offered : {u"library-admin labels books"_s, u"library-admin stocktake"_s,
                                       u"FILE.mrc|FILE.xml"_s, u".xls 文件导入"_s})
            QVERIFY2(help.out.contains(offered), qPrintable(offered));
#ifdef Q_OS_WIN
        QVERIFY2(help.out.endsWith(u"\n详细说明见程序所在文件夹里的 README.txt\n"_s), qPrintable(help.out));
#else
        QVERIFY(help.out.endsWith(u"\n详细说明见手册页：man library-admin\n"_s));
#endif

        // The libraries it carries, as each names its own version.
        const AdminRun version = RunAdmin({u"--version"_s});
        QCOMPARE(version.exitCode, 0);
        // Builds the expected output in order: the program with its version, Qt, then the entries
        // of EXPECTED_VERSIONS, which are separated by |. qVersion() is the Qt this test runs
        // with, so the test and the program have to use the same one.
        QStringList expected{u"library-admin（图书管理系统）"_s + QStringLiteral(LIBRARY_VERSION),
                             u"Qt "_s + QLatin1String(qVersion())};
        for (const QString &library : QStringLiteral(EXPECTED_VERSIONS).split(u'|'))
            expected << library;
        // libxlsxwriter belongs just before the last entry. With EXPECTED_VERSIONS as "a|b" the
        // list is program, Qt, a, b; inserting at 4 - 1 = 3 gives program, Qt, a, libxlsxwriter,
        // b. A change in the order of EXPECTED_VERSIONS therefore has to respect this position.
        expected.insert(expected.size() - 1, u"libxlsxwriter "_s + QStringLiteral(LXW_VERSION));
        // Starts at 1 because the program's own line is not indented; the libraries below it are.
        for (qsizetype i = 1; i < expected.size(); ++i)
            expected[i].prepend(u"  "_s);
        QCOMPARE(version.outLines(), expected);
        QCOMPARE(RunAdmin({u"--version"_s, u"extra"_s}).exitCode, 2);
    }

    // A command line that does not fit says in one line what is wrong, then only that command's
    // usage lines as --help has them (every command's where none is named), and ends with 2.
    void usageErrorsNameTheFault_data() {
        // command names the command whose usage must be shown; where it is empty, the usage of all
        // commands is expected. reason is the complete first line after the "library-admin: "
        // prefix.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("reason");
        // The directory does not exist, so a row passes only if the command line is judged before
        // the library is opened. Otherwise the program would complain of a missing library
        // instead.
        const QString dir = u"/nonexistent/library"_s;
        QTest::newRow("no command") << QStringList{} << QString() << u"缺少命令。"_s;
        QTest::newRow("unknown command") << QStringList{u"lend"_s, dir} << QString() << u"没有命令“lend”。"_s;
        QTest::newRow("--version with more")
            << QStringList{u"--version"_s, u"x"_s} << QString() << u"--version 后面不能再有参数。"_s;
        QTest::newRow("unknown flag") << QStringList{u"import"_s, u"books"_s, u"b.csv"_s, dir, u"--dry-run"_s}
                                      << u"import"_s << u"这个命令没有选项“--dry-run”。"_s;
        QTest::newRow("import what") << QStringList{u"import"_s, u"magazines"_s, u"b.csv"_s, dir}
                                     << u"import"_s
                                     << u"要导入 books（图书）或 readers（读者），不是“magazines”。"_s;
        QTest::newRow("import without library")
            << QStringList{u"import"_s, u"books"_s, u"b.csv"_s} << u"import"_s
            << u"缺少图书馆（目录 DIR 或 --server SERVICE）。"_s;
        QTest::newRow("bad encoding")
            << QStringList{u"export"_s, u"books"_s, dir, u"--encoding"_s, u"latin1"_s} << u"export"_s
            << u"没有编码“latin1”，可以写 utf-8、gb18030。"_s;
        QTest::newRow("--check with --skip-bad")
            << QStringList{u"import"_s, u"books"_s, u"b.csv"_s, dir, u"--check"_s, u"--skip-bad"_s}
            << u"import"_s << u"--check 和 --skip-bad 不能一起用。"_s;
        // 0 is just below the allowed range. No --sheet is given, so the upper limit of 24 in the
        // message is that of the sheet used by default.
        QTest::newRow("--start-at 0")
            << QStringList{u"labels"_s, u"books"_s, dir, u"l.pdf"_s, u"--start-at"_s, u"0"_s} << u"labels"_s
            << u"--start-at 要在 1 到 24 之间（这种标签纸每页 24 张），不是“0”。"_s;
        QTest::newRow("unknown sheet")
            << QStringList{u"labels"_s, u"books"_s, dir, u"l.pdf"_s, u"--sheet"_s, u"5x5"_s} << u"labels"_s
            << u"没有标签纸“5x5”，可以用 3x8、3x7、2x7、4x10。"_s;
        QTest::newRow("labels not to a pdf") << QStringList{u"labels"_s, u"readers"_s, dir, u"l.png"_s}
                                             << u"labels"_s << u"“l.png”不是 PDF 文件名：要以 .pdf 结尾。"_s;
        QTest::newRow("stocktake without scans")
            << QStringList{u"stocktake"_s, dir} << u"stocktake"_s << u"缺少扫描枪录下的文件（SCANS）。"_s;
        QTest::newRow("upgrade of a directory")
            << QStringList{u"upgrade"_s, dir} << u"upgrade"_s
            << u"这个命令只用于服务器上的图书馆：要写 --server SERVICE。"_s;
        QTest::newRow("move without a server") << QStringList{u"move"_s, dir, u"other"_s} << u"move"_s
                                               << u"要用 --server SERVICE 指出搬到或搬出的服务器。"_s;
        QTest::newRow("backup to nowhere")
            << QStringList{u"backup"_s, dir} << u"backup"_s << u"缺少备份写到哪里（DEST）。"_s;
    }
    // The expected usage lines are taken from --help at run time instead of being written out
    // here, so a changed synopsis needs no edit in this test, but the two outputs must agree word
    // for word.
    void usageErrorsNameTheFault() {
        QFETCH(QStringList, args);
        QFETCH(QString, command);
        QFETCH(QString, reason);
        QStringList usage;
        // The synopsis is the first block of the help, so reading stops at the first blank line;
        // the explanations after it would otherwise be taken for usage.
        for (const QString &line : RunAdmin({u"--help"_s}).out.split(u'\n')) {
            if (line.isEmpty())
                break;
            const QString synopsis = line.trimmed().remove(u"用法："_s);
            // Section 1 is the second word: "library-admin import books …" gives "import". A
            // command with several synopsis lines collects all of them, in the order of the help.
            if (command.isEmpty() || synopsis.section(u' ', 1, 1) == command)
                usage << synopsis;
        }
        QVERIFY(!usage.isEmpty());
        const AdminRun run = RunAdmin(args);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QString());
        QStringList lines = run.err.split(u'\n');
        // The text ends in a line break, so splitting it leaves one empty string at the end.
        // Taking it off here also proves that the break is there, and makes lines.last() below the
        // real last line.
        QCOMPARE(lines.takeLast(), QString());
        QCOMPARE(lines.value(0), u"library-admin: "_s + reason);
        QVERIFY2(lines.value(1).startsWith(u"用法："_s), qPrintable(run.err));
        QStringList shown;
        // Leaves out the reason at the front and the pointer to --help at the end. With 5 lines,
        // mid(1, 3) gives the 3 usage lines between them.
        for (const QString &line : lines.mid(1, lines.size() - 2))
            shown << line.trimmed().remove(u"用法："_s);
        QCOMPARE(shown, usage);
        QCOMPARE(lines.last(), u"全部用法和说明：library-admin --help"_s);
    }

    void createNeverReplacesAFile_data() {
        QTest::addColumn<bool>("library");
        QTest::newRow("a library") << true;
        QTest::newRow("some other file") << false;
    }
    // The second run differs from the first in both password and --demo, so any overwriting of the
    // file would show in the comparison of its bytes. The directory listing then rules out a
    // temporary file beside it.
    void createNeverReplacesAFile() {
        QFETCH(bool, library);
        QTemporaryDir dir;
        if (library)
            QCOMPARE(RunAdmin({u"create"_s, dir.path()}, "first\n").exitCode, 0);
        else
            WriteFileBytes(LibraryIn(dir), "the school's own notes");
        const QByteArray before = ReadFileBytes(LibraryIn(dir));

        const AdminRun run = RunAdmin({u"create"_s, u"--demo"_s, dir.path()}, "second\n");
        QVERIFY(run.finished);
        QVERIFY(run.exitCode != 0);
        QVERIFY2(run.err.contains(u"已经存在"_s), qPrintable(run.err));
        QCOMPARE(ReadFileBytes(LibraryIn(dir)), before);
        QCOMPARE(Entries(dir.path()), QStringList{Schema::FileName});
    }

    void failedCreateLeavesNothingBehind_data() {
        // pagesShort is how many pages of 4096 bytes the file size limit falls short of a finished
        // demo library; 0 sets no limit. The larger the number, the earlier the write fails.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("pagesShort");
        QTest::newRow("no password") << QByteArray() << 0;
        // The disk "fills" part-way: while the demo rows are written, or already for the tables.
        QTest::newRow("disk full at the demo rows") << QByteArray("pw\n") << 1;
        QTest::newRow("disk full at the tables") << QByteArray("pw\n") << 12;
    }
    void failedCreateLeavesNothingBehind() {
        QFETCH(QByteArray, input);
        QFETCH(int, pagesShort);
        QTemporaryDir whole;
        QCOMPARE(RunAdmin({u"create"_s, u"--demo"_s, whole.path()}, "pw\n").exitCode, 0);
        // The size is measured on a complete demo library first, so the limit follows the schema
        // and the demo data as they grow. A library of 40 pages is 163840 bytes; one page short
        // gives a limit of 159744.
        const qint64 fileSizeLimit = pagesShort ? QFileInfo(LibraryIn(whole)).size() - pagesShort * 4096 : 0;
        QTemporaryDir dir;
#ifdef Q_OS_WIN
        if (fileSizeLimit > 0)
            QSKIP("Windows has no file size limit for one process (setrlimit) to make a disk full");
        const std::function<void()> limit;
#else
        const auto limit = [fileSizeLimit] {
            if (fileSizeLimit <= 0)
                return;
            // By default a write past the limit kills the process with SIGXFSZ. Ignored, a setting
            // that survives starting the program, it becomes an ordinary write error which
            // library-admin has to report and clean up after.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit size{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &size);
        };
#endif
        const AdminRun run = RunAdmin({u"create"_s, u"--demo"_s, dir.path()}, input, limit);
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode != 0, qPrintable(run.out));
        // Depending on where the write fails, the message speaks of the disk or of a database file
        // that could not be created, so either one is accepted for the limited rows.
        const QRegularExpression said(pagesShort ? u"磁盘|无法建立数据库文件"_s : u"标准输入里没有密码"_s);
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
        QCOMPARE(Entries(dir.path()), QStringList());
    }

    // An installed program's directory belongs to the group of the library's staff: whoever of
    // them creates the library, the others may write it; elsewhere the file is its owner's.
    void createGivesTheLibraryToTheDirectorysGroup_data() {
        // The rows pair each kind of directory with a loose and a strict umask, because the umask
        // must not decide the result. Left to itself, 022 would cut 0660 down to 0640 and 077
        // would cut it to 0600, and the staff could not write the library.
        QTest::addColumn<int>("directoryMode");
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("expectedMode");
        QTest::newRow("group directory") << 02775 << 022 << 0660;
        QTest::newRow("group directory, strict umask") << 02770 << 077 << 0660;
        QTest::newRow("own directory") << 0755 << 022 << 0600;
        QTest::newRow("own directory, strict umask") << 0700 << 077 << 0600;
    }
    void createGivesTheLibraryToTheDirectorysGroup() {
#ifdef Q_OS_WIN
        QSKIP("file modes, groups and the umask are Unix's");
#else
        QFETCH(int, directoryMode);
        QFETCH(int, umask);
        QFETCH(int, expectedMode);
        QTemporaryDir dir;
        // QTemporaryDir makes its directory for the owner alone, so the mode under test has to be
        // set before library-admin runs.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), mode_t(directoryMode)) == 0);
        const AdminRun run = RunAdmin({u"create"_s, dir.path()}, "pw\n", [umask] { ::umask(mode_t(umask)); });
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        struct stat file {};
        QVERIFY(::stat(QFile::encodeName(LibraryIn(dir)).constData(), &file) == 0);
        // The mask 07777 drops the file type from st_mode and keeps the permission bits with
        // set-user-ID, set-group-ID and sticky, so one of those set by mistake would fail the
        // comparison too.
        QCOMPARE(int(file.st_mode & 07777), expectedMode);
        QCOMPARE(Entries(dir.path()), QStringList{Schema::FileName});
#endif
    }

    // The copy is the library's as much as the library itself: its mode and its group, whatever
    // the umask of whoever makes it.
    void backupKeepsTheLibrarysModeAndGroup_data() {
        // Modes and umasks are chosen so that a copy made with the default rights would differ:
        // 0660 under umask 022 would come out as 0640, under 077 as 0600.
        QTest::addColumn<int>("libraryMode");
        QTest::addColumn<int>("umask");
        QTest::newRow("staff's library, umask 022") << 0660 << 022;
        QTest::newRow("staff's library, umask 077") << 0660 << 077;
        QTest::newRow("group may read, umask 077") << 0640 << 077;
        QTest::newRow("owner's library, umask 022") << 0600 << 022;
    }
    void backupKeepsTheLibrarysModeAndGroup() {
#ifdef Q_OS_WIN
        QSKIP("file modes, groups and the umask are Unix's");
#else
        SKIP_ON_SERVER();
        QFETCH(int, libraryMode);
        QFETCH(int, umask);
        const std::optional<gid_t> group = OtherGroup();
        if (!group)
            QSKIP("the test's user has no second group to give the library");
        TestLibrary lib;
        const QByteArray library = QFile::encodeName(lib.filePath());
        // uid_t(-1) leaves the owner as it is; an ordinary user may change only the group, and
        // only to one of their own.
        QVERIFY(::chown(library.constData(), uid_t(-1), *group) == 0);
        QVERIFY(::chmod(library.constData(), mode_t(libraryMode)) == 0);
        QTemporaryDir target;
        const QString copy = target.filePath(u"周五.mdb"_s);
        const AdminRun run =
            RunAdmin({u"backup"_s, lib.directory(), copy}, {}, [umask] { ::umask(mode_t(umask)); });
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(int(StatOf(copy).st_mode & 07777), libraryMode);
        QCOMPARE(StatOf(copy).st_gid, *group);
        // The listing shows that the copy reached its final name and that no unfinished file
        // stayed beside it.
        QCOMPARE(Entries(target.path()), QStringList{u"周五.mdb"_s});
#endif
    }

    // A backup killed halfway leaves its ".NAME.PID.new" copy: check names it, the next backup into
    // that directory removes it; a run still going and other files are left alone.
    void leftoversOfAnEndedRunAreNamedAndThenRemoved() {
        SKIP_ON_SERVER();
        TestLibrary lib;
        const qint64 ended = EndedProcessId();
        // The test's own process is certainly running for the whole test, so a file named after it
        // stands for a backup still under way.
        const qint64 running = QCoreApplication::applicationPid();
        const QString deadCopy = u".libary.mdb.%1.new"_s.arg(ended);
        const QString deadJournal = u".周五.mdb.%1.new-journal"_s.arg(ended);
        const QString liveCopy = u".libary.mdb.%1.new"_s.arg(running);
        // Near misses that must survive: the first has no process id, and the second carries the
        // ended id but lacks the leading dot.
        const QStringList others = {u".notes.new"_s, u"libary.mdb.%1.new"_s.arg(ended)};
        for (const QString &name : QStringList{deadCopy, deadJournal, liveCopy} + others)
            WriteFileBytes(QDir(lib.directory()).filePath(name), "half a library");

        const AdminRun check = RunAdmin({u"check"_s, lib.directory()});
        QCOMPARE(check.exitCode, 1);
        QStringList named;
        // Only the lines about leftovers are collected, so that the count below speaks of them
        // alone. The two dead files have different base names, so neither name is contained in the
        // other and each must have been reported itself.
        for (const QString &line : check.outLines()) {
            if (line.contains(u"没有完成的备份或搬迁"_s))
                named << line;
        }
        QCOMPARE(named.size(), 2);
        QVERIFY2(named.join(u'\n').contains(deadCopy) && named.join(u'\n').contains(deadJournal),
                 qPrintable(check.out));
        QVERIFY2(named.join(u'\n').contains(QString::number(ended)), qPrintable(check.out));

        // The copy goes into the library's own directory because the clean-up takes place where a
        // backup is written to.
        const AdminRun backup =
            RunAdmin({u"backup"_s, lib.directory(), QDir(lib.directory()).filePath(u"copy.mdb"_s)});
        QVERIFY2(backup.exitCode == 0, qPrintable(backup.err));
        // Once no program has the library open, its log is in it and gone.
        ReleaseKeptConnections();
        QStringList left = Entries(lib.directory());
        // Both lists are sorted by code point before they are compared, since QDir orders its
        // entries by a rule of its own.
        left.sort();
        QStringList expected = QStringList{Schema::FileName, u"copy.mdb"_s, liveCopy} + others;
        expected.sort();
        QCOMPARE(left, expected);
        // The file of the running process is still there, yet check ends with 0: it does not count
        // as a problem.
        QCOMPARE(RunAdmin({u"check"_s, lib.directory()}).exitCode, 0);
    }

    // A move into a file killed halfway leaves only its new file: check names it beside the
    // missing library.
    void checkNamesTheLeftoverWhereNoLibraryIs() {
        SKIP_ON_SERVER();
        QTemporaryDir dir;
        const qint64 ended = EndedProcessId();
        const QString leftover = QDir(dir.path()).filePath(u".libary.mdb.%1.new"_s.arg(ended));
        WriteFileBytes(leftover, "half a library");
        const AdminRun check = RunAdmin({u"check"_s, dir.path()});
        QCOMPARE(check.exitCode, 1);
        // The whole output is compared, in order: the missing library first, then the leftover
        // with its process id, then the total of 2. The leftover must be reported even though
        // there is no library to open.
        QCOMPARE(check.outLines(),
                 (QStringList{
                     u"找不到数据库文件 %1。"_s.arg(QDir::toNativeSeparators(LibraryIn(dir))),
                     u"%1 是一次没有完成的备份或搬迁留下的文件（写它的进程 %2 已经结束），可以删除；下一次 "
                     u"backup 或 move 写到这个目录时会删除它。"_s.arg(QDir::toNativeSeparators(leftover))
                         .arg(ended),
                     u"发现 2 个问题。"_s}));
    }

    // Someone whose login lacks the library's group is told that, and how to join it.
    void checkTellsAnOutsiderWhichGroupToJoin_data() {
        // libraryGroup is the group the library is handed to: 0 is one that nobody does not belong
        // to, 65534 is nobody's own.
        QTest::addColumn<int>("libraryGroup");
        QTest::addColumn<QString>("said");
        // nobody's own group is 65534: listed, but the login below runs without it.
        QTest::newRow("not in the group")
            << 0
            << u"用户 nobody 不在这个组里，不能打开它。请电脑的管理员运行：sudo adduser nobody root ，然后 nobody 注销并重新登录。"_s;
        QTest::newRow("joined, not logged in again")
            << 65534 << u"用户 nobody 已经加入了这个组，但这次登录还没有它的权限"_s;
    }
    void checkTellsAnOutsiderWhichGroupToJoin() {
#ifdef Q_OS_WIN
        QSKIP("groups are Unix's");
#else
        SKIP_ON_SERVER();
        QFETCH(int, libraryGroup);
        QFETCH(QString, said);
        // The group must also have an entry on this system: its name is needed for the expected
        // message, and getgrgid returns null for an unknown number.
        if (geteuid() != 0 || !getgrgid(gid_t(libraryGroup)))
            QSKIP("only root can run library-admin as another user");
        // A build inside a private directory (a checkout under mktemp -d) cannot be started as nobody.
        for (QDir up = QFileInfo(QStringLiteral(LIBRARY_ADMIN)).absoluteDir(); !up.isRoot(); up.cdUp()) {
            if (!QFileInfo(up.path()).permissions().testFlag(QFileDevice::ExeOther))
                QSKIP("the build lies in a directory other users cannot enter");
        }
        QTemporaryDir base;
        // A QTemporaryDir can be entered only by its owner. Opened up here, it leaves the
        // library's own directory below as the one obstacle for nobody.
        QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0755) == 0);
        const QString directory = base.filePath(u"library"_s);
        QVERIFY(QDir().mkdir(directory));
        QCOMPARE(RunAdmin({u"create"_s, directory}, "pw\n").exitCode, 0);
        for (const QString &path : {directory, QDir(directory).filePath(Schema::FileName)})
            QVERIFY(::chown(QFile::encodeName(path).constData(), 0, gid_t(libraryGroup)) == 0);
        // Group members may enter and write, others may not even enter, so nobody cannot get at
        // the library without the group.
        QVERIFY(::chmod(QFile::encodeName(directory).constData(), 02770) == 0);

        // The order matters: the groups must be changed while the process is still root, because
        // after setuid it no longer may. Emptying the supplementary groups and taking group 1
        // leaves a login with neither 0 nor 65534, as after joining a group without logging in
        // again. On failure _exit(99) gives a code that cannot be mistaken for check's 1.
        const AdminRun run = RunAdmin({u"check"_s, directory}, {}, [] {
            const gid_t daemonGroup = 1;
            if (setgroups(0, nullptr) != 0 || setgid(daemonGroup) != 0 || setuid(65534) != 0)
                _exit(99);
        });
        QCOMPARE(run.exitCode, 1);
        const QString group = QString::fromLocal8Bit(getgrgid(gid_t(libraryGroup))->gr_name);
        QVERIFY2(run.out.startsWith(
                     u"图书馆 %1 属于 %2 组"_s.arg(QDir(directory).filePath(Schema::FileName), group)),
                 qPrintable(run.out + run.err));
        QVERIFY2(run.out.contains(said), qPrintable(run.out + run.err));
#endif
    }

    // Neither program leaves a core dump holding the passwords typed into it: both are out of
    // core dumps before they read one (then the kernel hands their /proc entries to root).
    void programsAreKeptOutOfCoreDumps_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        // create without a password on its input waits for one, which keeps the process alive long
        // enough to be looked at; the desk stays open by itself.
        QTest::newRow("library-admin, reading the password")
            << QStringLiteral(LIBRARY_ADMIN) << QStringList{u"create"_s};
        QTest::newRow("the desk") << QStringLiteral(LIBRARY_DESK) << QStringList{};
    }
    void programsAreKeptOutOfCoreDumps() {
#ifdef Q_OS_WIN
        QSKIP("core dumps are Linux's");
#else
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        if (geteuid() != 0)
            QSKIP("only root can start a program as another user");
        for (QDir up = QFileInfo(program).absoluteDir(); !up.isRoot(); up.cdUp()) {
            if (!QFileInfo(up.path()).permissions().testFlag(QFileDevice::ExeOther))
                QSKIP("the build lies in a directory other users cannot enter");
        }
        QTemporaryDir dir;
        // The programs run as nobody and need a directory they can write to, both as HOME and as
        // the place of the new library.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
        // Only library-admin has arguments, and its create still lacks the directory. The path is
        // added here because the temporary directory is not known when the rows are made.
        if (!args.isEmpty())
            args << dir.filePath(u"library"_s);
        QProcess run;
        run.setProgram(program);
        run.setArguments(args);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The desk must start on a machine without a display.
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"HOME"_s, dir.path());
        run.setProcessEnvironment(env);
        // The groups go first for the same reason as in any drop of rights: once setuid has taken
        // root away, setgroups and setgid would be refused.
        run.setChildProcessModifier([] {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                _exit(99);
        });
        run.start();
        QVERIFY(run.waitForStarted());
        // Neither program ends on its own here, and the checks below return early when they fail,
        // so the guard ends the process in either case.
        const auto stop = qScopeGuard([&run] {
            run.kill();
            run.waitForFinished();
        });
        const QByteArray entry = "/proc/" + QByteArray::number(run.processId()) + "/status";
        // Started as nobody: the entry is nobody's until the program leaves core dumps.
        struct stat st {};
        // Polled, because the program changes its state some time after it has started. The stat
        // call has to succeed as well; st is zeroed, so a failed call alone would look like an
        // entry owned by root.
        QTRY_VERIFY_WITH_TIMEOUT(::stat(entry.constData(), &st) == 0 && st.st_uid == 0, 10000);
        // The owner seen must be that of a program still at work, not of one that had already
        // ended.
        QCOMPARE(run.state(), QProcess::Running);
#endif
    }

    void createInAMissingDirectoryFails() {
        // The directory itself is missing, not just the library: create must fail and must not
        // make the directory for the user, who may have mistyped it.
        QTemporaryDir dir;
        const AdminRun run = RunAdmin({u"create"_s, dir.filePath(u"nowhere"_s)}, "pw\n");
        QVERIFY(run.exitCode != 0);
        QVERIFY(!QFile::exists(dir.filePath(u"nowhere"_s)));
    }

    // Each case spoils a sound library in one way; check names exactly that problem.
    void checkNamesEachProblem_data() {
        // statements are run on the sound library that the test builds; problems are the exact
        // lines check must print for it. An empty list of problems means that check must find
        // nothing.
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QStringList>("problems");
        QTest::newRow("sound") << QStringList() << QStringList();
        // The loan is stored as b-free and r-none while book and reader have capitals. With the
        // count and the status brought into line, check must match the ids without regard to case
        // and report nothing.
        QTest::newRow("loan typed in another letter case")
            << QStringList{u"INSERT INTO lendbook (图书编号, 借书者) VALUES ('b-free', 'r-none')"_s,
                           u"UPDATE reader SET 借书数 = 1 WHERE 借书证号 = 'R-NONE'"_s,
                           u"UPDATE book SET 状况 = '借出' WHERE 图书编号 = 'B-FREE'"_s}
            << QStringList();
        QTest::newRow("count too high")
            << QStringList{u"UPDATE reader SET 借书数 = 3 WHERE 借书证号 = 'R-ONE'"_s}
            << QStringList{u"读者 “R-ONE” 的借书数是 3，借阅记录却是 1 本。"_s};
        QTest::newRow("count missing")
            << QStringList{u"UPDATE reader SET 借书数 = NULL WHERE 借书证号 = 'R-NONE'"_s}
            << QStringList{u"读者 “R-NONE” 的借书数是 空，借阅记录却是 0 本。"_s};
        // One missing loan shows on both sides: the reader's count of 1 has no record behind it,
        // and the book is marked as lent without one.
        QTest::newRow("lent book without its loan")
            << QStringList{u"DELETE FROM lendbook"_s}
            << QStringList{u"读者 “R-ONE” 的借书数是 1，借阅记录却是 0 本。"_s,
                           u"图书 “B-LENT” 的状况是“借出”，但没有它的借阅记录。"_s};
        // R-NONE's count is raised to 1 along with the second loan, so the counts still agree and
        // the doubled loan is the only problem left.
        QTest::newRow("book lent twice")
            << QStringList{u"INSERT INTO lendbook (图书编号, 借书者) VALUES ('B-LENT', 'R-NONE')"_s,
                           u"UPDATE reader SET 借书数 = 1 WHERE 借书证号 = 'R-NONE'"_s}
            << QStringList{u"图书 “B-LENT” 有 2 条借阅记录，一本书只能有一条。"_s};
        QTest::newRow("book in the library with a loan")
            << QStringList{u"UPDATE book SET 状况 = '在馆' WHERE 图书编号 = 'B-LENT'"_s}
            << QStringList{u"图书 “B-LENT” 的状况是“在馆”，但有 1 条它的借阅记录。"_s};
        QTest::newRow("unknown status")
            << QStringList{u"UPDATE book SET 状况 = '' WHERE 图书编号 = 'B-FREE'"_s}
            << QStringList{u"图书 “B-FREE” 的状况是 “”，应为“在馆”或“借出”。"_s};
        // With both rows gone, the remaining loan points to nothing on either side and gives two
        // problems. No count or status is left to disagree with it.
        QTest::newRow("loan of a deleted book and reader")
            << QStringList{u"DELETE FROM book WHERE 图书编号 = 'B-LENT'"_s,
                           u"DELETE FROM reader WHERE 借书证号 = 'R-ONE'"_s}
            << QStringList{u"图书 “B-LENT” 借给 “R-ONE” 的借阅记录所指的图书不存在。"_s,
                           u"图书 “B-LENT” 借给 “R-ONE” 的借阅记录所指的读者不存在。"_s};
        QTest::newRow("no rules, no accounts")
            << QStringList{u"DELETE FROM rule"_s, u"DELETE FROM admin"_s}
            << QStringList{u"借阅规则（rule 表）没有记录，程序无法启动。"_s,
                           u"没有任何操作员帐号（admin 表为空），无人能够登录。"_s};
    }
    void checkNamesEachProblem() {
        QFETCH(QStringList, statements);
        QFETCH(QStringList, problems);
        // The starting point is consistent: B-LENT is marked as lent and has one loan to R-ONE,
        // whose count is 1, while B-FREE and R-NONE have none. Every row relies on this; a change
        // here alters the numbers in the expected lines.
        TestLibrary lib;
        lib.addBook(u"B-LENT"_s, u"书"_s, u"借出"_s);
        lib.addBook(u"B-FREE"_s);
        lib.addReader(u"R-ONE"_s, u"学生"_s, 1);
        lib.addReader(u"R-NONE"_s);
        lib.addLoan(u"B-LENT"_s, u"R-ONE"_s, QDateTime::currentDateTime(),
                    QDateTime::currentDateTime().addDays(30));
        for (const QString &sql : statements)
            lib.exec(sql);

        const AdminRun run = RunAdmin({u"check"_s, lib.directory()});
        QVERIFY(run.finished);
        if (problems.isEmpty()) {
            QCOMPARE(run.exitCode, 0);
            QCOMPARE(run.outLines().size(), 1);
            QVERIFY2(run.out.contains(u"没有发现问题"_s), qPrintable(run.out));
            return;
        }
        QCOMPARE(run.exitCode, 1);
        // The problems must come in the listed order with nothing between them, followed by the
        // line with their number.
        QCOMPARE(run.outLines(), problems + QStringList{u"发现 %1 个问题。"_s.arg(problems.size())});
    }

    // Damaged files: a clear problem, a non-zero exit, and the file exactly as it was.
    void checkReportsADamagedFileAndLeavesIt_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("said");
        QTest::newRow("missing") << u"missing"_s << u"找不到数据库文件"_s;
        QTest::newRow("garbage") << u"garbage"_s << u"不是图书管理系统的数据库"_s;
        QTest::newRow("empty") << u"empty"_s << u"不是图书管理系统的数据库"_s;
        QTest::newRow("cut in half") << u"half"_s << u"数据库"_s;
        QTest::newRow("a page overwritten") << u"page"_s << u"数据库文件"_s;
    }
    void checkReportsADamagedFileAndLeavesIt() {
        QFETCH(QString, damage);
        QFETCH(QString, said);
        SKIP_ON_SERVER();
        TestLibrary lib;
        // The long titles are there for size: the book table has to fill enough pages for one of
        // them to be overwritten without touching the start of the file.
        for (int i = 0; i < 400; ++i)
            lib.addBook(u"B%1"_s.arg(i), u"一本相当长的书名，让图书表占好几页 %1"_s.arg(i));
        const QString path = lib.filePath();
        // Damaged while no desk has it open: the file alone holds the library.
        ReleaseKeptConnections(path);
        QByteArray bytes = ReadFileBytes(path);
        // Guards the offsets used below: the overwritten page runs from byte 32768 to 36863, well
        // inside a file of more than 65536 bytes.
        QVERIFY(bytes.size() > 16 * 4096);
        if (damage == u"missing") {
            QFile::remove(path);
        } else if (damage == u"garbage") {
            // A fixed formula instead of random bytes, so each run sees the same garbage: byte 0
            // is 13, byte 1 is (7919 + 13) & 0xff = 252.
            for (qsizetype i = 0; i < bytes.size(); ++i)
                bytes[i] = char((i * 7919 + 13) & 0xff);
            WriteFileBytes(path, bytes);
        } else if (damage == u"empty") {
            WriteFileBytes(path, {});
        } else if (damage == u"half") {
            WriteFileBytes(path, bytes.left(bytes.size() / 2));
        } else {
            // The middle of the book table: the header and schema stay readable.
            for (int i = 0; i < 4096; ++i)
                bytes[8 * 4096 + i] = char(i * 31);
            WriteFileBytes(path, bytes);
        }
        // Taken after the damage: check must leave the file as it found it and not try to repair
        // it.
        const QByteArray before = ReadFileBytes(path);

        const AdminRun run = RunAdmin({u"check"_s, lib.directory()});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.outLines().size() >= 2, qPrintable(run.out));
        QVERIFY2(run.outLines().first().contains(said), qPrintable(run.out));
        // The file is named as the system writes paths (C:\\…\\libary.mdb on Windows).
        if (damage == u"missing")
            QVERIFY2(run.out.contains(u"找不到数据库文件 %1。"_s.arg(QDir::toNativeSeparators(path))),
                     qPrintable(run.out));
        QCOMPARE(ReadFileBytes(path), before);
        // Opening a missing SQLite file can create an empty one; check must not leave such a file
        // where the library was.
        QCOMPARE(QFile::exists(path), damage != u"missing");
    }

    void backupMakesAVerifiedCopy_data() {
        QTest::addColumn<bool>("intoDirectory");
        QTest::newRow("to a file") << false;
        QTest::newRow("into a directory") << true;
    }
    void backupMakesAVerifiedCopy() {
        QFETCH(bool, intoDirectory);
        TestLibrary lib;
        lib.addBook(u"B1"_s, u"红楼梦"_s, u"借出"_s);
        lib.addReader(u"R1"_s, u"学生"_s, 1);
        lib.addLoan(u"B1"_s, u"R1"_s, QDateTime::currentDateTime(), QDateTime::currentDateTime().addDays(30));
        QTemporaryDir target;
        // Given a directory, backup names the copy Schema::FileName itself; given a file, it uses
        // that name. In both cases copy is where the result must be.
        const QString copy = intoDirectory ? LibraryIn(target) : target.filePath(u"周五.mdb"_s);

        const AdminRun run = RunAdmin({u"backup"_s, lib.directory(), intoDirectory ? target.path() : copy});
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.err));
        // Looked at before the copy is opened, since a connection may put files of its own next to
        // the database.
        QCOMPARE(Entries(target.path()), QStringList{QFileInfo(copy).fileName()});
        // The copy is opened as a library and read, so it has to hold the rows and not merely
        // exist: one book, one loan, one account.
        const ConnectionPtr conn = OpenLibraryConnection(copy);
        Recordset book = OpenRecords(conn, u"select * from book"_s);
        QCOMPARE(book.RecordCount(), 1);
        QCOMPARE(book.Field(u"书名"_s).toText(), u"红楼梦"_s);
        QCOMPARE(Count(conn, u"SELECT count(*) FROM lendbook"_s), 1);
        QCOMPARE(Count(conn, u"SELECT count(*) FROM admin"_s), 1);
    }

    void backupRefuses_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("said");
        QTest::newRow("target exists") << u"library"_s << u"已经存在"_s;
        QTest::newRow("garbage source") << u"garbage"_s << u"不是图书管理系统的数据库"_s;
        QTest::newRow("missing source") << u"missing"_s << u"找不到数据库文件"_s;
    }
    void backupRefuses() {
        QFETCH(QString, source);
        QFETCH(QString, said);
        // Only the rows that spoil the library's file are skipped on the server; refusing an
        // existing target applies there as well.
        if (source != u"library")
            SKIP_ON_SERVER();
        TestLibrary lib;
        QTemporaryDir target;
        const QString copy = LibraryIn(target);
        // Each row prepares one fault: a target already taken, a source of 9000 equal bytes, or no
        // source at all.
        if (source == u"library")
            WriteFileBytes(copy, "last week's backup");
        else if (source == u"garbage")
            WriteFileBytes(lib.filePath(), QByteArray(9000, '\x42'));
        else
            QFile::remove(lib.filePath());
        const QStringList before = Entries(target.path());
        // For the rows without a target file there is nothing to read; the comparison of the
        // directory entries at the end is what shows that none was made.
        const QByteArray copyBefore = ReadFileBytes(copy);

        const AdminRun run = RunAdmin({u"backup"_s, lib.directory(), copy});
        QVERIFY(run.finished);
        QVERIFY(run.exitCode != 0);
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
        QCOMPARE(Entries(target.path()), before);
        QCOMPARE(ReadFileBytes(copy), copyBefore);
    }

    // A school's own folder names, Chinese and with blanks: the library and its backup land exactly
    // there and nowhere else.
    void libraryInAFolderWithAChineseNameAndBlanks() {
        QTemporaryDir base;
        const QString folder = base.filePath(u"图书 管理"_s);
        const QString backups = base.filePath(u"备份 二〇二四"_s);
        QVERIFY(QDir().mkpath(folder) && QDir().mkpath(backups));

        const AdminRun create = RunAdmin({u"create"_s, u"--demo"_s, folder}, "pw\n");
        QVERIFY2(create.exitCode == 0, qPrintable(create.err));
        QCOMPARE(Entries(folder), QStringList{Schema::FileName});
        const AdminRun check = RunAdmin({u"check"_s, folder});
        QVERIFY2(check.exitCode == 0, qPrintable(check.out));
        // The folder name must come back whole in the message, with the blank in it.
        QVERIFY2(check.out.contains(u"图书 管理"_s), qPrintable(check.out));
        const AdminRun backup = RunAdmin({u"backup"_s, folder, backups});
        QVERIFY2(backup.exitCode == 0, qPrintable(backup.err));
        QCOMPARE(Entries(backups), QStringList{Schema::FileName});
        QStringList both = Entries(base.path());
        // Sorting goes by code point, where 图 (U+56FE) comes before 备 (U+5907); the expected list
        // is written in that order. A name cut at its blank would appear as a further entry.
        both.sort();
        QCOMPARE(both, (QStringList{u"图书 管理"_s, u"备份 二〇二四"_s}));
        const ConnectionPtr conn = OpenLibraryConnection(QDir(backups).filePath(Schema::FileName));
        QVERIFY(Count(conn, u"SELECT count(*) FROM book"_s) >= 20);
    }

    // File locks cannot be trusted on a network file system: check says so, and where.
    void checkWarnsOfANetworkFileSystem_data() {
        // network is the description expected in the warning, and empty where no warning may
        // appear. An exit code of 0 also tells the test that the directory is usable and a library
        // can be created in it.
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("network");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("own disk") << QString() << QString() << 0;
#ifdef Q_OS_WIN
        // No such server: the file cannot be opened, and the warning comes first.
        QTest::newRow("UNC path") << u"\\\\no-such-server\\图书馆"_s
                                  << u"网络共享 \\\\no-such-server\\图书馆"_s << 1;
#endif
        // A directory on a network file system, where the test run offers one (scripts/windows
        // maps a network drive under Wine).
        const QString offered = qEnvironmentVariable("LIBRARY_TEST_NETWORK_DIR");
        // Without the environment variable the row does not exist, so the test needs no network
        // share in order to pass.
        if (!offered.isEmpty())
            QTest::newRow("network directory")
                << offered << qEnvironmentVariable("LIBRARY_TEST_NETWORK_KIND") << 0;
    }
    void checkWarnsOfANetworkFileSystem() {
        QFETCH(QString, directory);
        QFETCH(QString, network);
        QFETCH(int, exitCode);
        QTemporaryDir local;
        std::unique_ptr<QTemporaryDir> remote;
        if (directory.isEmpty()) {
            directory = local.path();
        } else if (exitCode == 0) {
            // The offered directory is shared and outlives the test, so a temporary directory is
            // made inside it: the X's are replaced by a unique ending, and it is removed at the
            // end.
            remote = std::make_unique<QTemporaryDir>(QDir(directory).filePath(u"check-XXXXXX"_s));
            QVERIFY(remote->isValid());
            directory = remote->path();
        }
        // The row that expects 1 names a place that cannot be reached, so no library can be
        // created there first.
        if (exitCode == 0)
            QCOMPARE(RunAdmin({u"create"_s, directory}, "pw\n").exitCode, 0);

        const AdminRun run = RunAdmin({u"check"_s, directory});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, exitCode);
        if (network.isEmpty()) {
            QVERIFY2(!run.out.contains(u"网络"_s), qPrintable(run.out));
            return;
        }
        // The warning has to be the first line, ahead of any problem found, so that it is read
        // even when the library cannot be opened.
        const QString first = run.outLines().value(0);
        QVERIFY2(first.startsWith(u"注意："_s), qPrintable(run.out));
        QVERIFY2(first.contains(u"网络文件系统（%1）"_s.arg(network)), qPrintable(run.out));
        QVERIFY2(first.contains(u"放在借还书电脑自己的硬盘上"_s), qPrintable(run.out));
    }

    // Desks keep lending and returning while backups are taken: every copy holds whole commands.
    void backupWhileDesksWriteIsConsistent() {
        TestLibrary lib;
        // RunDesk counts through B0 to B19 and R0 to R19, so this number must match the 20 in its
        // code.
        for (int i = 0; i < 20; ++i) {
            lib.addBook(u"B%1"_s.arg(i));
            lib.addReader(u"R%1"_s.arg(i));
        }
        std::atomic<bool> stop = false;
        std::atomic<int> commands = 0;
        QString deskFailure;
        // An exception leaving the thread's function would end the whole test program, so a
        // database error is kept as text. The string has no lock: this thread reads it only after
        // join.
        std::thread desk([&] {
            try {
                RunDesk(lib, stop, commands);
            } catch (const DbError &e) {
                deskFailure = e.description();
            }
        });
        // The desk is stopped however the test ends.
        auto stopDesk = qScopeGuard([&] {
            stop = true;
            desk.join();
        });
        QTemporaryDir target;
        int copies = 0;
        for (; copies < 6; ++copies) {
            const QString copy = target.filePath(u"copy%1.mdb"_s.arg(copies));
            const AdminRun backup = RunAdmin({u"backup"_s, lib.directory(), copy});
            QVERIFY2(backup.exitCode == 0, qPrintable(backup.err));
            // check takes a directory and looks for Schema::FileName in it, so each copy is moved
            // into a directory of its own under that name.
            QDir copyDir(target.filePath(u"c%1"_s.arg(copies)));
            QVERIFY(copyDir.mkpath(u"."_s));
            QVERIFY(QFile::rename(copy, copyDir.filePath(Schema::FileName)));
            const AdminRun check = RunAdmin({u"check"_s, copyDir.path()});
            QVERIFY2(check.exitCode == 0, qPrintable(check.out));
        }
        stop = true;
        desk.join();
        // The thread has been joined by hand so that its result can be read; the guard must not
        // join it a second time, which would throw.
        stopDesk.dismiss();
        QVERIFY2(deskFailure.isEmpty(), qPrintable(deskFailure));
        // With 6 copies taken, more than 6 commands show that the desk really kept working
        // meanwhile; if the backups had shut it out, the consistent copies would prove little.
        QVERIFY2(commands > 6, qPrintable(QString::number(commands)));
        qInfo("%d copies taken while %d commands ran", copies, int(commands));
    }

    // A desk holding the write lock for longer than a connection waits (a large import): the
    // backup waits for it and copies what it wrote.
    void backupWaitsForALongWrite() {
        SKIP_ON_SERVER();
        TestLibrary lib;
        lib.addReader(u"R0"_s);
        const ConnectionPtr desk = lib.connect();
        // Takes the lock at once instead of at the first write, so it is certainly held before the
        // backup starts.
        Execute(desk, u"BEGIN EXCLUSIVE"_s);
        // The 7 is only a mark to recognise the write by. It does not fit the loans, but backup
        // copies the library as it is.
        Execute(desk, u"UPDATE reader SET 借书数 = 7 WHERE 借书证号 = 'R0'"_s);
        // RunAdmin blocks this thread until the backup ends, so the commit has to come from
        // another. The connection is used by only one thread at a time: nothing here touches it
        // between the start of this thread and its join.
        std::thread commit([&] {
            std::this_thread::sleep_for(std::chrono::seconds(6));
            Execute(desk, u"COMMIT"_s);
        });
        QTemporaryDir target;
        const QString copy = target.filePath(u"copy.mdb"_s);
        const AdminRun backup = RunAdmin({u"backup"_s, lib.directory(), copy});
        // Joined before the first check, because a check that fails returns and would destroy a
        // thread still waiting to be joined.
        commit.join();
        QVERIFY2(backup.exitCode == 0, qPrintable(backup.err));
        // Finding 7 in the copy shows that the backup took the state after the commit and not the
        // one before it.
        QCOMPARE(Count(OpenLibraryConnection(copy), u"SELECT 借书数 FROM reader WHERE 借书证号 = 'R0'"_s), 7);
    }

  private:
    // Lends and returns as a desk does until `stop`, a little apart as a desk's commands are: commits
    // back to back, with no moment between them, would shut every reader out.
    static void RunDesk(const TestLibrary &lib, const std::atomic<bool> &stop, std::atomic<int> &commands) {
        // The connection is opened inside the thread that uses it, apart from those of the test
        // itself.
        const ConnectionPtr conn = lib.connect();
        const QDateTime now = QDateTime::currentDateTime();
        for (int n = 0; !stop; ++n) {
            // The book changes with each command and the card after every 20. Commands 0 to 19
            // lend B0 to B19 to R0; command 20 finds B0 lent and returns it, and so on to 39;
            // command 40 lends B0 again, now to R2.
            const QString book = u"B%1"_s.arg(n % 20), card = u"R%1"_s.arg((n / 20) % 20);
            Transaction transaction(conn);
            // The look-up stands inside the transaction together with the writes it leads to. The
            // loan, the reader's count and the book's status change in one commit, so a copy that
            // caught only some of them would be reported by check.
            if (Count(conn, u"SELECT count(*) FROM lendbook WHERE 图书编号 = ?"_s, Params() << book) == 0) {
                Execute(conn, u"INSERT INTO lendbook VALUES (?, ?, ?, ?)"_s,
                        {book, now, now.addDays(30), card});
                Execute(conn, u"UPDATE reader SET 借书数 = 借书数 + 1 WHERE 借书证号 = ?"_s, {card});
                Execute(conn, u"UPDATE book SET 状况 = '借出' WHERE 图书编号 = ?"_s, {book});
            } else {
                Recordset loan = OpenRecords(conn, u"select * from lendbook where 图书编号 = ?"_s, {book});
                // The count goes down for the reader named in the loan, not for card: at command
                // 20 card is already R1 while the loan is R0's. It is read before loan.Delete()
                // removes the record.
                Execute(conn, u"UPDATE reader SET 借书数 = 借书数 - 1 WHERE 借书证号 = ?"_s,
                        {loan.Field(u"借书者"_s)});
                Execute(conn, u"UPDATE book SET 状况 = '在馆' WHERE 图书编号 = ?"_s, {book});
                loan.Delete();
            }
            transaction.Commit();
            // Counted only after the commit, so the number is that of commands really stored.
            ++commands;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

// These tests open no window of their own, so the main function without a GUI is enough and they
// run on a machine without a display.
QTEST_GUILESS_MAIN(tst_admin)
#include "tst_admin.moc"
