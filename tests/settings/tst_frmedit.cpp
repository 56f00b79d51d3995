// The password change window against a real library file.

#include "Drawn.h"
#include "MessageRecorder.h"
#include "TestLibrary.h"
#include "core/ShellCommands.h"
#include "core/gdeclar.h"
#include "db/OperatorCredentials.h"
#include "db/Passwords.h"
#include "settings/FrmEdit.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Returns the column exactly as stored, be it a hash or plain text. Tests compare it before and
// after an action to show that an account was left untouched.
QString StoredPassword(const TestLibrary &lib, const QString &user) {
    return lib.scalar(u"select \"Password\" from admin where \"UserID\" = ?"_s, {user}).toText();
}

// Two accounts: a hashed one and one written by other means in plain text.
TestLibrary MakeLibrary() {
    // The accounts carry different classes, "1" for teacher and "0" for administrator. Only
    // teacher's password goes through Hashed; the other is stored as the readable text "secret",
    // so an unwanted rewrite of that row would show up in a plain comparison.
    return TestLibrary({10, 5, 60, 30}, {{u"teacher"_s, TestLibrary::Hashed(u"old"_s), u"1"_s},
                                         {u"administrator"_s, u"secret"_s, u"0"_s}});
}

// The account of the last login that passed. On the server that is a real login: the window's
// connection logs in as it.
void LogInAs(const QString &user, const QString &password) {
    // With a library file, naming the account is enough and the password is not looked at. On the
    // server the password has to be the account's present one, or the comparison below fails.
    if (!TestLibrary::OnServer()) {
        gdeclar.gUserName = user;
        return;
    }
    // The login gets a recorder of its own, local to this function and gone before the caller goes
    // on.
    MessageRecorder quiet;
    // On failure this marks the test as failed but returns only from the helper; the calling test
    // runs on.
    QCOMPARE(AttemptLogin(user, password), LoginOutcome::Passed);
}

// Whether the account logs in with the entry: its stored hash says on the file, the server on the
// server.
bool LogsIn(const TestLibrary &lib, const QString &user, const QString &entry) {
    // The file branch checks the entry against the stored text without touching the current
    // operator.
    if (!TestLibrary::OnServer())
        return VerifyPassword(entry, StoredPassword(lib, user));
    return TestLibrary::LogsIn(user, entry);
}

}  // namespace

