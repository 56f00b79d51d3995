// The login window: refusals, trimming and letter case, grades, failures and its closing.

#include "MessageRecorder.h"
#include "ShellFixture.h"
#include "TestLibrary.h"
#include "db/Passwords.h"
#include "db/pg/ServerStore.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {
using Account = TestLibrary::Account;

// Name, password and class of each account. The passing rows below show how they are read: class 0
// gives the administrator's grade, while 1 and admin give the ordinary one.
QList<Account> Accounts() {
    return {{u"administrator"_s, TestLibrary::Hashed(u"secret"_s), u"0"_s},
            {u"Staff"_s, u" Lend1 "_s, u"1"_s},  // written by other means: a plain-text password
            {u"blank"_s, TestLibrary::Hashed(u"pw"_s), u""_s},
            {u"other"_s, TestLibrary::Hashed(u"pw"_s), u"admin"_s}};
}
}  // namespace

// Drives the login window against a temporary library and reads the outcome from gdeclar, the
// recorded messages and the visible windows. Each test sets up the library and the recorder before
// Shell::Start, since start-up already looks for the store and may report. Where a file and a
// server behave differently, TestLibrary::OnServer() picks the expected result, so the same tests
// serve both stores.
class tst_login : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init() { ResetShell(); }
    void cleanup() { ResetShell(); }

    void refusalsKeepTheWindowAndTheState_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("shown");

        // These strings have the form Describe gives a message: prompt, icon, buttons and title,
        // parted by bars. Incomplete input carries icon 64, a refused account icon 16.
        const QString noName = u"[请输入用户名和密码|icon 64|buttons 0|系统提示]"_s;
        const QString unknown = u"[没有该用户，请重新输入|icon 16|buttons 0|提示]"_s;
        const QString wrong = u"[密码错误，请重新输入|icon 16|buttons 0|提示]"_s;
        QTest::newRow("empty name") << u""_s << u"secret"_s << noName;
        QTest::newRow("blanks only") << u"   "_s << u"secret"_s << noName;
        // The server does not tell an unknown name from a wrong password, nor does the login there.
        QTest::newRow("unknown") << u"nobody"_s << u"secret"_s << (TestLibrary::OnServer() ? wrong : unknown);
        QTest::newRow("wrong password") << u"administrator"_s << u"Secret"_s << wrong;
        // The name staff does find the account Staff, as the passing rows show, so this row is
        // refused for the password alone: lend1 is not Lend1.
        QTest::newRow("plain text, other case") << u"staff"_s << u"lend1"_s << wrong;
        QTest::newRow("empty password") << u"staff"_s << u""_s << wrong;
    }
    void refusalsKeepTheWindowAndTheState() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, shown);
        // The first argument is the row of lending rules, the second the accounts that replace the
        // default ones.
        TestLibrary lib({10, 5, 60, 30}, Accounts());
        MessageRecorder rec;
        frmmain *main = Shell::Start();
        QVERIFY(main);
        // A marker value: the check after the refusal can then tell a name left alone from one
        // that was cleared or overwritten.
        gdeclar.gUserName = u"earlier"_s;
        const auto before = gdeclar.gConn;  // none before the first attempt
        // A refused attempt goes first, so that the row's own attempt has an earlier connection to
        // replace in the file store.
        TypeLogin(u"administrator"_s, u"x"_s);
        const auto firstAttempt = gdeclar.gConn;
        // On the server a connection is the operator's own: a refused login has none.
        QVERIFY(TestLibrary::OnServer() ? !firstAttempt : firstAttempt && firstAttempt != before);
        // Drops the first attempt's message, so the single message counted below belongs to the
        // row.
        rec.clear();

        TypeLogin(name, password);
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(Describe(rec.messages[0]), shown);
        // Every click replaces the shared connection, also when the attempt is refused.
        if (TestLibrary::OnServer())
            QCOMPARE(gdeclar.gConn, nullptr);
        else
            QVERIFY(gdeclar.gConn && gdeclar.gConn != firstAttempt);
        QCOMPARE(gdeclar.gUserName, u"earlier"_s);
        QCOMPARE(gdeclar.gUserGrade, UserGrade::Pending);
        FrmLogin *login = Shell::LoginWindow();
        QVERIFY(login && login->isVisible());
        // The fields keep exactly what was typed: the name of three blanks is still three blanks,
        // though it was judged as no name.
        QCOMPARE(login->txtUserName->text(), name);
        QCOMPARE(login->txtPassword->text(), password);
        QVERIFY(!main->isEnabled());
    }

    void passingLoginSetsAccountAndGrade_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("user");
        QTest::addColumn<UserGrade>("grade");
        QTest::newRow("administrator")
            << u"administrator"_s << u"secret"_s << u"administrator"_s << UserGrade::Administrator;
        // Blanks around both entries are dropped and the name's case is ignored, but gUserName
        // takes the stored spelling, administrator.
        QTest::newRow("blanks and case")
            << u"  ADMINISTRATOR "_s << u" secret  "_s << u"administrator"_s << UserGrade::Administrator;
        // The stored password has a blank on either side and still matches Lend1. The user becomes
        // Staff, as stored, and not staff, as typed.
        QTest::newRow("plain text password") << u"staff"_s << u"Lend1"_s << u"Staff"_s << UserGrade::Ordinary;
        QTest::newRow("empty class") << u"blank"_s << u"pw"_s << u"blank"_s << UserGrade::Ordinary;
        // The class is compared with a code and not read as a word: admin gives no administrator's
        // rights.
        QTest::newRow("other class") << u"other"_s << u"pw"_s << u"other"_s << UserGrade::Ordinary;
    }
    void passingLoginSetsAccountAndGrade() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, user);
        QFETCH(UserGrade, grade);
        TestLibrary lib({10, 5, 60, 30}, Accounts());
        MessageRecorder rec;
        frmmain *main = Shell::Start();
        QVERIFY(main);

        TypeLogin(name, password);
        QCOMPARE(rec.messages.size(), 0);
        QCOMPARE(gdeclar.gUserName, user);
        QCOMPARE(gdeclar.gUserGrade, grade);
        QVERIFY(main->isEnabled());
        QCOMPARE(Shell::LoginWindow(), nullptr);
        QCOMPARE(VisibleWindows(), QStringList{u"frmmain"_s});
        QVERIFY(gdeclar.gConn);
    }

    void enterPressesOkAndPasswordIsMasked() {
        TestLibrary lib;
        MessageRecorder rec;
        frmmain *main = Shell::Start();
        QVERIFY(main);
        FrmLogin *login = Shell::LoginWindow();
        // Real key events go to the fields instead of TypeLogin, so the test also covers the way
        // from the Return key to the OK button.
        QTest::keyClicks(login->txtUserName, u"administrator"_s);
        QTest::keyClicks(login->txtPassword, u"secret"_s);
        // displayText() gives what the field shows, six marks for the six letters; text() would
        // give the password itself.
        QCOMPARE(login->txtPassword->displayText(), u"******"_s);
        QTest::keyClick(login->txtPassword, Qt::Key_Return);
        FlushDeletes();
        QCOMPARE(gdeclar.gUserGrade, UserGrade::Administrator);
        QVERIFY(main->isEnabled());
        QCOMPARE(Shell::LoginWindow(), nullptr);
    }

    void windowIsFixedAndOnTop() {
        TestLibrary lib;
        MessageRecorder rec;
        QVERIFY(Shell::Start());
        FrmLogin *login = Shell::LoginWindow();
        QVERIFY(login->isWindow());
        // Qt disables a widget's children along with it, so a login window parented to the
        // disabled main window could lose its input too.
        QCOMPARE(login->parentWidget(), nullptr);
        QCOMPARE(login->windowTitle(), u" 登录系统"_s);
        const Qt::WindowFlags flags = login->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        // Equal minimum and maximum sizes leave the user nothing to resize.
        QCOMPARE(login->minimumSize(), login->maximumSize());
    }

    void failureShowsTheBareDescription() {
#ifdef Q_OS_WIN
        QSKIP("Windows does not let a file be deleted while a program holds it open");
#endif
        // On Unix a file removed while open leaves its directory at once, yet the open handle goes
        // on working. Only the next attempt to open it by path fails, which is the case wanted
        // here.
        TestLibrary lib;
        MessageRecorder rec;
        frmmain *main = Shell::Start();
        QVERIFY(main);
        // The wrong password leaves an open connection in the file store, so the check for a null
        // gConn further down proves that the failed attempt let it go.
        TypeLogin(u"administrator"_s, u"wrong"_s);
        QVERIFY(TestLibrary::OnServer() || gdeclar.gConn);
        rec.clear();
        // The store was found at start-up: the file goes, or the server's database stops being a
        // library.
        if (TestLibrary::OnServer())
            RunServerScript(lib.connect(), u"DELETE FROM library_meta"_s);
        else
            QVERIFY(QFile::remove(lib.filePath()));

        TypeLogin(u"administrator"_s, u"secret"_s);
        QCOMPARE(rec.messages.size(), 1);
        QVERIFY2(rec.messages[0].prompt.contains(TestLibrary::OnServer() ? u"不是图书管理系统的数据库"_s
                                                                         : u"libary.mdb"_s),
                 qPrintable(rec.messages[0].prompt));
        // A failure to open the store carries no icon and the program's title, unlike the refusals
        // above with their own icons and titles.
        QCOMPARE(rec.messages[0].icon, MessageIcon::None);
        QCOMPARE(rec.messages[0].buttons, MessageButtons::Ok);
        QCOMPARE(rec.messages[0].title, ProgramTitle);
        QCOMPARE(gdeclar.gConn, nullptr);  // the previous one was let go all the same
        QCOMPARE(gdeclar.gUserGrade, UserGrade::Pending);
        QVERIFY(Shell::LoginWindow());
        QVERIFY(!main->isEnabled());
    }

    void closingAtStartUpEndsTheProgram_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel button") << u"cancel"_s;
        QTest::newRow("Esc") << u"escape"_s;
        QTest::newRow("close box") << u"close"_s;
    }
    void closingAtStartUpEndsTheProgram() {
        QFETCH(QString, how);
        TestLibrary lib;
        MessageRecorder rec;
        // QPointer turns null when the window is destroyed, so it can be tested after the
        // program's end, when a plain pointer would dangle.
        QPointer<frmmain> main = Shell::Start();
        QVERIFY(main);
        FrmLogin *login = Shell::LoginWindow();
        login->txtUserName->setText(u"administrator"_s);
        // The closing action is handed over as the only step, hence the one step expected below;
        // exactly one of its three branches runs per row.
        const Ending ending = RunUntilProgramEnds({[&] {
            if (how == u"cancel"_s)
                login->cmdCancel->click();
            else if (how == u"escape"_s)
                QTest::keyClick(login->txtUserName, Qt::Key_Escape);
            else
                login->close();
        }});
        QVERIFY(ending.ended);
        QCOMPARE(ending.stepsRun, 1);
        QCOMPARE(ending.visibleAtEnd, QStringList());
        QVERIFY(main.isNull());
        QCOMPARE(Shell::LoginWindow(), nullptr);
        // Leaving at the login is an ordinary end: no question and no error is shown.
        QVERIFY(rec.messages.isEmpty());
    }
};

QTEST_MAIN(tst_login)
#include "tst_login.moc"
