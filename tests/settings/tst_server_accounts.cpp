// On the server store the server holds each operator's authority: the program's own commands, run
// as the role of the operator who logged in, do what the grade allows and are refused the rest,
// whatever the account's row says.

#include "MessageRecorder.h"
#include "TestLibrary.h"
#include "circulation/Lending.h"
#include "core/ServerAccounts.h"
#include "core/ShellCommands.h"
#include "core/Startup.h"
#include "core/gdeclar.h"
#include "db/OperatorCredentials.h"
#include "db/pg/ServerStore.h"
#include "records/BookCommands.h"
#include "records/DeleteCommands.h"
#include "records/ReaderCommands.h"
#include "settings/SettingsCommands.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Only the opening of a failure notice is matched, because the text after it differs from one
// failure to the next.
const QString kFailure = u"我们很抱歉的提示您系统发生了如下错误"_s;

// The rule values run teacher books, student books, teacher days, student days. Each operator is a
// name, a password and a grade, where "0" logs in as Administrator and "1" as Ordinary.
TestLibrary MakeLibrary() {
    return TestLibrary({10, 5, 60, 30},
                       {{u"administrator"_s, u"secret"_s, u"0"_s}, {u"staff"_s, u"pw"_s, u"1"_s}});
}

void LogIn(const QString &name, const QString &password) {
    // Takes the login's own messages and is gone when the helper returns, so a recorder the test
    // makes afterwards starts empty.
    MessageRecorder quiet;
    // A failed QCOMPARE returns from this helper only; the failure is recorded, but the calling
    // test goes on.
    QCOMPARE(AttemptLogin(name, password), LoginOutcome::Passed);
}

QStringList Prompts(const MessageRecorder &rec) {
    QStringList prompts;
    for (const Message &m : rec.messages)
        prompts << m.prompt;
    return prompts;
}

}  // namespace

