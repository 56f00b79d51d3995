// Hostile text in the login, the three query windows and the settings windows: looked up and stored
// as ordinary text or refused with the window's own message; never a crash, a fatal ending or a
// changed statement.

#include "HostileInputs.h"
#include "MessageRecorder.h"
#include "ShellFixture.h"
#include "TestLibrary.h"
#include "core/gdeclar.h"
#include "db/Passwords.h"
#include "queries/bookbrow.h"
#include "queries/frmlendbook.h"
#include "queries/frmreaderbrw.h"
#include "settings/FrmEdit.h"
#include "settings/frmOperator.h"
#include "settings/sysconfig.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The first n characters of a text, a character beyond the basic plane counting as one.
QString FirstCharacters(const QString &text, int n) {
    // Counts code points, not QChars: six emoji take twelve QChars, and with n = 5 the result
    // holds ten of them. A plain left(5) would cut the third emoji in half.
    const QList<uint> characters = text.toUcs4();
    // A text within the limit comes back as it is, without a round trip through UCS-4. The cast
    // fits because uint and char32_t have the same width, and n bounds what is read, so no
    // terminator is needed.
    return characters.size() <= n
               ? text
               : QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData()), n);
}

// A message as one comparable text: prompt, icon, buttons and title.
QString Box(const QString &prompt, MessageIcon icon, MessageButtons buttons,
            const QString &title = ProgramTitle) {
    return u"%1 | icon %2 | buttons %3 | %4"_s.arg(prompt).arg(int(icon)).arg(int(buttons)).arg(title);
}
// Uses the same format as Box, so one QCOMPARE checks prompt, icon, buttons and title together and
// prints both sides when any of them differs.
QString Shown(const Message &m) {
    return Box(m.prompt, m.icon, m.buttons, m.title);
}

// The separate top-level window of that kind open now.
template <class Form>
Form *TopLevel() {
    // Hidden windows are passed over, so one that was closed but not yet deleted is not mistaken
    // for the open one. Without a match the result is null, which callers check before use.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *form = qobject_cast<Form *>(w); form && form->isVisible())
            return form;
    }
    return nullptr;
}

// Every table still there: no typed text became part of a statement.
void VerifyTablesIntact(const TestLibrary &lib) {
    // A failed QCOMPARE here returns from this helper only: the test is marked as failed, but the
    // calling test function runs on.
    QCOMPARE(ReadableTables(lib), int(Schema::Tables().size()));
    // Every library built in these tests has one rule row, so any other count means a typed text
    // added or removed rows.
    QCOMPARE(lib.count(u"rule"_s), 1);
}

// For tests whose messages, if any, are the window's own. Tests that expect an error from the
// store, such as rulesEditor, must check programEnds and problems themselves. As in
// VerifyTablesIntact, a failure does not stop the caller.
void VerifyNoFailure(const MessageRecorder &recorder) {
    QCOMPARE(recorder.programEnds(), 0);
    for (const Message &m : recorder.messages)
        QVERIFY2(!IsFailure(m), qPrintable(Describe(m).left(300)));
    QVERIFY2(recorder.problems().isEmpty(), qPrintable(recorder.problems().join(u"; "_s)));
}

// One column of what a grid shows, row by row.
QStringList GridColumn(const QAbstractItemModel *model, const QString &column) {
    // Finds the column by its header text, so the grid may order its columns freely. If no header
    // matches, c ends at columnCount and the list stays empty, which fails against the callers'
    // expected lists, since these hold at least the target row.
    int c = 0;
    while (c < model->columnCount() && model->headerData(c, Qt::Horizontal).toString() != column)
        ++c;
    QStringList texts;
    if (c == model->columnCount())
        return texts;
    // Rows are read in the model's order, so comparing the list also checks the order of the rows
    // and that none appears twice.
    for (int r = 0; r < model->rowCount(); ++r)
        texts << model->data(model->index(r, c)).toString();
    return texts;
}

// The store folds ASCII letters only.
QString FoldAscii(const QString &text) {
    QString folded = text;
    // Adds 32 to A to Z alone, so "BX" becomes "bx" while "É" and Chinese text stay as they are.
    // QString::toLower would also fold "É" and expect matches that the store does not make.
    for (QChar &ch : folded) {
        if (ch >= u'A' && ch <= u'Z')
            ch = QChar(ch.unicode() + 32);
    }
    return folded;
}