class tst_frmedit : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init() { gdeclar = AppState{}; }
    void cleanup() {
        gdeclar = AppState{};
        // The credentials are cleared separately from the state, so that a login made by one data
        // row is not carried into the next.
        SetCurrentOperatorCredentials(nullptr);
    }

    // The two entries are compared as typed, without trimming: "abc" and "abc " are refused here,
    // although the password that is finally stored does lose its outer blanks.
    void fieldsThatDifferAreRefused_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("trailing blank") << u"abc"_s << u"abc "_s;
        QTest::newRow("letter case") << u"abc"_s << u"ABC"_s;
        QTest::newRow("second empty") << u"abc"_s << QString();
    }
    void fieldsThatDifferAreRefused() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        const TestLibrary lib = MakeLibrary();
        const QString before = StoredPassword(lib, u"teacher"_s);
        MessageRecorder rec;
        LogInAs(u"teacher"_s, u"old"_s);
        // Created on the heap because the window deletes itself once it closes. In this test it
        // must stay open, so the test deletes it at the end.
        auto *w = new FrmEdit;
        w->Form_Load();
        QPointer<FrmEdit> alive = w;
        w->show();
        w->Text1->setText(first);
        w->Text2->setText(second);
        w->Command1->click();
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(Describe(rec.messages[0]), Describe({u"两次密码不一致，请重新输入"_s, MessageIcon::Stop,
                                                      MessageButtons::Ok, ProgramTitle}));
        QCOMPARE(StoredPassword(lib, u"teacher"_s), before);
        // Carries out any deletion that was posted but is still waiting. Without this the window
        // could look alive just because its deleteLater() had not been processed yet.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alive && w->isVisible());
        // The refusal leaves both entries in place, unlike the accounts window, which empties its
        // pair on a mismatch.
        QCOMPARE(w->Text1->text(), first);
        QCOMPARE(w->Text2->text(), second);
        delete w;
    }

    // Each row pairs what is typed here with what is entered at a later login. Outer blanks are
    // dropped on both sides while the inner one counts: "  new pw  " logs in as "new pw", and "new
    // pw" accepts the entry "  new pw ".
    void storesTheHashOfTheTrimmedPasswordAndCloses_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("loginEntry");
        QTest::newRow("blanks around") << u"  new pw  "_s << u"new pw"_s;
        QTest::newRow("typed plainly, entered with blanks") << u"new pw"_s << u"  new pw "_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void storesTheHashOfTheTrimmedPasswordAndCloses() {
        QFETCH(QString, typed);
        QFETCH(QString, loginEntry);
        const TestLibrary lib = MakeLibrary();
        MessageRecorder rec;
        LogInAs(u"teacher"_s, u"old"_s);
        auto *w = new FrmEdit;
        w->Form_Load();
        QPointer<FrmEdit> alive = w;
        w->show();
        QCOMPARE(w->Label3->text(), u"teacher"_s);
        w->Text1->setText(typed);
        w->Text2->setText(typed);
        w->Command1->click();
        QCOMPARE(rec.messages.size(), 1);
        // Of the three rows only "empty" gets in here, and only on the server; with a library file
        // an empty password is stored like any other.
        if (TestLibrary::OnServer() && typed.trimmed().isEmpty()) {
            // The server takes no empty password: a refusal naming the rule, and the old one stays.
            QCOMPARE(Describe(rec.messages[0]),
                     Describe({u"数据库服务器不接受空密码：请输入一个密码，它不能为空，也不能只有空格。"_s,
                               MessageIcon::Exclamation, MessageButtons::Ok, u"系统提示"_s}));
            QVERIFY(LogsIn(lib, u"teacher"_s, u"old"_s));
            return;
        }
        QCOMPARE(Describe(rec.messages[0]),
                 Describe({u"修改成功!"_s, MessageIcon::None, MessageButtons::Ok, u"提示"_s}));
        // After the success message the window closes by itself, and its deletion may need a turn
        // of the event loop.
        QTRY_VERIFY(alive.isNull());

        // The form of the stored text is checked only for the file; on the server a login attempt
        // is the test of the new password.
        if (!TestLibrary::OnServer())
            QVERIFY(StoredPassword(lib, u"teacher"_s).startsWith(u"$argon2id$"_s));
        QVERIFY(LogsIn(lib, u"teacher"_s, loginEntry));
        // The two negative checks rule out a verification that accepts anything. The second also
        // covers the empty row, where the wrong entry becomes "x".
        QVERIFY(!LogsIn(lib, u"teacher"_s, u"old"_s));
        QVERIFY(!LogsIn(lib, u"teacher"_s, u"x"_s + loginEntry));
        QCOMPARE(StoredPassword(lib, u"administrator"_s), u"secret"_s);
    }

    void rewritesTheAccountNowLoggedIn() {
        const TestLibrary lib = MakeLibrary();
        MessageRecorder rec;
        LogInAs(u"administrator"_s, u"secret"_s);
        auto *w = new FrmEdit;
        w->Form_Load();
        QPointer<FrmEdit> alive = w;
        // The label was filled by Form_Load, so it goes on showing administrator after the login
        // below changes the account.
        w->show();
        // A re-login by another account while the window stays open.
        LogInAs(u"teacher"_s, u"old"_s);
        QCOMPARE(w->Label3->text(), u"administrator"_s);
        w->Text1->setText(u"fresh"_s);
        w->Text2->setText(u"fresh"_s);
        w->Command1->click();
        // The password goes to the account logged in at the moment of the click, not to the one
        // named in the label.
        QVERIFY(LogsIn(lib, u"teacher"_s, u"fresh"_s));
        // With a library file this entry is checked against plain text, so VerifyPassword has to
        // accept accounts that were never hashed. The next line shows that the row was not
        // converted along the way.
        QVERIFY(LogsIn(lib, u"administrator"_s, u"secret"_s));
        QCOMPARE(StoredPassword(lib, u"administrator"_s), u"secret"_s);
        QTRY_VERIFY(alive.isNull());
    }

    void aDeletedAccountIsReportedAsAFailure() {
        const TestLibrary lib = MakeLibrary();
        MessageRecorder rec;
        LogInAs(u"teacher"_s, u"old"_s);
        auto *w = new FrmEdit;
        w->Form_Load();
        QPointer<FrmEdit> alive = w;
        w->show();
        // The row is removed behind the window's back, so the save finds no account to change.
        // That must be reported as an error and not as a success.
        lib.exec(u"delete from admin where \"UserID\" = 'teacher'"_s);
        w->Text1->setText(u"pw"_s);
        w->Text2->setText(u"pw"_s);
        w->Command1->click();
        QCOMPARE(rec.messages.size(), 1);
        // Only the opening of the report is compared, since the details of the error follow it.
        QVERIFY(rec.messages[0].prompt.startsWith(u"我们很抱歉的提示您系统发生了如下错误: "_s));
        QCOMPARE(rec.messages[0].icon, MessageIcon::Stop);
        QCOMPARE(rec.messages[0].title, ProgramTitle);
        QCOMPARE(lib.count(u"admin"_s), 1);
        QCOMPARE(StoredPassword(lib, u"administrator"_s), u"secret"_s);
        // Flushes pending deletions first, so the next check really shows that the window stayed
        // open after the failure.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(alive && w->isVisible());
        QCOMPARE(w->Text1->text(), u"pw"_s);
        delete w;
    }

    void passwordFieldsShowAsterisksWhateverTheStyle_data() { AddStyleRows(); }
    void passwordFieldsShowAsterisksWhateverTheStyle() {
        QFETCH(QString, style);
        const StyleInUse inUse(style);
        // This window is never closed during the test, so it can live on the stack. The style
        // object is declared earlier and therefore outlives it.
        FrmEdit w;
        w.Form_Load();
        w.show();
        // Real key events are sent, one per character. The blank counts too: "pa ss" must show
        // five asterisks, while text() still returns what was typed.
        QTest::keyClicks(w.Text1, u"pa ss"_s);
        QTest::keyClicks(w.Text2, u"x1"_s);
        QCOMPARE(w.Text1->displayText(), u"*****"_s);
        QCOMPARE(w.Text2->displayText(), u"**"_s);
        QCOMPARE(w.Text1->text(), u"pa ss"_s);
    }

    void cancelClosesWithoutStoring() {
        const TestLibrary lib = MakeLibrary();
        const QString before = StoredPassword(lib, u"teacher"_s);
        MessageRecorder rec;
        LogInAs(u"teacher"_s, u"old"_s);
        auto *w = new FrmEdit;
        w->Form_Load();
        QPointer<FrmEdit> alive = w;
        w->show();
        // The entries match and would be accepted by the save button, so it is the cancel button
        // alone that keeps them from being stored.
        w->Text1->setText(u"pw"_s);
        w->Text2->setText(u"pw"_s);
        w->Command2->click();
        QTRY_VERIFY(alive.isNull());
        QVERIFY(rec.messages.isEmpty());
        QCOMPARE(StoredPassword(lib, u"teacher"_s), before);
    }
};

QTEST_MAIN(tst_frmedit)
#include "tst_frmedit.moc"