class tst_server_accounts : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() {
        // A skip in initTestCase skips every test of the class, so against a library file nothing
        // here runs.
        if (!TestLibrary::OnServer())
            QSKIP("the server store's own authority (scripts/test runs it on a server)");
    }
    void cleanup() {
        // The login lives in process-wide state. Cleanup runs after a failed test too, so no test
        // starts as the operator of the one before.
        gdeclar = AppState{};
        SetCurrentOperatorCredentials(nullptr);
    }

    // The desk and the server's functions make each role name alike, and two different pairs of a
    // database and an account (or a group) never make the same one.
    void roleNamesAreTheServersAndNeverMeet_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("account");
        QTest::newRow("plain") << u"library"_s << u"Staff"_s;
        QTest::newRow("quote") << u"o'library"_s << u"o'neil"_s;
        QTest::newRow("blank") << u"sp ace"_s << u"li si"_s;
        QTest::newRow("hash") << u"h#sh"_s << u"#1"_s;
        QTest::newRow("comma") << u"c,d"_s << u"a,b"_s;
        QTest::newRow("colon in the account") << u"a"_s << u"b:staff"_s;
        QTest::newRow("colon in the database") << u"a:b"_s << u"staff"_s;
        QTest::newRow("slash") << u"a/operators"_s << u"x/y"_s;
        QTest::newRow("the escape itself") << u"a%3Ab"_s << u"%25"_s;
        QTest::newRow("Chinese") << u"图书馆"_s << u"张三"_s;
        QTest::newRow("over 63 bytes") << QString(30, QChar(0x56FE)) << u"张三"_s;
        QTest::newRow("account over 63 bytes") << u"library"_s << QString(40, u'x') + u":"_s;
    }
    void roleNamesAreTheServersAndNeverMeet() {
        QFETCH(QString, database);
        QFETCH(QString, account);
        const TestLibrary lib = MakeLibrary();
        const QString clipped = lib.scalar(u"select ?::name::text"_s, {database}).toText();
        QCOMPARE(ServerAccounts::ServerIdentifier(database), clipped);
        QCOMPARE(ServerAccounts::OperatorRole(database, account),
                 lib.scalar(u"select library_role(?, ':', lower(? collate \"C\"))"_s, {clipped, account})
                     .toText());
        QCOMPARE(ServerAccounts::OperatorsGroup(database),
                 lib.scalar(u"select library_role(?, '/', 'operators')"_s, {clipped}).toText());
        QCOMPARE(ServerAccounts::AdministratorsGroup(database),
                 lib.scalar(u"select library_role(?, '/', 'administrators')"_s, {clipped}).toText());
        QVERIFY(ServerAccounts::OperatorRole(database, account).toUtf8().size() <= 63);
    }
    void roleNamesOfDifferentPairsDiffer() {
        QCOMPARE(ServerAccounts::OperatorRole(u"a"_s, u"b:staff"_s), u"a:b%3Astaff"_s);
        QCOMPARE(ServerAccounts::OperatorRole(u"a:b"_s, u"staff"_s), u"a%3Ab:staff"_s);
        QCOMPARE(ServerAccounts::OperatorsGroup(u"a/b"_s), u"a%2Fb/operators"_s);
        QVERIFY(ServerAccounts::OperatorRole(u"a"_s, u"operators"_s) !=
                ServerAccounts::OperatorsGroup(u"a"_s));
        QVERIFY(ServerAccounts::OperatorRole(u"a%3Ab"_s, u"staff"_s) !=
                ServerAccounts::OperatorRole(u"a:b"_s, u"staff"_s));
    }

    void anOrdinaryOperatorLendsReturnsAndAdds() {
        const TestLibrary lib = MakeLibrary();
        lib.addBook(u"B1"_s);
        lib.addReader(u"R1"_s);
        LogIn(u"staff"_s, u"pw"_s);
        QCOMPARE(gdeclar.gUserGrade, UserGrade::Ordinary);
        ReadLendingRules();
        QCOMPARE(gdeclar.gMaxBooks, (std::array<qint16, 2>{10, 5}));
        MessageRecorder rec;
        rec.answer({MessageAnswer::Yes});
        QVERIFY(LendBook(u"R1"_s, u"B1"_s));
        QCOMPARE(lib.rows(u"select 借书者, 图书编号 from lendbook"_s), QStringList{u"R1|B1"_s});
        QCOMPARE(lib.rows(u"select 状况 from book"_s), QStringList{u"借出"_s});
        QVERIFY(ReturnBook(u"R1"_s, u"B1"_s));
        QCOMPARE(lib.rows(u"select 状况 from book"_s), QStringList{u"在馆"_s});
        AddBook({u"B2"_s, u"978-7-1"_s, {}, u"书"_s, u"作者"_s, {}, {}, {}, {}, {}});
        AddReader({u"读者二"_s, u"R2"_s, u"高一"_s});
        // AddBook and AddReader are called without a look at any result, so a refusal by the
        // server would show here, as a failure notice.
        for (const QString &prompt : Prompts(rec))
            QVERIFY2(!prompt.startsWith(kFailure), qPrintable(prompt));
        // R1 went up with the loan and must be back at 0 after the return; R2 has never borrowed.
        QCOMPARE(lib.rows(u"select 借书数 from reader order by rowid"_s), (QStringList{u"0"_s, u"0"_s}));
        QCOMPARE(lib.count(u"book"_s), 2);
        QCOMPARE(lib.count(u"lendbook"_s), 0);
    }

    // A row that says "0" makes no administrator: the program's gates open, the server does not.
    void aRowThatSaysAdministratorMakesNone() {
        const TestLibrary lib = MakeLibrary();
        lib.addBook(u"B1"_s);
        // Changes the row alone, after the operator was made with grade "1". The login below takes
        // its grade from the row, while the server goes on refusing.
        lib.exec(u"update admin set \"Class\" = '0' where \"UserID\" = 'staff'"_s);
        LogIn(u"staff"_s, u"pw"_s);
        QCOMPARE(gdeclar.gUserGrade, UserGrade::Administrator);
        MessageRecorder rec;
        rec.answer({MessageAnswer::Yes});
        DeleteBook(u"B1"_s, u"B1"_s);
        // The refusal has to reach the operator as the last message, and the book has to survive
        // it.
        QVERIFY2(Prompts(rec).last().startsWith(kFailure), qPrintable(Prompts(rec).join(u'\n')));
        QCOMPARE(lib.count(u"book"_s), 1);

        // The accounts window: the server's refusal is a failure notice, and the program goes on.
        rec.clear();
        QCOMPARE(SaveOperator(u"mole"_s, u"pw"_s, u"0"_s), SaveOutcome::Refused);
        QCOMPARE(rec.programEnds(), 0);
        QVERIFY(Prompts(rec).value(0).startsWith(kFailure));
        QCOMPARE(lib.rows(u"select \"UserID\" from admin order by rowid"_s),
                 (QStringList{u"administrator"_s, u"staff"_s}));
        // A missing row is not enough: the refused save must not leave a login on the server
        // either.
        QVERIFY(!TestLibrary::LogsIn(u"mole"_s, u"pw"_s));
    }

    void aDeletedOperatorCannotLogIn() {
        const TestLibrary lib = MakeLibrary();
        LogIn(u"administrator"_s, u"secret"_s);
        MessageRecorder rec;
        rec.answer({MessageAnswer::Yes});
        QVERIFY(DeleteOperator(u"staff"_s, 2));
        QCOMPARE(Prompts(rec).last(), u"删除成功,数据库已更新"_s);
        QCOMPARE(lib.rows(u"select \"UserID\" from admin"_s), QStringList{u"administrator"_s});
        rec.clear();
        // A deleted operator is told the same as one who mistypes the password, and the failed
        // attempt does not replace the operator already logged in.
        QCOMPARE(AttemptLogin(u"staff"_s, u"pw"_s), LoginOutcome::Refused);
        QCOMPARE(Prompts(rec), QStringList{u"密码错误，请重新输入"_s});
        // The administrator's own login still holds.
        QCOMPARE(gdeclar.gUserName, u"administrator"_s);
    }

    // After 修改密码 every later connection logs in with the new password, the login's own too
    // once the server has dropped it, and no session opened with the old one is kept.
    void aChangedPasswordCarriesEveryLaterConnection() {
        const TestLibrary lib = MakeLibrary();
        LogIn(u"staff"_s, u"pw"_s);
        ReadOperatorAccounts();  // a command's connection, kept idle afterwards
        const QString role =
            ServerAccounts::OperatorRole(lib.scalar(u"select current_database()"_s).toText(), u"staff"_s);
        const QString sessionsOfRole = u"select count(*) from pg_stat_activity where usename = ?"_s;
        {
            MessageRecorder rec;
            QVERIFY(ChangePassword(u"new-pw"_s, u"new-pw"_s));
            QCOMPARE(Prompts(rec), QStringList{u"修改成功!"_s});
        }
        QCOMPARE(lib.scalar(sessionsOfRole, {role}).toInteger(), 1);
        lib.exec(u"select pg_terminate_backend(pid, 10000) from pg_stat_activity where usename = ?"_s,
                 {role});
        QCOMPARE(lib.scalar(sessionsOfRole, {role}).toInteger(), 0);
        // The first statement meets the dropped session; the next one connects again.
        try {
            Execute(gdeclar.gConn, u"select 1"_s);
        } catch (const DbError &) {
        }
        QCOMPARE(Execute(gdeclar.gConn, u"select count(*) from admin"_s).Field(0).toInteger(), 2);
        QCOMPARE(ReadOperatorAccounts().size(), 2);
        QVERIFY(!TestLibrary::LogsIn(u"staff"_s, u"pw"_s));
        QVERIFY(TestLibrary::LogsIn(u"staff"_s, u"new-pw"_s));
    }

    // The account logged in may be deleted (only the exact name administrator is protected): the
    // row goes as on the file, the role admits no new login, and it is dropped with the next
    // account change once no session holds it.
    void anAdministratorDeletesTheirOwnAccount() {
        const TestLibrary lib({10, 5, 60, 30}, {{u"Administrator"_s, u"secret"_s, u"0"_s},
                                                {u"chief"_s, u"chief-pw"_s, u"0"_s}});
        const QString role = ServerAccounts::OperatorRole(lib.scalar(u"select current_database()"_s).toText(),
                                                          u"Administrator"_s);
        const QString roleCount = u"select count(*) from pg_roles where rolname = ?"_s;
        LogIn(u"Administrator"_s, u"secret"_s);
        {
            MessageRecorder rec;
            rec.answer({MessageAnswer::Yes});
            QVERIFY(DeleteOperator(u"Administrator"_s, 2));
            QCOMPARE(Prompts(rec), (QStringList{u"真的要删除[Administrator]操作员吗（Y/N）？"_s,
                                                u"删除成功,数据库已更新"_s}));
        }
        QCOMPARE(lib.rows(u"select \"UserID\" from admin"_s), QStringList{u"chief"_s});
        QCOMPARE(lib.rows(u"select rolcanlogin::text from pg_roles where rolname = ?"_s, {role}),
                 QStringList{u"false"_s});
        QVERIFY(!TestLibrary::LogsIn(u"Administrator"_s, u"secret"_s));
        // The desk ends; the next account change drops the leftover role.
        gdeclar.gConn.reset();
        SetCurrentOperatorCredentials(nullptr);
        CloseKeptServerSessions();
        QTRY_COMPARE(
            lib.scalar(u"select count(*) from pg_stat_activity where usename = ?"_s, {role}).toInteger(), 0);
        LogIn(u"chief"_s, u"chief-pw"_s);
        {
            MessageRecorder rec;
            QCOMPARE(SaveOperator(u"li"_s, u"li-pw"_s, u"1"_s), SaveOutcome::Added);
        }
        QCOMPARE(lib.scalar(roleCount, {role}).toInteger(), 0);
    }

    void anAddedOperatorLogsInWithItsPasswordInItsGroup() {
        const TestLibrary lib = MakeLibrary();
        LogIn(u"administrator"_s, u"secret"_s);
        {
            MessageRecorder rec;
            // Name and password are given with blanks around them. The checks below find the name
            // stored as "Li" and log in with "li-pw", so both were trimmed.
            QCOMPARE(SaveOperator(u" Li "_s, u" li-pw "_s, u"1"_s), SaveOutcome::Added);
        }
        // Without this check, a server that accepted any password would let the next login pass
        // and prove nothing.
        QVERIFY(!TestLibrary::LogsIn(u"li"_s, u"wrong"_s));
        // Found letter-case-blind, as the row is.
        LogIn(u"LI"_s, u"li-pw"_s);
        QCOMPARE(gdeclar.gUserName, u"Li"_s);
        QCOMPARE(gdeclar.gUserGrade, UserGrade::Ordinary);
        lib.addBook(u"B1"_s);
        MessageRecorder rec;
        rec.answer({MessageAnswer::Yes});
        DeleteBook(u"B1"_s, u"B1"_s);
        // Only the outcome counts here: the book is still there, whichever side turned the
        // deletion down.
        QCOMPARE(lib.count(u"book"_s), 1);
    }
};

// No widget is made here, so a QCoreApplication is enough and the test needs no display.
QTEST_GUILESS_MAIN(tst_server_accounts)
#include "tst_server_accounts.moc"