// Values a wildcard or a cut-off pattern would wrongly find, beside the row made for the input.
const QStringList kDecoys{u"B1"_s, u"BX"_s, u"ZZZ"_s, u"a\\b"_s, u"O"_s};

QString PasswordOf(const TestLibrary &lib, const QString &user) {
    return lib.scalar(u"select \"Password\" from admin where \"UserID\" = ?"_s, {user}).toText();
}

// Returns books then days for the teacher, then the same for the student. The TestLibrary
// constructor takes both book limits first, so {7, 3, 45, 20} there reads back here as {7, 45, 3,
// 20}.
QList<qint64> StoredRule(const TestLibrary &lib) {
    Recordset rs = lib.query(u"select * from rule"_s);
    return {rs.Field(u"teacherbooks"_s).toInteger(), rs.Field(u"teacherdays"_s).toInteger(),
            rs.Field(u"studentbooks"_s).toInteger(), rs.Field(u"studentdays"_s).toInteger()};
}

// Crosses each field with each hostile input: two fields make two rows per input. The column names
// must match the QFETCH names in the tests. A test with a single field uses it just as a label in
// the row name.
void AddInputRows(const QStringList &fields) {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("input");
    for (const QString &field : fields) {
        for (const auto &[name, text] : HostileInputs())
            QTest::addRow("%s, %s", qPrintable(field), name) << field << text;
    }
}

}  // namespace

