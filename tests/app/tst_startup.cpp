// Start-up: the rules snapshot, and the failures that end the program before any login window.

#include "MessageRecorder.h"
#include "ShellFixture.h"
#include "TestLibrary.h"
#include "app/frmabout.h"
#include "circulation/frmborrow.h"
#include "circulation/frmreturn.h"
#include "core/OpenLibrary.h"
#include "core/Startup.h"
#include "db/Passwords.h"
#include "db/Schema.h"
#include "db/pg/ServerStore.h"
#include "queries/bookbrow.h"
#include "queries/frmlendbook.h"
#include "queries/frmreaderbrw.h"
#include "records/frmaddreader.h"
#include "records/frmbook.h"
#include "records/frmdel.h"
#include "settings/FrmEdit.h"
#include "settings/frmOperator.h"
#include "settings/sysconfig.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <memory>

#ifndef Q_OS_WIN
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// The login that reads the rules on the server; the main window takes input after it only.
void LogInOnServerAndCheck(frmmain *main) {
    // Checked before the login too, so that the enabled window afterwards is known to be the
    // login's doing.
    QVERIFY(!main->isEnabled());
    TypeLogin(u"administrator"_s, u"secret"_s);
    QVERIFY(main->isEnabled());
}

}  // namespace

// Follows the program from Shell::Start to its first usable window, or to the report that ends it.
// With a library file the rules are read during Start, so a bad rule throws there; on a server
// they are read by the first login that passes, so many tests branch on TestLibrary::OnServer().
// MessageRecorder turns the program's end into a ProgramEnded exception and keeps the messages,
// which lets a test go on and inspect both. Files and rows must be changed before Start, and the
// recorder must exist by then.
class tst_startup : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init() { ResetShell(); }
    void cleanup() { ResetShell(); }

    void readsTheFirstRuleRowThenWaitsForTheLogin() {
        TestLibrary lib;
        // A second row behind the default one: if it were read instead, the limits below would
        // come from 1, 2, 3 and 4, and not be 10, 5, 60 and 30.
        lib.exec(u"insert into rule values (1, 2, 3, 4)"_s);
        MessageRecorder rec;
        // Start-up must set the grade back: Pending further down then cannot be a value that was
        // simply left over.
        gdeclar.gUserGrade = UserGrade::Ordinary;

        frmmain *main = Shell::Start();
        QVERIFY(main);
        if (TestLibrary::OnServer()) {
            // Nothing is read before the operator's own login; the first one that passes reads it.
            QCOMPARE(gdeclar.gMaxBooks, (std::array<qint16, 2>{0, 0}));
            LogInOnServerAndCheck(main);
        }
        QCOMPARE(gdeclar.gMaxBooks, (std::array<qint16, 2>{10, 5}));
        QCOMPARE(gdeclar.gLoanDays, (std::array<qint16, 2>{60, 30}));
        // On the server the login has already passed here, so the checks of a waiting login window
        // hold for the library file only.
        if (TestLibrary::OnServer())
            return;
        QVERIFY(main->isVisible());
        QVERIFY(!main->isEnabled());
        QVERIFY(Shell::LoginWindow());
        QVERIFY(Shell::LoginWindow()->isVisible());
        QCOMPARE(gdeclar.gUserGrade, UserGrade::Pending);
        QCOMPARE(VisibleWindows(), (QStringList{u"FrmLogin"_s, u"frmmain"_s}));
        QVERIFY(rec.messages.isEmpty());
    }

    // As the program starts: the login window first, the main window with its menus and toolbar
    // behind it once the login window has painted, or at once when a login passes before that.
    void mainWindowFollowsTheLoginWindow_data() {
        QTest::addColumn<bool>("loginAtOnce");
        QTest::newRow("after the login window painted") << false;
        QTest::newRow("login passes first") << true;
    }
    void mainWindowFollowsTheLoginWindow() {
        QFETCH(bool, loginAtOnce);
        TestLibrary lib({10, 5, 60, 30}, {{u"administrator"_s, TestLibrary::Hashed(u"secret"_s), u"0"_s}});
        MessageRecorder rec;
        frmmain *main = Shell::Start(Shell::MainWindowShown::AfterLoginPainted);
        QVERIFY(main);
        // On the server the rules are read with the first login that passes.
        QCOMPARE(gdeclar.gMaxBooks,
                 TestLibrary::OnServer() ? (std::array<qint16, 2>{0, 0}) : (std::array<qint16, 2>{10, 5}));
        QCOMPARE(VisibleWindows(), (QStringList{u"FrmLogin"_s}));
        // The toolbar is not built yet at this point: tb stays null until the main window is about
        // to be shown.
        QVERIFY(!main->tb);
        if (loginAtOnce) {
            // The login passes while the main window is still hidden, so the pass itself has to
            // build and show it.
            TypeLogin(u"administrator"_s, u"secret"_s);
            QCOMPARE(gdeclar.gMaxBooks, (std::array<qint16, 2>{10, 5}));
            QCOMPARE(VisibleWindows(), (QStringList{u"frmmain"_s}));
            QVERIFY(main->isEnabled());
        } else {
            // Polling runs the event loop, which lets the login window paint and the main window
            // follow.
            QTRY_COMPARE(VisibleWindows(), (QStringList{u"FrmLogin"_s, u"frmmain"_s}));
            QVERIFY(!main->isEnabled());
            QVERIFY(Shell::LoginWindow()->isVisible());
        }
        // Both rows end alike: whichever event brought the window up, its menus and toolbar are
        // complete.
        QVERIFY(MenuItem(main, u"borrow"_s));
        QCOMPARE(main->tb->actions().size(), 8);
        QVERIFY(rec.messages.isEmpty());
    }

    void disabledMainWindowTakesNoShortcut() {
        TestLibrary lib;
        MessageRecorder rec;
        frmmain *main = Shell::Start();
        QVERIFY(main);
        // Qt matches shortcuts against the active window. Without this the keys could go
        // unanswered for that reason alone, and the test would prove nothing about the disabled
        // state.
        QApplication::setActiveWindow(main);
        QTest::keyClick(main, Qt::Key_B, Qt::ControlModifier);
        QTest::keyClick(main, Qt::Key_F1);
        QVERIFY(ChildWindows(main).isEmpty());
        QVERIFY(rec.messages.isEmpty());
    }

    void failureEndsTheProgramBeforeAnyLogin_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<Params>("params");
        QTest::addColumn<QString>("shown");

        // The rules are kept as signed sixteen-bit numbers, -32768 to 32767. 40000 lies well above
        // that range and -32769 in the next row just one below it, so both report an overflow.
        QTest::newRow("40000") << u"update rule set studentdays = ?"_s << Params{40000}
                               << u"运行时错误 '6':\r\n\r\n溢出"_s;
        QTest::newRow("-32769") << u"update rule set teacherbooks = ?"_s << Params{-32769}
                                << u"运行时错误 '6':\r\n\r\n溢出"_s;
        QTest::newRow("empty") << u"update rule set teacherdays = ?"_s << Params{Value::Null()}
                               << u"运行时错误 '94':\r\n\r\n无效使用 Null"_s;
        // An empty table has no first row to read. Only the report's heading is given here, since
        // the check compares just the beginning of the prompt.
        QTest::newRow("no row") << u"delete from rule"_s << Params{} << u"运行时错误 '3021':"_s;
        // No statement stands for removing the library file itself; the test body branches on
        // that.
        QTest::newRow("no file") << QString() << Params{} << u"运行时错误 '-2147467259':"_s;
    }
    void failureEndsTheProgramBeforeAnyLogin() {
        QFETCH(QString, change);
        QFETCH(Params, params);
        QFETCH(QString, shown);
        TestLibrary lib;
        if (change.isEmpty())
            QVERIFY(QFile::remove(lib.filePath()));
        else
            lib.exec(change, params);
        MessageRecorder rec;

        if (TestLibrary::OnServer() && !change.isEmpty()) {
            // On the server the rules are read right after the first login, with the same reports;
            // the main window never takes input.
            frmmain *main = Shell::Start();
            // With a server, Start must come through in silence although the bad rule is already
            // stored.
            QVERIFY(main && rec.messages.isEmpty());
            // The recorder ends the program with an exception, which must not pass through Qt's
            // own click (Qt is not exception-safe): the button's handler is run as a click runs it.
            FrmLogin *login = Shell::LoginWindow();
            QVERIFY(login);
            login->txtUserName->setText(u"administrator"_s);
            login->txtPassword->setText(u"secret"_s);
            QVERIFY_THROWS_EXCEPTION(ProgramEnded, login->cmdOK_Click());
            QVERIFY(!main->isEnabled());
        } else {
            // With the library file the exception comes out of Start itself, before a login window
            // exists.
            QVERIFY_THROWS_EXCEPTION(ProgramEnded, Shell::Start());
            QCOMPARE(Shell::LoginWindow(), nullptr);
        }
        // One end and one message: the failure is not reported again on its way up.
        QCOMPARE(rec.programEnds(), 1);
        QCOMPARE(rec.messages.size(), 1);
        QVERIFY2(rec.messages[0].prompt.startsWith(shown), qPrintable(Describe(rec.messages[0])));
        QCOMPARE(rec.messages[0].icon, MessageIcon::Stop);
        if (TestLibrary::OnServer())
            return;
        // Windows due for deletion are cleared first, so that only those really left over are
        // counted.
        FlushDeletes();
        QCOMPARE(VisibleWindows(), QStringList());
    }

    // A user outside the library's group (the directory 2770) is told that the file is there and
    // which group to join, never that it is missing.
    void fileOutOfReachIsNotReportedMissing_data() {
        QTest::addColumn<bool>("directoryShut");
        QTest::newRow("directory shut") << true;
        QTest::newRow("file shut") << false;
    }
    void fileOutOfReachIsNotReportedMissing() {
#ifdef Q_OS_WIN
        QSKIP("groups are Unix's");
#else
        QFETCH(bool, directoryShut);
        if (TestLibrary::OnServer())
            QSKIP("the library file's");
        // Changing the owner to root and becoming another user both need root's rights.
        if (geteuid() != 0)
            QSKIP("only root can start the program as another user");
        TestLibrary lib;
        // Another user needs the execute bit on every directory along the path. The walk starts at
        // the parent, because the library directory's own mode is set below, and stops short of
        // the root directory.
        for (QDir up(QFileInfo(lib.directory()).absolutePath()); !up.isRoot(); up.cdUp()) {
            if (!QFileInfo(up.path()).permissions().testFlag(QFileDevice::ExeOther))
                QSKIP("the test's directory lies where other users cannot enter");
        }
        const QByteArray directory = QFile::encodeName(lib.directory());
        const QByteArray file = QFile::encodeName(lib.filePath());
        // With root as owner and group, the user nobody falls under the permissions for others,
        // and the group named in the expected report is root.
        QVERIFY(::chown(directory.constData(), 0, 0) == 0 && ::chown(file.constData(), 0, 0) == 0);
        // 02770 gives others nothing, so they cannot even enter. 02775 lets them in, and then the
        // file's 0660 alone keeps them out.
        QVERIFY(::chmod(directory.constData(), directoryShut ? 02770 : 02775) == 0);
        QVERIFY(::chmod(file.constData(), 0660) == 0);

        // The program runs as nobody in a child process, which hands back the report's prompt.
        int channel[2];
        // The pipe is made before the fork so that both processes hold its ends.
        QVERIFY(::pipe(channel) == 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(channel[0]);
            // The order matters: groups and group id go while the process is still root, since
            // after setuid it may no longer change them. Exit code 99 marks a failure in this
            // step.
            if (::setgroups(0, nullptr) != 0 || ::setgid(1) != 0 || ::setuid(65534) != 0)
                ::_exit(99);
            QByteArray said;
            {
                // The recorder lives in its own block so that it is gone before _exit, which runs
                // no destructors and so leaves alone the Qt objects copied from the parent.
                MessageRecorder rec;
                try {
                    Shell::Start();
                } catch (const ProgramEnded &) {
                }
                for (const Message &m : rec.messages)
                    said += m.prompt.toUtf8() + '\n';
                // The count closes the text. Had Start returned without ending the program, it
                // would read 0 and the parent's comparison would fail.
                said += "ends " + QByteArray::number(rec.programEnds());
            }
            // A write that fails or falls short gives exit code 98, so a truncated report is not
            // taken for the whole one.
            const bool written = ::write(channel[1], said.constData(), size_t(said.size())) == said.size();
            ::_exit(written ? 0 : 98);
        }
        ::close(channel[1]);
        QByteArray said;
        char buffer[4096];
        // read returns 0 only when every write end is closed, which is why the parent closes its
        // own first. Reading comes before waitpid: a child blocked on a full pipe would never
        // exit, and the parent would wait for ever.
        for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, qsizetype(n));
        ::close(channel[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // Catches a crash as well as the codes 98 and 99, and prints whatever the child had said.
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, said.constData());
        // With the directory shut the report can name only the directory; with the file shut it
        // can say that the file is there.
        const QString cause = directoryShut
                                  ? u"这个用户没有进入图书馆的目录 %1 的权限。"_s.arg(lib.directory())
                                  : u"数据库文件 %1 在，但这个用户没有读写它的权限。"_s.arg(lib.filePath());
        const QString library = directoryShut ? lib.directory() : lib.filePath();
        // The whole text is compared, not just its start. arg() binds to the joined literals after
        // cause only, so a percent sign in the path already set into cause is not replaced again.
        QCOMPARE(
            QString::fromUtf8(said),
            u"运行时错误 '-2147467259':\r\n\r\n"_s + cause +
                u"图书馆 %1 属于 root 组，用户 nobody 不在这个组里，不能打开它。"
                u"请电脑的管理员运行：sudo adduser nobody root ，然后 nobody 注销并重新登录。\nends 1"_s.arg(
                    library));
#endif
    }

    // A library.ini the program refuses (one holding a password above all) ends the program as a
    // missing file does, never showing the password.
    void serverStoreFailureEndsTheProgramBeforeAnyLogin_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("shown");
        // The message names the offending key, store/password, and not its value.
        QTest::newRow("password in library.ini")
            << QByteArray("[store]\nengine=postgresql\nservice=nowhere\npassword=hunter2\n")
            << u"运行时错误 '-2147467259':\r\n\r\n设置文件 %1 不能使用：其中写有密码（store/password）。"_s;
        QTest::newRow("library.ini that is no settings file")
            << QByteArray("not a settings file\n")
            << u"运行时错误 '-2147467259':\r\n\r\n设置文件 %1 不能使用：第 1 行不是设置（[节] 或 键=值）。"_s;
    }
    void serverStoreFailureEndsTheProgramBeforeAnyLogin() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, shown);
        if (!ServerStoreAvailable() && ini.contains("nowhere\n") && !ini.contains("password"))
            QSKIP("built without the server store");
        TestLibrary lib;
        const QDir dir(lib.directory());
        QFile settings(dir.filePath(u"library.ini"_s));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(ini);
        // Closing writes the buffered text out, so that Start finds the complete file.
        settings.close();
        // A socket directory where no server listens.
        QFile services(dir.filePath(u"pg_service.conf"_s));
        QVERIFY(services.open(QIODevice::WriteOnly));
        services.write("[nowhere]\nhost=" + dir.filePath(u"no-server"_s).toUtf8() + "\ndbname=library\n");
        services.close();
        MessageRecorder rec;

        QVERIFY_THROWS_EXCEPTION(ProgramEnded, Shell::Start());
        QCOMPARE(rec.programEnds(), 1);
        QCOMPARE(rec.messages.size(), 1);
        const QString prompt = rec.messages[0].prompt;
        QVERIFY2(prompt.startsWith(shown.arg(QDir::toNativeSeparators(settings.fileName()))),
                 qPrintable(Describe(rec.messages[0])));
        // The comparison above looks only at the beginning of the prompt, so the rest is searched
        // separately for the password.
        QVERIFY(!prompt.contains(u"hunter2"_s));
        QCOMPARE(rec.messages[0].icon, MessageIcon::Stop);
        QCOMPARE(Shell::LoginWindow(), nullptr);
    }

    // On the server nothing is read before the operator's own login: a server that cannot be
    // reached shows at the login, which names the service and keeps its window open.
    void unreachableServerShowsAtTheLogin() {
        if (!ServerStoreAvailable())
            QSKIP("built without the server store");
        TestLibrary lib;
        const QDir dir(lib.directory());
        QFile settings(dir.filePath(u"library.ini"_s));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        // These settings are valid, unlike those of the test before, so start-up accepts them and
        // the failure waits for the first connection.
        settings.write("[store]\nengine=postgresql\nservice=nowhere\n");
        settings.close();
        QFile services(dir.filePath(u"pg_service.conf"_s));
        QVERIFY(services.open(QIODevice::WriteOnly));
        // libpq takes a host that begins with a slash as a directory of Unix sockets. This one is
        // never created, so the attempt fails without any network.
        services.write("[nowhere]\nhost=" + dir.filePath(u"no-server"_s).toUtf8() + "\ndbname=library\n");
        services.close();
        MessageRecorder rec;
        frmmain *main = Shell::Start();
        QVERIFY(main && !main->isEnabled());
        QVERIFY(rec.messages.isEmpty());
        TypeLogin(u"administrator"_s, u"secret"_s);
        QCOMPARE(rec.messages.size(), 1);
        QVERIFY2(
            rec.messages[0].prompt.startsWith(u"无法连接到数据库服务器（服务 nowhere）：服务器没有运行"_s),
            qPrintable(Describe(rec.messages[0])));
        // No Stop icon, as the program goes on: the operator can try again in the same window.
        QCOMPARE(rec.messages[0].icon, MessageIcon::None);
        QVERIFY(Shell::LoginWindow() && Shell::LoginWindow()->isVisible());
        QVERIFY(!main->isEnabled());
    }

    // Building a window reads nothing and shows nothing; its load, run by the code that shows it,
    // does the reading.
    void windowsAreBuiltWithoutTouchingTheLibrary() {
        // An empty directory serves as the library's: an attempt to read would fail and show up in
        // the recorder or as an end, and a file created by mistake would be found by the isEmpty
        // check.
        QTemporaryDir nowhere;
        SetLibraryDirectoryForTesting(nowhere.path());
        MessageRecorder rec;
        const QList<std::function<QWidget *()>> builders{
            [] { return new frmmain; },      [] { return new FrmLogin; },     [] { return new frmborrow; },
            [] { return new frmreturn; },    [] { return new frmaddreader; }, [] { return new frmbook; },
            [] { return new frmdel; },       [] { return new frmlendbook; },  [] { return new bookbrow; },
            [] { return new frmreaderbrw; }, [] { return new sysconfig; },    [] { return new frmabout; },
            [] { return new FrmEdit; },      [] { return new frmOperator; }};
        // Each window is built and deleted before the next, without ever being shown or loaded.
        for (const auto &build : builders)
            delete build();
        QCOMPARE(rec.messages.size(), 0);
        QCOMPARE(rec.programEnds(), 0);
        QVERIFY(!gdeclar.gConn);
        QVERIFY(QDir(nowhere.path()).isEmpty());

        // The loads that read the library end the program when it cannot be read.
        const auto loadEnds = [&](auto window) {
            // The recorder's count runs on over the three calls, so each is compared with its own
            // starting value: 0 to 1, 1 to 2, 2 to 3.
            const int before = rec.programEnds();
            QVERIFY_THROWS_EXCEPTION(ProgramEnded, window->Form_Load());
            QCOMPARE(rec.programEnds(), before + 1);
        };
        // The pointer is handed over to the lambda, which keeps the window alive through Form_Load
        // and then destroys it.
        loadEnds(std::make_unique<frmmain>());
        loadEnds(std::make_unique<frmlendbook>());
        loadEnds(std::make_unique<sysconfig>());
        // The override is lifted while the temporary directory still exists; it is deleted when
        // this function returns.
        SetLibraryDirectoryForTesting(QString());
    }

    void sixteenBitConversion_data() {
        QTest::addColumn<Value>("value");
        QTest::addColumn<int>("expected");  // the number, or minus the error number
        QTest::newRow("largest") << Value(32767) << 32767;
        QTest::newRow("smallest") << Value(-32768) << -32768;
        // One past the largest value must be an error and not wrap round to -32768, which the row
        // above accepts as a real result.
        QTest::newRow("above") << Value(32768) << -ConversionErrors::Overflow;
        QTest::newRow("text") << Value(u" 12 "_s) << 12;
        QTest::newRow("large text") << Value(u"99999"_s) << -ConversionErrors::Overflow;
        QTest::newRow("not a number") << Value(u"十"_s) << -ConversionErrors::TypeMismatch;
        QTest::newRow("empty text") << Value(u""_s) << -ConversionErrors::InvalidNull;
        QTest::newRow("null") << Value::Null() << -ConversionErrors::InvalidNull;
    }
    void sixteenBitConversion() {
        QFETCH(Value, value);
        QFETCH(int, expected);
        try {
            // Reached only when the conversion succeeds. A row that expects an error fails here if
            // a number comes back instead.
            QCOMPARE(int(ToInteger16(value)), expected);
        } catch (const DbError &e) {
            // The sign is turned to match the column: overflow, number 6 in the start-up reports,
            // is expected as -6. An error in a row that expects a number fails here too, as with
            // 12 for the padded text.
            QCOMPARE(-e.number(), expected);
            QVERIFY(!e.description().isEmpty());
        }
    }
};

QTEST_MAIN(tst_startup)
#include "tst_startup.moc"
