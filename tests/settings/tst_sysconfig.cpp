// The lending rules editor against a real library file.

#include "MessageRecorder.h"
#include "TestLibrary.h"
#include "core/gdeclar.h"
#include "forms/FormSupport.h"
#include "settings/sysconfig.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The stored rule row as [teacherbooks, teacherdays, studentbooks, studentdays].
QList<qint64> StoredRule(const TestLibrary &lib) {
    // The column order chosen here fixes the order of every expected list below: a library built
    // with {10, 5, 60, 30} (both maximums, then both periods) reads back as {10, 60, 5, 30}.
    Recordset rs = lib.query(u"select teacherbooks, teacherdays, studentbooks, studentdays from rule"_s);
    return {rs.Field(0).toInteger(), rs.Field(1).toInteger(), rs.Field(2).toInteger(),
            rs.Field(3).toInteger()};
}

// Gives the boxes in the same order as StoredRule, so typed texts and stored numbers can be
// compared position by position.
QStringList Fields(const sysconfig &w) {
    return {w.Text1->text(), w.Text2->text(), w.Text3->text(), w.Text4->text()};
}

// Needs at least four texts, in the order Fields returns them, because the loop indexes 0 to 3
// without looking at the list's size.
void Type(sysconfig &w, const QStringList &texts) {
    QLineEdit *fields[] = {w.Text1, w.Text2, w.Text3, w.Text4};
    for (int i = 0; i < 4; ++i)
        fields[i]->setText(texts[i]);
}

// Only this fixed beginning of the failure notice is matched, so the tests do not depend on the
// error detail that follows it.
const QString kGeneralFailurePrefix = u"我们很抱歉的提示您系统发生了如下错误: "_s;

}  // namespace