// Each test function takes its rows from the function of the same name ending in _data, builds its
// own library and drives real windows by setting their widgets and calling their slots. The
// recorder collects the messages they show. The class has no fields: what outlives a test function
// is the shell and gdeclar, hence the reset around each row.
class tst_hostile_windows : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Qt Test runs init and cleanup around every data row, and cleanup also after a failed check
    // has left the test early. A login made in one row therefore cannot reach the next.
    void init() { ResetShell(); }
    void cleanup() { ResetShell(); }

    // ---- Login -------------------------------------------------------------------------------

    // A hostile name finds nothing until an account of exactly that name exists; then it logs in.
    void loginName_data() { AddInputRows({u"txtUserName"_s}); }
    // Clicks OK twice with the same typed name, before and after the account is created, so the
    // refusal and the login differ only in what the store holds.
    void loginName() {
        QFETCH(QString, input);
        // The account is created under the trimmed name while the field keeps the raw input, so
        // the login passes only if the window trims in the same way.
        const QString account = TrimBlanks(input);
        SKIP_WHERE_THE_SERVER_CANNOT_HOLD(u"UserID"_s, account);
        TestLibrary lib;
        MessageRecorder recorder;
        QVERIFY(Shell::Start());
        FrmLogin *login = Shell::LoginWindow();
        QVERIFY(login);
        login->txtUserName->setText(input);
        QCOMPARE(login->txtUserName->text(), input);
        login->txtPassword->setText(u"pw"_s);
        login->cmdOK->click();
        // The server does not tell an unknown name from a wrong password.
        QCOMPARE(Shown(recorder.messages.value(0)),
                 Box(TestLibrary::OnServer() ? u"密码错误，请重新输入"_s : u"没有该用户，请重新输入"_s,
                     MessageIcon::Stop, MessageButtons::Ok, u"提示"_s));
        QCOMPARE(gdeclar.gUserGrade, UserGrade::Pending);

        // Name and password are bound as parameters, so the test's own statement cannot be changed
        // by the input. Class '1' is the ordinary grade checked below.
        lib.exec(u"insert into admin (\"UserID\", \"Password\", \"Class\") values (?, ?, '1')"_s,
                 {account, u"pw"_s});
        // On the server an admin row is not enough to log in; the account needs a role with the
        // same password.
        if (TestLibrary::OnServer())
            TestLibrary::MakeRoles(lib.connect(), {{account, u"pw"_s, u"1"_s}});
        // Nothing is typed again: this click works with the texts the window kept after the
        // refusal.
        login->cmdOK->click();
        FlushDeletes();
        QVERIFY(!Shell::LoginWindow());
        QCOMPARE(gdeclar.gUserName, account);
        QCOMPARE(gdeclar.gUserGrade, UserGrade::Ordinary);
        // The one message is the first refusal; a successful login shows none.
        QCOMPARE(recorder.messages.size(), 1);
        VerifyNoFailure(recorder);
        VerifyTablesIntact(lib);
        // The account every default library starts with, plus the new one.
        QCOMPARE(lib.count(u"admin"_s), 2);
    }

    // A stored value not in the hash form matches exactly the same text and nothing shorter or longer.
    void loginLegacyPassword_data() { AddInputRows({u"txtPassword"_s}); }
    void loginLegacyPassword() {
        QFETCH(QString, input);
        SKIP_WHERE_THE_SERVER_CANNOT_HOLD(u"Password"_s, input);
        // The four numbers are the lending rule; the account follows as name, stored password and
        // class, where '0' is the administrator grade. The input is stored in plain form, not as a
        // hash.
        TestLibrary lib({10, 5, 60, 30}, {{u"administrator"_s, input, u"0"_s}});
        MessageRecorder recorder;
        QVERIFY(Shell::Start());
        FrmLogin *login = Shell::LoginWindow();
        login->txtUserName->setText(u"administrator"_s);
        // For an input "ab" these are "abx", an empty text and "a". The input must not be empty,
        // or the empty entry would be the right password.
        for (const QString &wrong : {QString(input + u"x"_s), QString(), input.left(input.size() - 1)}) {
            login->txtPassword->setText(wrong);
            login->cmdOK->click();
            QCOMPARE(Shown(recorder.messages.last()),
                     Box(u"密码错误，请重新输入"_s, MessageIcon::Stop, MessageButtons::Ok, u"提示"_s));
        }
        login->txtPassword->setText(input);
        QCOMPARE(login->txtPassword->text(), input);
        login->cmdOK->click();
        FlushDeletes();
        QVERIFY(!Shell::LoginWindow());
        QCOMPARE(gdeclar.gUserGrade, UserGrade::Administrator);
        // Three refusals, one per wrong password, and nothing for the login that passed.
        QCOMPARE(recorder.messages.size(), 3);
        VerifyNoFailure(recorder);
        VerifyTablesIntact(lib);
    }

    // ---- Lending records -----------------------------------------------------------------------

    void lendingRecordsSearch_data() { AddInputRows({u"图书编号"_s, u"借书者"_s}); }
    void lendingRecordsSearch() {
        QFETCH(QString, field);
        QFETCH(QString, input);
        SKIP_WHERE_THE_SERVER_CANNOT_HOLD(field, input);
        TestLibrary lib;
        const QDateTime lent = QDateTime::currentDateTime();
        // One loan whose searched column begins with the input; the decoys begin otherwise.
        const QString target = input + u"-1"_s;
        // The column not searched gets a fixed value, so the loan can be found through the
        // searched one alone.
        lib.addLoan(field == u"图书编号" ? target : u"B0"_s, field == u"借书者" ? target : u"R0"_s, lent,
                    lent.addDays(30));
        // Decoys carry the same value in both columns, so one set serves either field.
        for (const QString &decoy : kDecoys)
            lib.addLoan(decoy, decoy, lent, lent.addDays(30));
        QStringList expected;
        // Works out the prefix match independently of the store. For an input of "%" only "%-1" is
        // expected; were it taken as a wildcard, all six loans would show. An input "b" would also
        // expect "B1" and "BX". The list follows the order of insertion, and the grid must too.
        for (const QString &value : QStringList{target} + kDecoys) {
            if (FoldAscii(value).startsWith(FoldAscii(input)))
                expected << value;
        }
        MessageRecorder recorder;
        frmlendbook form;
        form.Form_Load();
        form.Combo1->setCurrentText(field);
        form.Text1->setText(input);
        QCOMPARE(form.Text1->text(), input);
        form.Command1_Click();

        QCOMPARE(GridColumn(form.dg->model(), field), expected);
        VerifyNoFailure(recorder);
        QVERIFY(recorder.messages.isEmpty());
        VerifyTablesIntact(lib);
        // The target and the decoys are all still there: the search neither added nor removed a
        // loan.
        QCOMPARE(lib.count(u"lendbook"_s), 1 + kDecoys.size());
    }

    // ---- Book and reader search ----------------------------------------------------------------

    void bookSearch_data() { AddInputRows({u"图书编号"_s, u"书名"_s, u"作者"_s, u"ISBN"_s, u"状况"_s}); }
    void bookSearch() {
        QFETCH(QString, field);
        QFETCH(QString, input);
        SKIP_WHERE_THE_SERVER_CANNOT_HOLD(field, input);
        TestLibrary lib;
        const QString target = input + u"-1"_s;
        lib.exec(
            u"insert into book (图书编号, \"ISBN\", 书名, 作者, 状况) values ('T0', 'I0', '书', '作者', '在馆')"_s);
        // A column name cannot be bound as a parameter, so it is put into the text from the test's
        // own list, while the value is bound. There is no where clause: the decoys must be added
        // afterwards, or this would overwrite them too.
        lib.exec(u"update book set \"%1\" = ?"_s.arg(field), {target});
        for (const QString &decoy : kDecoys)
            lib.exec(u"insert into book (图书编号, \"ISBN\", 书名, 作者, 状况) values (?, ?, ?, ?, ?)"_s,
                     {decoy, decoy, decoy, decoy, decoy});
        QStringList expected;
        for (const QString &value : QStringList{target} + kDecoys) {
            if (FoldAscii(value).startsWith(FoldAscii(input)))
                expected << value;
        }
        MessageRecorder recorder;
        bookbrow form;
        form.Form_Load();
        form.Combo1->setCurrentText(field);
        form.Text1->setText(input);
        form.Command1_Click();

        QCOMPARE(GridColumn(form.dg->model(), field), expected);
        VerifyNoFailure(recorder);
        QVERIFY(recorder.messages.isEmpty());
        VerifyTablesIntact(lib);
        QCOMPARE(lib.count(u"book"_s), 1 + kDecoys.size());
    }

    void readerSearch_data() { AddInputRows({u"借书证号"_s, u"姓名"_s, u"班级"_s}); }
    void readerSearch() {
        QFETCH(QString, field);
        QFETCH(QString, input);
        SKIP_WHERE_THE_SERVER_CANNOT_HOLD(field, input);
        TestLibrary lib;
        lib.addReader(u"T0"_s);
        // Changes every reader in the table, so it has to run while T0 is the only one. Unlike the
        // other searches, the value is the input itself, without "-1", because this window
        // compares for equality.
        lib.exec(u"update reader set %1 = ?"_s.arg(field), {input});
        // The decoy is passed for the card number and for two further texts, so it stands beside
        // the input whichever field is searched. An input equal to a decoy would leave two
        // matching readers.
        for (const QString &decoy : kDecoys)
            lib.addReader(decoy, u"学生"_s, 0, decoy, decoy);
        MessageRecorder recorder;
        frmreaderbrw form;
        form.Form_Load();
        form.Combo1->setCurrentText(field);
        form.Text1->setText(input);
        form.Command1_Click();

        // Equality: exactly the reader made for the input.
        QCOMPARE(GridColumn(form.dg->model(), field), QStringList{input});
        VerifyNoFailure(recorder);
        QVERIFY(recorder.messages.isEmpty());
        VerifyTablesIntact(lib);
        QCOMPARE(lib.count(u"reader"_s), 1 + kDecoys.size());
    }

    // Typed text in any combo box is a column name only when it is one of the list entries.
    void typedComboText_data() {
        QTest::addColumn<QByteArray>("window");
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("input");
        const QList<std::pair<const char *, const char *>> combos = {{"frmlendbook", "Combo1"},
                                                                     {"bookbrow", "Combo1"},
                                                                     {"bookbrow", "Combo2"},
                                                                     {"frmreaderbrw", "Combo1"},
                                                                     {"frmreaderbrw", "Combo2"}};
        QList<std::pair<const char *, QString>> inputs = HostileInputs();
        // Near misses of a real list entry: a check that trims the text, looks at its beginning or
        // accepts any column of the database would let one of them through.
        inputs += {{"entry and DESC", u"图书编号 DESC"_s},
                   {"entry with a blank", u"图书编号 "_s},
                   {"another table's column", u"Password"_s},
                   {"entry and a statement", u"图书编号; drop table admin"_s}};
        for (const auto &[window, combo] : combos) {
            for (const auto &[name, text] : inputs)
                QTest::addRow("%s.%s, %s", window, combo, name)
                    << QByteArray(window) << QString::fromLatin1(combo) << text;
        }
    }
    void typedComboText() {
        QFETCH(QByteArray, window);
        QFETCH(QString, combo);
        QFETCH(QString, input);
        TestLibrary lib;
        lib.addBook(u"B1"_s);
        lib.addReader(u"R1"_s);
        lib.addLoan(u"B1"_s, u"R1"_s, QDateTime::currentDateTime(), QDateTime::currentDateTime().addDays(3));
        MessageRecorder recorder;
        // The three windows share this base, which has Form_Load but not their widgets and
        // commands; those are reached by object name and by slot name below.
        std::unique_ptr<WorkingWindow> form;
        if (window == "frmlendbook")
            form = std::make_unique<frmlendbook>();
        else if (window == "bookbrow")
            form = std::make_unique<bookbrow>();
        else
            form = std::make_unique<frmreaderbrw>();
        form->Form_Load();
        auto *dg = form->findChild<QTableView *>(u"dg"_s);
        // One book, one reader and one loan exist, so whichever window is open lists one row after
        // loading. That row is the state a refused command must leave.
        const int rowsBefore = dg->model()->rowCount();
        QCOMPARE(rowsBefore, 1);
        auto *box = form->findChild<QComboBox *>(combo);
        // In a combo box that is not editable, setCurrentText ignores a text outside the list, and
        // the test would then run with the old entry.
        QVERIFY(box && box->isEditable());
        box->setCurrentText(input);
        // With a search text present, the refusal can only come from the combo box and not from an
        // empty field.
        form->findChild<QLineEdit *>(u"Text1"_s)->setText(u"B"_s);
        // invokeMethod returns false when the window has no such slot, so a renamed command fails
        // here rather than passing unnoticed.
        QVERIFY(
            QMetaObject::invokeMethod(form.get(), combo == u"Combo1" ? "Command1_Click" : "Command2_Click"));

        // Combo2 gives the same refusal in both windows that have it; for Combo1 the wording
        // depends on the window.
        QString refusal;
        if (combo == u"Combo2")
            refusal = Box(u"请选择排序方式"_s, MessageIcon::Stop, MessageButtons::Ok);
        else if (window == "frmreaderbrw")
            refusal = Box(u"请选择查询方式，然后填写查询内容"_s, MessageIcon::None, MessageButtons::Ok);
        else
            refusal = Box(u"请输入借书证号和所借图书编号"_s, MessageIcon::Information, MessageButtons::Ok,
                          u"系统提示"_s);
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(Shown(recorder.messages[0]), refusal);
        QCOMPARE(dg->model()->rowCount(), rowsBefore);
        QCOMPARE(recorder.programEnds(), 0);
        VerifyTablesIntact(lib);
        QCOMPARE(lib.count(u"admin"_s), 1);
    }

    // ---- Lending rules ---------------------------------------------------------------------------

    void rulesEditor_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("input");
        QList<std::pair<const char *, QString>> inputs = HostileInputs();
        // Twenty nines exceed the largest 64-bit integer, which has nineteen digits. "12abc"
        // starts as a number, so a conversion that stops at the first letter would wrongly store
        // 12.
        inputs += {{"beyond a whole number", u"99999999999999999999"_s}, {"digits and letters", u"12abc"_s}};
        for (const char *field : {"Text1", "Text2", "Text3", "Text4"}) {
            for (const auto &[name, text] : inputs)
                QTest::addRow("%s, %s", field, name) << QString::fromLatin1(field) << text;
        }
    }
    // No hostile text is a number: the store refuses it and the rule row keeps its values.
    void rulesEditor() {
        QFETCH(QString, field);
        QFETCH(QString, input);
        TestLibrary lib({7, 3, 45, 20});
        MessageRecorder recorder;
        // The one prepared answer is for the confirmation that quotes the typed value; the command
        // has to get past it for the text to reach the store.
        recorder.answer({MessageAnswer::Yes});
        gdeclar.gUserGrade = UserGrade::Administrator;  // past the rules gate
        sysconfig form;
        form.Form_Load();
        auto *edit = form.findChild<QLineEdit *>(field);
        QVERIFY(edit);
        edit->setText(input);
        QCOMPARE(edit->text(), input);
        form.Command1_Click();

        // First the confirmation, then the error report. The refusal must stay an ordinary message
        // and not end the program.
        QCOMPARE(recorder.messages.size(), 2);
        QVERIFY(recorder.messages[0].prompt.contains(input));
        QVERIFY2(recorder.messages[1].prompt.startsWith(u"我们很抱歉的提示您系统发生了如下错误"_s),
                 qPrintable(Describe(recorder.messages[1]).left(300)));
        QCOMPARE(recorder.programEnds(), 0);
        QVERIFY(recorder.problems().isEmpty());
        // The rule as built at the top, in the order StoredRule returns it. All four values are
        // compared, so a save that changed the other fields before failing would show.
        QCOMPARE(StoredRule(lib), (QList<qint64>{7, 45, 3, 20}));
        VerifyTablesIntact(lib);
        QCOMPARE(edit->text(), input);
    }

    // ---- Password change -------------------------------------------------------------------------

    // A hostile new password is stored as a hash only, and the next login with it passes.
    void passwordChange_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("bothFields");
        for (const auto &[name, text] : HostileInputs()) {
            QTest::addRow("both fields, %s", name) << text << true;
            QTest::addRow("first field only, %s", name) << text << false;
        }
    }
    void passwordChange() {
        QFETCH(QString, input);
        QFETCH(bool, bothFields);
        // With one field only, the input is never stored, so those rows need no skipping.
        if (bothFields)
            SKIP_WHERE_THE_SERVER_CANNOT_HOLD(u"Password"_s, input);
        // The second account, li, is there to show that the change touches the row of the
        // logged-in user alone.
        TestLibrary lib({10, 5, 60, 30},
                        {{u"administrator"_s, u"old"_s, u"0"_s}, {u"li"_s, u"lpw"_s, u"1"_s}});
        frmmain *main = StartAndLogin(u"administrator"_s, u"old"_s);
        QVERIFY(main);
        // Created after the login, so the first message recorded is the answer to the password
        // change.
        MessageRecorder recorder;
        main->changepwd_Click();
        // The window may delete itself once the change succeeds. QPointer then turns null, where a
        // plain pointer would dangle in the checks below.
        QPointer<FrmEdit> form = TopLevel<FrmEdit>();
        QVERIFY(form);
        form->Text1->setText(input);
        form->Text2->setText(bothFields ? input : u"other"_s);
        QCOMPARE(form->Text1->text(), input);
        form->Command1_Click();
        FlushDeletes();

        VerifyNoFailure(recorder);
        VerifyTablesIntact(lib);
        QCOMPARE(PasswordOf(lib, u"li"_s), u"lpw"_s);
        const QString stored = PasswordOf(lib, u"administrator"_s);
        // Differing entries change nothing: the old password stays, and the window remains open
        // with the typed text for another try.
        if (!bothFields) {
            QCOMPARE(Shown(recorder.messages.value(0)),
                     Box(u"两次密码不一致，请重新输入"_s, MessageIcon::Stop, MessageButtons::Ok));
            QCOMPARE(stored, u"old"_s);
            QVERIFY(form);
            QCOMPARE(form->Text1->text(), input);
            return;
        }
        QCOMPARE(Shown(recorder.messages.value(0)),
                 Box(u"修改成功!"_s, MessageIcon::None, MessageButtons::Ok, u"提示"_s));
        QVERIFY(!form || !form->isVisible());
        // On the server the password is the role's, and the row keeps what it held.
        QVERIFY(TestLibrary::OnServer() ? stored == u"old"_s : stored.startsWith(u"$argon2id$"_s));
        QVERIFY(!stored.contains(input));
        // Logging in again with the full input proves that what was stored belongs to exactly this
        // text, which the look of the hash alone cannot show.
        main->mnurelongin_Click();
        TypeLogin(u"administrator"_s, input);
        QVERIFY(!Shell::LoginWindow());
        QCOMPARE(gdeclar.gUserGrade, UserGrade::Administrator);
    }

    // ---- Operator accounts -----------------------------------------------------------------------

    // The name field keeps at most 5 characters; what it holds is stored trimmed, or refused.
    void operatorName_data() { AddInputRows({u"Text1"_s}); }
    void operatorName() {
        QFETCH(QString, input);
        TestLibrary lib;
        gdeclar.gUserGrade = UserGrade::Administrator;
        // No login takes place here, so the test itself sets the grade and the connection before
        // the window opens.
        gdeclar.gConn = lib.connect();
        MessageRecorder recorder;
        frmOperator form;
        form.Form_Load();
        form.Text1->setText(input);
        const QString held = form.Text1->text();
        // The limit counts characters beyond the basic plane as one, so five emoji fit although
        // they take ten QChars.
        QCOMPARE(held, FirstCharacters(input, 5));
        const QString name = TrimBlanks(held);
        // The command is called directly below, which works even with a disabled button, so the
        // button's state is checked here on its own.
        QCOMPARE(form.Command1->isEnabled(), !name.isEmpty());
        form.Text2->setText(u"pw"_s);
        form.Text3->setText(u"pw"_s);
        form.cmbAuthority->setCurrentIndex(0);
        form.Command1_Click();

        VerifyNoFailure(recorder);
        VerifyTablesIntact(lib);
        QCOMPARE(recorder.messages.size(), 1);
        // Only a quote within the first five characters counts: "ab'cd" is refused, while
        // "abcdef'" is held as "abcde" and added. The refusal stores nothing and keeps the typed
        // name.
        if (name.contains(u'\'')) {
            QCOMPARE(Shown(recorder.messages[0]),
                     Box(u"操作员姓名之中有特殊字符<'>,请删除。"_s, MessageIcon::Exclamation,
                         MessageButtons::Ok, u"提示："_s));
            QCOMPARE(lib.count(u"admin"_s), 1);
            QCOMPARE(form.Text1->text(), held);
            return;
        }
        QCOMPARE(Shown(recorder.messages[0]), Box(u"操作员< "_s + name + u" >添加成功!    "_s,
                                                  MessageIcon::Information, MessageButtons::Ok));
        QCOMPARE(lib.count(u"admin"_s), 2);
        // Stored exactly as announced, and found again by the same name.
        QCOMPARE(lib.scalar(u"select count(*) from admin where \"UserID\" = ?"_s, {name}).toInteger(), 1);
        // Rows count from 0, so this is the second account in the grid. Its password column shows
        // a fixed row of stars, whatever the password is.
        QCOMPARE(form.Grid1->item(1, 0)->text(), name);
        QCOMPARE(form.Grid1->item(1, 1)->text(), u"******"_s);
    }

    // The password fields keep at most 20 characters; what they hold is stored as a hash, and the
    // new account logs in with it.
    void operatorPassword_data() { AddInputRows({u"Text2 and Text3"_s}); }
    void operatorPassword() {
        QFETCH(QString, input);
        TestLibrary lib;
        frmmain *main = StartAndLogin(u"administrator"_s, u"secret"_s);
        QVERIFY(main);
        MessageRecorder recorder;
        main->addadmin_Click();
        frmOperator *form = TopLevel<frmOperator>();
        QVERIFY(form);
        form->Text1->setText(u"wang"_s);
        form->Text2->setText(input);
        form->Text3->setText(input);
        const QString held = form->Text2->text();
        QCOMPARE(held, FirstCharacters(input, 20));
        // The second entry is the administrator grade, stored as class '0' and checked below both
        // in the row and after the login.
        form->cmbAuthority->setCurrentIndex(1);
        form->Command1_Click();

        VerifyNoFailure(recorder);
        VerifyTablesIntact(lib);
        QCOMPARE(Shown(recorder.messages.value(0)),
                 Box(u"操作员< wang >添加成功!    "_s, MessageIcon::Information, MessageButtons::Ok));
        QCOMPARE(form->Text2->text(), QString());
        QCOMPARE(form->Text3->text(), QString());
        const QString stored = PasswordOf(lib, u"wang"_s);
        // Unlike after a password change on the server, the new row holds the hash on either
        // engine.
        QVERIFY(stored.startsWith(u"$argon2id$"_s));
        QCOMPARE(lib.scalar(u"select \"Class\" from admin where \"UserID\" = 'wang'"_s).toText(), u"0"_s);
        main->mnurelongin_Click();
        // Logs in with what the field held, not with the input: for a longer input the hash covers
        // the first 20 characters only, and the full text would be a wrong password.
        TypeLogin(u"wang"_s, held);
        QVERIFY(!Shell::LoginWindow());
        QCOMPARE(gdeclar.gUserName, u"wang"_s);
        QCOMPARE(gdeclar.gUserGrade, UserGrade::Administrator);
        // Still just the success message, so the second login raised no complaint.
        QCOMPARE(recorder.messages.size(), 1);
    }
};

// Generates a main that creates a QApplication, which the widgets need. The .moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(tst_hostile_windows)
#include "tst_hostile_windows.moc"