// The tests share only gdeclar; each builds its own library, recorder and window. An answer has to
// be queued with rec.answer before Command1_Click, which asks its question and acts on the reply
// within the one call.
class tst_sysconfig : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // The window opens only past the rules gate.
    void init() {
        // Qt Test runs this before each test and each data row, so a grade or rule snapshot set by
        // one cannot reach the next.
        gdeclar = AppState{};
        gdeclar.gUserGrade = UserGrade::Administrator;
    }
    void cleanup() { gdeclar = AppState{}; }

    void loadShowsTheStoredRule() {
        TestLibrary lib({10, 5, 60, 30});
        MessageRecorder rec;
        sysconfig w;
        w.Form_Load();
        QCOMPARE(w.objectName(), u"sysconfig"_s);
        QCOMPARE(w.windowTitle(), u"规则设置"_s);
        // Teacher values come first, then student ones: the maximum 10 with its period 60, then 5
        // with 30.
        QCOMPARE(Fields(w), QStringList({u"10"_s, u"60"_s, u"5"_s, u"30"_s}));
        QVERIFY(rec.messages.isEmpty());
        // Command1 is the button that stores the rule, so it must not be the default one.
        QVERIFY(!w.Command1->isDefault());
    }

    void loadWithoutARuleRowEndsTheProgram() {
        // The empty list gives a library without a rule row, leaving Form_Load nothing to show.
        TestLibrary lib(QList<qint64>{});
        MessageRecorder rec;
        sysconfig w;
        // Under the recorder the program's end arrives as an exception, so the test process lives
        // on to check the single Stop message.
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, w.Form_Load());
        QCOMPARE(rec.programEnds(), 1);
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(rec.messages[0].icon, MessageIcon::Stop);
    }

    void noKeepsTheStoredRuleAndTheTypedFields() {
        TestLibrary lib({10, 5, 60, 30});
        MessageRecorder rec;
        {
            // This window is destroyed at the end of the block, so the one opened later can only
            // show what the library holds.
            sysconfig w;
            w.Form_Load();
            Type(w, {u"5"_s, u"30"_s, u"3"_s, u"15"_s});
            rec.answer({MessageAnswer::No});
            w.Command1_Click();
            QCOMPARE(rec.messages.size(), 2);
            const Message &question = rec.messages[0];
            // The question quotes the typed values, not the stored ones, so the operator confirms
            // what would be written.
            QCOMPARE(question.prompt,
                     u"教师最大借书量 : 5      教师借书期限30\r\n学生最大借书数 ：3      学生借书期限15"_s);
            QCOMPARE(question.icon, MessageIcon::Question);
            QCOMPARE(question.buttons, MessageButtons::YesNo);
            QCOMPARE(question.title, u"系统提示"_s);
            QCOMPARE(Describe(rec.messages[1]),
                     Describe({u"取消设置,您所做的修改没有被保存到数据库中，系统将继续使用原有配置"_s,
                               MessageIcon::Information, MessageButtons::Ok, u"系统提示"_s}));
            QCOMPARE(Fields(w), QStringList({u"5"_s, u"30"_s, u"3"_s, u"15"_s}));
        }
        QCOMPARE(StoredRule(lib), QList<qint64>({10, 60, 5, 30}));
        sysconfig reopened;
        reopened.Form_Load();
        QCOMPARE(Fields(reopened), QStringList({u"10"_s, u"60"_s, u"5"_s, u"30"_s}));
        QVERIFY(rec.problems().isEmpty());
    }

    void yesStoresTheRuleButLendingKeepsItsSnapshot() {
        TestLibrary lib({10, 5, 60, 30});
        MessageRecorder rec;
        // The snapshot starts equal to the stored rule, teacher first and student second in each
        // array, so any refresh by the window would show up in the checks after the change.
        gdeclar.gMaxBooks = {10, 5};
        gdeclar.gLoanDays = {60, 30};
        sysconfig w;
        w.Form_Load();
        // No range is checked: any value the column takes is stored.
        Type(w, {u"-1"_s, u"90"_s, u"3"_s, u"300"_s});
        rec.answer({MessageAnswer::Yes});
        w.Command1_Click();
        QCOMPARE(StoredRule(lib), QList<qint64>({-1, 90, 3, 300}));
        QCOMPARE(rec.messages.size(), 2);
        QCOMPARE(
            Describe(rec.messages[1]),
            Describe(
                {u"新规则设置成功。请重新启动借书系统以使用新的设置。如不重新启动系统将继续使用原来的设置！"_s,
                 MessageIcon::Information, MessageButtons::Ok, u"系统提示"_s}));
        QCOMPARE(gdeclar.gMaxBooks, (std::array<qint16, 2>{10, 5}));
        QCOMPARE(gdeclar.gLoanDays, (std::array<qint16, 2>{60, 30}));
        QCOMPARE(Fields(w), QStringList({u"-1"_s, u"90"_s, u"3"_s, u"300"_s}));

        // The held row follows what it stored, so a second change in the same window goes through.
        Type(w, {u"8"_s, u"45"_s, u"4"_s, u"20"_s});
        rec.answer({MessageAnswer::Yes});
        w.Command1_Click();
        QCOMPARE(StoredRule(lib), QList<qint64>({8, 45, 4, 20}));
        // Each confirmed change adds a question and a notice, so the second notice is the fourth
        // message, at index 3.
        QCOMPARE(rec.messages.size(), 4);
        QVERIFY(rec.messages[3].prompt.startsWith(u"新规则设置成功。"_s));
        QVERIFY(rec.problems().isEmpty());
    }

    // A re-login since the window opened (pending, or passed as an ordinary operator) withdraws
    // the right: the change is refused with the gate's own message, before its question.
    void changeAfterAReloginIsRefused_data() {
        QTest::addColumn<int>("grade");
        QTest::newRow("re-login pending") << int(UserGrade::Pending);
        QTest::newRow("ordinary operator") << int(UserGrade::Ordinary);
    }
    void changeAfterAReloginIsRefused() {
        QFETCH(int, grade);
        TestLibrary lib({10, 5, 60, 30});
        MessageRecorder rec;
        sysconfig w;
        w.Form_Load();
        Type(w, {u"1"_s, u"2"_s, u"3"_s, u"4"_s});
        // The grade drops only after Form_Load, so the refusal has to come from a check made in
        // Command1_Click itself.
        gdeclar.gUserGrade = UserGrade(grade);
        // This Yes should stay unused: if the question were asked after all, the change would go
        // through and the checks below would fail.
        rec.answer({MessageAnswer::Yes});
        w.Command1_Click();
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(Describe(rec.messages[0]),
                 Describe({u"只有管理员才有权修改借书规则，请用管理员身份登陆重新登陆！"_s, MessageIcon::Stop,
                           MessageButtons::Ok, u"系统提示"_s}));
        QCOMPARE(StoredRule(lib), QList<qint64>({10, 60, 5, 30}));
        QCOMPARE(Fields(w), QStringList({u"1"_s, u"2"_s, u"3"_s, u"4"_s}));
    }

    // Writing back identical values must count as a success, not be mistaken for a row that
    // another program has changed.
    void unchangedFieldsStoreTheSameRuleAgain() {
        TestLibrary lib({10, 5, 60, 30});
        MessageRecorder rec;
        sysconfig w;
        w.Form_Load();
        rec.answer({MessageAnswer::Yes});
        w.Command1_Click();
        QCOMPARE(StoredRule(lib), QList<qint64>({10, 60, 5, 30}));
        QVERIFY(rec.messages.last().prompt.startsWith(u"新规则设置成功。"_s));
    }

    // The field number is the index into the typed list. The last row puts the bad value after
    // three good ones, which would expose a store that writes field by field.
    void aValueTheStoreRefusesLeavesTheRowUnchanged_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty teacher maximum") << 0 << QString();
        QTest::newRow("letters in teacher period") << 1 << u"abc"_s;
        QTest::newRow("fraction in student maximum") << 2 << u"1.5"_s;
        QTest::newRow("empty student period, the last one set") << 3 << QString();
    }
    void aValueTheStoreRefusesLeavesTheRowUnchanged() {
        QFETCH(int, field);
        QFETCH(QString, text);
        TestLibrary lib({10, 5, 60, 30});
        MessageRecorder rec;
        sysconfig w;
        w.Form_Load();
        QStringList typed{u"7"_s, u"70"_s, u"6"_s, u"35"_s};
        // With field 1 and "abc" the boxes hold 7, abc, 6 and 35; the three good values must not
        // reach the row either.
        typed[field] = text;
        Type(w, typed);
        rec.answer({MessageAnswer::Yes});
        w.Command1_Click();
        QCOMPARE(rec.messages.size(), 2);
        QVERIFY2(rec.messages[1].prompt.startsWith(kGeneralFailurePrefix),
                 qPrintable(rec.messages[1].prompt));
        QCOMPARE(rec.messages[1].icon, MessageIcon::Stop);
        QCOMPARE(rec.messages[1].title, ProgramTitle);
        QCOMPARE(StoredRule(lib), QList<qint64>({10, 60, 5, 30}));
        QCOMPARE(Fields(w), typed);
        QCOMPARE(rec.programEnds(), 0);

        // Corrected, the next confirmed change stores all four.
        typed[field] = u"9"_s;
        Type(w, typed);
        rec.answer({MessageAnswer::Yes});
        w.Command1_Click();
        // For field 1 the corrected rule is {7, 9, 6, 35}. The same window is used again, so the
        // failed attempt must not spoil the row it holds.
        QList<qint64> expected{7, 70, 6, 35};
        expected[field] = 9;
        QCOMPARE(StoredRule(lib), expected);
        QVERIFY(rec.problems().isEmpty());
    }

    void aRowChangedByAnotherProgramIsNotOverwritten() {
        TestLibrary lib({10, 5, 60, 30});
        MessageRecorder rec;
        sysconfig w;
        w.Form_Load();
        // Changed behind the window's back after loading, so the values it holds are out of date
        // when it tries to store.
        lib.exec(u"update rule set teacherbooks = 12"_s);
        Type(w, {u"1"_s, u"2"_s, u"3"_s, u"4"_s});
        rec.answer({MessageAnswer::Yes});
        w.Command1_Click();
        QVERIFY(rec.messages.last().prompt.startsWith(kGeneralFailurePrefix));
        // The other program's 12 survives and none of 1, 2, 3, 4 is written, not even to the
        // columns that program left alone.
        QCOMPARE(StoredRule(lib), QList<qint64>({12, 60, 5, 30}));
    }

    void cancelClosesTheChildWindowWithoutStoring() {
        TestLibrary lib({10, 5, 60, 30});
        MessageRecorder rec;
        QMdiArea area;
        // Created on the heap because closing the child window deletes the form; the two QPointers
        // turn null when that happens.
        auto *w = new sysconfig;
        QPointer<QMdiSubWindow> sub = ShowInMdiArea(&area, w);
        QPointer<sysconfig> form = w;
        w->Text1->setText(u"99"_s);
        w->Command2->click();
        // The deletion needs the event loop, which QTRY_VERIFY keeps running while it waits; a
        // plain check straight after the click could come too early.
        QTRY_VERIFY(sub.isNull());
        QVERIFY(form.isNull());
        QVERIFY(rec.messages.isEmpty());
        QCOMPARE(StoredRule(lib), QList<qint64>({10, 60, 5, 30}));
    }
};

// The tests create real widgets, which need the QApplication that this macro sets up.
QTEST_MAIN(tst_sysconfig)
#include "tst_sysconfig.moc"
