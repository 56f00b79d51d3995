// The operator accounts window against a real library file.

#include "Drawn.h"
#include "MessageRecorder.h"
#include "TestLibrary.h"
#include "core/OpenLibrary.h"
#include "core/ServerAccounts.h"
#include "core/gdeclar.h"
#include "db/Passwords.h"
#include "db/Schema.h"
#include "forms/FormSupport.h"
#include "settings/frmOperator.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

using Accounts = QList<TestLibrary::Account>;

// The order matters, because tests address accounts by grid row: 0 is administrator, 1 is zhang
// and 2 is li. The passwords are plain text, so a stored value can be compared directly.
const Accounts kThreeAccounts{
    {u"administrator"_s, u"secret"_s, u"0"_s}, {u"zhang"_s, u"zpw"_s, u"1"_s}, {u"li"_s, u"lpw"_s, u"0"_s}};

// A table cell that was never filled has no item, and item() then returns null. Such a cell is
// read as an empty text, so blank rows can be compared like the others.
QStringList GridRow(const QTableWidget *grid, int row) {
    QStringList texts;
    for (int c = 0; c < grid->columnCount(); ++c)
        texts << (grid->item(row, c) ? grid->item(row, c)->text() : QString());
    return texts;
}

// Every row of the list, the empty ones included.
QList<QStringList> GridRows(const QTableWidget *grid) {
    QList<QStringList> rows;
    for (int r = 0; r < grid->rowCount(); ++r)
        rows << GridRow(grid, r);
    return rows;
}

// The list ends in three blank rows after the accounts. One account gives 4 rows and three give 6,
// which is where the row counts in the tests below come from.
QList<QStringList> Expected(const QList<QStringList> &accounts) {
    QList<QStringList> rows = accounts;
    for (int i = 0; i < 3; ++i)
        rows << QStringList{QString(), QString(), QString()};
    return rows;
}

// Reads in rowid order, so the names come back in the order in which the accounts were added, and
// a comparison also notices a row that was removed and written anew.
QStringList StoredNames(const TestLibrary &lib) {
    QStringList names;
    for (Recordset rs = lib.query(u"select \"UserID\" from admin order by rowid"_s); !rs.Eof(); rs.MoveNext())
        names << rs.Field(0).toText();
    return names;
}

// visualRect() gives viewport coordinates, so the events have to go to the viewport and not to the
// table itself.
void DoubleClick(QTableWidget *grid, int row, int column) {
    const QRect cell = grid->visualRect(grid->model()->index(row, column));
    // A cell scrolled out of sight would receive no click, and a test expecting no reaction would
    // then pass for the wrong reason. A failure here returns only from this helper, but the test
    // is still marked as failed.
    QVERIFY(grid->viewport()->rect().contains(cell.center()));
    // A real double-click: press and release, then the double-click and its release.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

// Owns one open accounts window for the length of a test. Construction loads the form before
// showing it, in that order, and makes it active so that focus checks have an effect. Tests reach
// the controls through the arrow operator and the bare pointer through w.
struct Window {
    // The window may delete itself, as it does on Escape. The pointer then turns null, and the
    // delete in the destructor does nothing.
    QPointer<frmOperator> w;
    explicit Window() : w(new frmOperator) {
        w->Form_Load();
        w->show();
        QApplication::setActiveWindow(w);
    }
    ~Window() { delete w; }
    frmOperator *operator->() const { return w; }
};

}  // namespace

class tst_frmoperator : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // The window opens only behind the administrator gate.
    void init() {
        // The reset has to come before the grade is set, or it would wipe the grade again. It also
        // clears gConn, so a test that saves or deletes opens its own connection.
        gdeclar = AppState{};
        gdeclar.gUserGrade = UserGrade::Administrator;
    }
    // Keeps the grade and the connection of one data row from reaching the next.
    void cleanup() { gdeclar = AppState{}; }

    void opensWithTheAccountListAndEmptyFields() {
        TestLibrary lib({10, 5, 60, 30}, kThreeAccounts);
        MessageRecorder rec;
        Window w;
        QCOMPARE(w->windowTitle(), u"操作用户管理< 系统管理员 >"_s);
        QTableWidget *grid = w->Grid1;
        // The list is visible when it could be read; a later test shows it hidden when it could
        // not.
        QVERIFY(!grid->isHidden());
        QCOMPARE(grid->columnCount(), 3);
        const QStringList headers{u" 操作员 "_s, u"  口令 "_s, u" 权限 "_s};
        // The widths are in twips, while columnWidth() answers in pixels, hence the conversion in
        // the loop.
        const int widths[] = {800, 1210, 1130};
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(grid->horizontalHeaderItem(c)->text(), headers[c]);
            QCOMPARE(Qt::Alignment(grid->horizontalHeaderItem(c)->textAlignment()), Qt::AlignCenter);
            QCOMPARE(grid->columnWidth(c), TwipsToPixelsX(widths[c]));
        }
        // Stored passwords are never shown, whatever their form.
        QCOMPARE(GridRows(grid), Expected({{u"administrator"_s, u"******"_s, u"0"_s},
                                           {u"zhang"_s, u"******"_s, u"1"_s},
                                           {u"li"_s, u"******"_s, u"0"_s}}));
        // Only the three account rows are looked at, because a blank row need not have items and
        // item() could return null there.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                QCOMPARE(Qt::Alignment(grid->item(r, c)->textAlignment()), Qt::AlignLeft | Qt::AlignVCenter);
        // Counts the accounts alone: the grid has 6 rows at this point, 3 of them blank.
        QCOMPARE(w->iOperatorCount, 3);

        QVERIFY(!w->Command1->isEnabled());
        // No authority is chosen on opening, and saving is refused until one is.
        QCOMPARE(w->cmbAuthority->currentIndex(), -1);
        QCOMPARE(w->cmbAuthority->count(), 2);
        // Position and text run opposite to each other: index 0 reads "1" and index 1 reads "0".
        // Tests that set the index directly depend on this order.
        QCOMPARE(w->cmbAuthority->itemText(0), u"1"_s);
        QCOMPARE(w->cmbAuthority->itemText(1), u"0"_s);
        QVERIFY(w->Text1->text().isEmpty() && w->Text2->text().isEmpty() && w->Text3->text().isEmpty());
        QCOMPARE(w->Text2->echoMode(), QLineEdit::Password);
        QCOMPARE(w->Text3->echoMode(), QLineEdit::Password);
        QVERIFY(rec.messages.isEmpty());
    }

    // The tip strip, its labels and the list's caption keep their colours in every style.
    void coloursHoldWhateverTheStyle_data() { AddStyleRows(); }
    void coloursHoldWhateverTheStyle() {
        QFETCH(QString, style);
        TestLibrary lib;
        MessageRecorder rec;
        // Declared before the window, so the window is built under the style and destroyed before
        // the style object goes.
        const StyleInUse inUse(style);
        Window w;
        const auto control = [&](const QString &name) { return w->findChild<QWidget *>(name); };
        const QWidget *strip = control(u"Picture1"_s);
        // The background has to fill more than half of the strip; at 100 by 20 pixels that would
        // be more than 1000 green ones. The rest is left to the labels on it.
        QVERIFY(PixelsOf(w.w, strip, QColor(0, 128, 0)) > strip->width() * strip->height() / 2);
        // For a label one pixel in the exact text colour is enough, because glyphs cover only a
        // small part of its area.
        QVERIFY(PixelsOf(w.w, control(u"Label7"_s), Qt::white) > 0);
        QVERIFY(PixelsOf(w.w, control(u"Label6"_s), Qt::white) > 0);
        // A counter-check: this label must have no white at all, which shows that the positive
        // counts above depend on the control. Label1 plays the same part for the dark red below.
        QCOMPARE(PixelsOf(w.w, control(u"Label8"_s), Qt::white), 0);
        QVERIFY(PixelsOf(w.w, control(u"Label3_1"_s), QColor(128, 0, 0)) > 0);
        QCOMPARE(PixelsOf(w.w, control(u"Label1"_s), QColor(128, 0, 0)), 0);
        QVERIFY(PixelsOf(w.w, control(u"Frame1"_s), QColor(0, 0, 128)) > 0);
    }

    void passwordFieldsShowAsterisksWhateverTheStyle_data() { AddStyleRows(); }
    void passwordFieldsShowAsterisksWhateverTheStyle() {
        QFETCH(QString, style);
        TestLibrary lib;
        MessageRecorder rec;
        const StyleInUse inUse(style);
        Window w;
        // Typed as key events into both fields. The blank is masked as well, so "pa ss" shows five
        // asterisks while text() keeps the real entry.
        QTest::keyClicks(w->Text2, u"pa ss"_s);
        QTest::keyClicks(w->Text3, u"x1"_s);
        QCOMPARE(w->Text2->displayText(), u"*****"_s);
        QCOMPARE(w->Text3->displayText(), u"**"_s);
        QCOMPARE(w->Text2->text(), u"pa ss"_s);
        // The name is shown as typed.
        QTest::keyClicks(w->Text1, u"bob"_s);
        QCOMPARE(w->Text1->displayText(), u"bob"_s);
    }

    void opensEvenWhenTheListCannotBeRead() {
        // The directory holds no library file, so there is nothing to read the accounts from.
        QTemporaryDir empty;
        SetLibraryDirectoryForTesting(empty.path());
        MessageRecorder rec;
        {
            // The inner block destroys the window before the library directory is set again.
            Window w;
            QVERIFY(w->isVisible());
            // An unreadable list is hidden altogether and not shown as an empty one.
            QVERIFY(w->Grid1->isHidden());
        }
        SetLibraryDirectoryForTesting(QString());
        // The failure stays silent: no message box appears and the program is not ended.
        QVERIFY(rec.messages.isEmpty());
        QCOMPARE(rec.programEnds(), 0);
    }

    void saveIsEnabledOnlyForANameBeyondBlanks() {
        TestLibrary lib;
        MessageRecorder rec;
        Window w;
        QTest::keyClicks(w->Text1, u"ab"_s);
        QVERIFY(w->Command1->isEnabled());
        // clear() is not typing, so the button has to follow any change of the text and not just
        // key input.
        w->Text1->clear();
        QVERIFY(!w->Command1->isEnabled());
        // Three blanks count as no name, because the name is judged after trimming.
        QTest::keyClicks(w->Text1, u"   "_s);
        QVERIFY(!w->Command1->isEnabled());
        // The name field holds at most five characters.
        w->Text1->clear();
        // Seven keys are sent; the field keeps the first five and drops the last two.
        QTest::keyClicks(w->Text1, u"abcdefg"_s);
        QCOMPARE(w->Text1->text(), u"abcde"_s);
    }

    // An authority of -1 means that nothing is chosen in the list. The second row breaks both
    // rules at once and still expects only the authority message, which fixes the order of the two
    // checks.
    void saveRefusals_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("authority");
        QTest::addColumn<QString>("expected");
        const QString noAuthority =
            Describe({u"请给定权限"_s, MessageIcon::Stop, MessageButtons::Ok, ProgramTitle});
        const QString apostrophe = Describe({u"操作员姓名之中有特殊字符<'>,请删除。"_s,
                                             MessageIcon::Exclamation, MessageButtons::Ok, u"提示："_s});
        QTest::newRow("no authority") << u"bob"_s << -1 << noAuthority;
        QTest::newRow("no authority comes before the apostrophe") << u"o'k"_s << -1 << noAuthority;
        // Index 1 is a valid choice, so the apostrophe is the only thing left to refuse. It is
        // found although the name also has blanks around it.
        QTest::newRow("apostrophe") << u" o'k "_s << 1 << apostrophe;
    }
    void saveRefusals() {
        QFETCH(QString, name);
        QFETCH(int, authority);
        QFETCH(QString, expected);
        TestLibrary lib;
        MessageRecorder rec;
        // Saving without a connection ends the program, as a later test shows. Opening one here
        // leaves the refusal as the only possible outcome.
        gdeclar.gConn = OpenLibraryConnection();
        Window w;
        w->Text1->setText(name);
        w->Text2->setText(u"pw"_s);
        w->Text3->setText(u"pw"_s);
        w->cmbAuthority->setCurrentIndex(authority);
        // click() does nothing on a disabled button. It works here because setting the name above
        // has already enabled saving.
        w->Command1->click();
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(Describe(rec.messages[0]), expected);
        // A library made without an account list holds just administrator, so this shows that
        // nothing was added.
        QCOMPARE(StoredNames(lib), QStringList{u"administrator"_s});
        // A refusal keeps the entries as typed, outer blanks included.
        QCOMPARE(w->Text1->text(), name);
        QCOMPARE(w->Text2->text(), u"pw"_s);
    }

    // The last column is the entry that must log in afterwards: " pw " is stored so that "pw"
    // works. The authority is an index, so 1 selects "0" for the administrator and 0 selects "1"
    // for the ordinary operator.
    void saveAddsTheTrimmedAccount_data() {
        QTest::addColumn<QString>("typedName");
        QTest::addColumn<QString>("typedPassword");
        QTest::addColumn<int>("authority");
        QTest::addColumn<QString>("loginEntry");
        QTest::newRow("blanks around, administrator") << u"  bob "_s << u" pw "_s << 1 << u"pw"_s;
        QTest::newRow("empty password, ordinary") << u"bob"_s << QString() << 0 << QString();
    }
    void saveAddsTheTrimmedAccount() {
        QFETCH(QString, typedName);
        QFETCH(QString, typedPassword);
        QFETCH(int, authority);
        QFETCH(QString, loginEntry);
        TestLibrary lib;
        MessageRecorder rec;
        gdeclar.gConn = OpenLibraryConnection();
        Window w;
        w->Text1->setText(typedName);
        w->Text2->setText(typedPassword);
        w->Text3->setText(typedPassword);
        w->cmbAuthority->setCurrentIndex(authority);
        // Read back from the list, so the expected class follows the index without the test
        // repeating the mapping.
        const QString chosen = w->cmbAuthority->currentText();
        w->Command1->click();

        QCOMPARE(rec.messages.size(), 1);
        // Only the row with the empty password gets in here, and only on the server. With a
        // library file the same row goes on and stores the account.
        if (TestLibrary::OnServer() && loginEntry.isEmpty()) {
            // The server takes no empty password: a refusal naming the rule, nothing stored, the program goes
            // on.
            QCOMPARE(Describe(rec.messages[0]),
                     Describe({u"数据库服务器不接受空密码：请输入一个密码，它不能为空，也不能只有空格。"_s,
                               MessageIcon::Exclamation, MessageButtons::Ok, u"系统提示"_s}));
            QCOMPARE(rec.programEnds(), 0);
            QCOMPARE(StoredNames(lib), QStringList{u"administrator"_s});
            return;
        }
        QCOMPARE(Describe(rec.messages[0]),
                 Describe({u"操作员< bob >添加成功!    "_s, MessageIcon::Information, MessageButtons::Ok,
                           ProgramTitle}));
        // Looked up by the trimmed name, so finding exactly one row already shows that "  bob "
        // lost its blanks.
        Recordset stored = lib.query(u"select * from admin where \"UserID\" = 'bob'"_s);
        QCOMPARE(stored.RecordCount(), 1);
        QCOMPARE(stored.Field(u"UserID"_s).toText(), u"bob"_s);
        QCOMPARE(stored.Field(u"Class"_s).toText(), chosen);
        const QString hash = stored.Field(u"Password"_s).toText();
        if (TestLibrary::OnServer()) {
            // The server checks the password; the row holds nothing that could.
            QCOMPARE(hash, ServerAccounts::NoSecret);
            QVERIFY(TestLibrary::LogsIn(u"bob"_s, loginEntry));
            // Shows that the password is really checked and not merely accepted whatever it is;
            // the file branch does the same with VerifyPassword.
            QVERIFY(!TestLibrary::LogsIn(u"bob"_s, u"other"_s));
        } else {
            QVERIFY(hash.startsWith(u"$argon2id$"_s));
            QVERIFY(VerifyPassword(loginEntry, hash));
            QVERIFY(!VerifyPassword(u"other"_s, hash));
        }

        // The list was refilled after the save: two accounts and three blank rows, with bob after
        // administrator.
        QCOMPARE(GridRows(w->Grid1),
                 Expected({{u"administrator"_s, u"******"_s, u"0"_s}, {u"bob"_s, u"******"_s, chosen}}));
        QCOMPARE(w->iOperatorCount, 2);
        QVERIFY(w->Text1->text().isEmpty() && w->Text2->text().isEmpty() && w->Text3->text().isEmpty());
        // The chosen authority stays while the three text fields are emptied. The empty name
        // disables saving again, and the focus returns to the name field, ready for another
        // account.
        QCOMPARE(w->cmbAuthority->currentText(), chosen);
        QVERIFY(!w->Command1->isEnabled());
        QVERIFY(w->Text1->hasFocus());
    }

    // The message names the account as typed but trimmed: it says "ZHANG" although the stored name
    // is "zhang", and " li  " becomes "li".
    void saveRefusesANameThatExistsInAnyLetterCase_data() {
        QTest::addColumn<QString>("typedName");
        QTest::addColumn<QString>("announced");
        QTest::newRow("other letter case") << u"ZHANG"_s << u"ZHANG"_s;
        QTest::newRow("blanks around") << u" li  "_s << u"li"_s;
    }
    void saveRefusesANameThatExistsInAnyLetterCase() {
        QFETCH(QString, typedName);
        QFETCH(QString, announced);
        TestLibrary lib({10, 5, 60, 30}, kThreeAccounts);
        MessageRecorder rec;
        gdeclar.gConn = OpenLibraryConnection();
        Window w;
        w->Text1->setText(typedName);
        w->Text2->setText(u"new"_s);
        w->Text3->setText(u"new"_s);
        // An authority must be chosen, or the refusal for the missing one would come before the
        // search for the name.
        w->cmbAuthority->setCurrentIndex(1);
        w->Command1->click();
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(Describe(rec.messages[0]),
                 Describe({u"操作员< "_s + announced + u" >已经存在,不能继续!    "_s,
                           MessageIcon::Information, MessageButtons::Ok, ProgramTitle}));
        QCOMPARE(StoredNames(lib), QStringList({u"administrator"_s, u"zhang"_s, u"li"_s}));
        // The existing account keeps its password, so a repeated name does not act as a change of
        // password.
        QCOMPARE(lib.scalar(u"select \"Password\" from admin where \"UserID\" = 'zhang'"_s).toText(),
                 u"zpw"_s);
        // Only the name is emptied. The password pair and the authority stay, so a different name
        // is all that has to be entered.
        QVERIFY(w->Text1->text().isEmpty());
        QCOMPARE(w->Text2->text(), u"new"_s);
        QCOMPARE(w->Text3->text(), u"new"_s);
        QCOMPARE(w->cmbAuthority->currentText(), u"0"_s);
    }

    void saveWithoutALoginConnectionEndsTheProgram() {
        TestLibrary lib;
        MessageRecorder rec;
        Window w;
        // The name and the authority are both valid, so no earlier refusal can stop the save
        // before it needs gConn, which init() left unset.
        w->Text1->setText(u"bob"_s);
        w->cmbAuthority->setCurrentIndex(0);
        // The handler itself, not click(): the recorder's ending is a throw, and a throw through
        // Qt's signal code is unsupported (it skips the clean-up of a guard there, which leaks).
        QVERIFY_THROWS_EXCEPTION(ProgramEnded, w->Command1_Click());
        // The program ends exactly once, and the account list is unchanged.
        QCOMPARE(rec.programEnds(), 1);
        QCOMPARE(StoredNames(lib), QStringList{u"administrator"_s});
    }

    // Letter case counts here but outer blanks do not: " abc" and "abc  " pass as equal. The
    // password change window is stricter and refuses entries that differ by a trailing blank.
    void repeatCheckOnLeavingTheRepeatField_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("repeated");
        QTest::addColumn<bool>("mismatch");
        QTest::newRow("different") << u"abc"_s << u"abd"_s << true;
        QTest::newRow("letter case") << u"abc"_s << u"ABC"_s << true;
        QTest::newRow("differ only by blanks") << u" abc"_s << u"abc  "_s << false;
        QTest::newRow("both empty") << QString() << QString() << false;
    }
    void repeatCheckOnLeavingTheRepeatField() {
        QFETCH(QString, password);
        QFETCH(QString, repeated);
        QFETCH(bool, mismatch);
        TestLibrary lib;
        MessageRecorder rec;
        Window w;
        // Focus changes reach the fields only in an active window, and the check under test hangs
        // on one.
        QVERIFY(QTest::qWaitForWindowActive(w.w));
        w->Text2->setText(password);
        w->Text3->setText(repeated);
        w->Text3->setFocus();
        // The repeat field must really have the focus first; otherwise the next line would not
        // leave it and no check would run.
        QVERIFY(w->Text3->hasFocus());
        w->Text1->setFocus();
        // Entries that agree let the focus move on as asked and leave both fields as they are.
        if (!mismatch) {
            QVERIFY(rec.messages.isEmpty());
            QCOMPARE(w->Text2->text(), password);
            QCOMPARE(w->Text3->text(), repeated);
            QVERIFY(w->Text1->hasFocus());
            return;
        }
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(Describe(rec.messages[0]),
                 Describe({u"两次口令不符，请重新再来    "_s, MessageIcon::Information, MessageButtons::Ok,
                           u"口令不符"_s}));
        QVERIFY(w->Text2->text().isEmpty());
        QVERIFY(w->Text3->text().isEmpty());
        // The focus is in the password field and not in the name field the test moved to, so the
        // refusal overrides the move.
        QVERIFY(w->Text2->hasFocus());
    }

    // The last row meets both conditions, a protected name and a single account. It expects the
    // protected message, so the name is checked before the number of accounts.
    void deleteRefusals_data() {
        QTest::addColumn<Accounts>("accounts");
        QTest::addColumn<QString>("expected");
        const QString isProtected =
            Describe({u"管理员不能被删除"_s, MessageIcon::Stop, MessageButtons::Ok, ProgramTitle});
        const QString lastOne = Describe({u"仅剩下当前用户了,不能继续,请注意!    "_s, MessageIcon::Question,
                                          MessageButtons::Ok, u"不能删除"_s});
        QTest::newRow("protected account")
            << Accounts{{u"administrator"_s, u"a"_s, u"0"_s}, {u"zhang"_s, u"z"_s, u"1"_s}} << isProtected;
        QTest::newRow("single account") << Accounts{{u"zhang"_s, u"z"_s, u"0"_s}} << lastOne;
        QTest::newRow("single protected account")
            << Accounts{{u"administrator"_s, u"a"_s, u"0"_s}} << isProtected;
    }
    void deleteRefusals() {
        QFETCH(Accounts, accounts);
        QFETCH(QString, expected);
        TestLibrary lib({10, 5, 60, 30}, accounts);
        MessageRecorder rec;
        gdeclar.gConn = OpenLibraryConnection();
        Window w;
        DoubleClick(w->Grid1, 0, 0);
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(Describe(rec.messages[0]), expected);
        // Compared with the size of the row's own list, since the data rows start with different
        // numbers of accounts.
        QCOMPARE(lib.count(u"admin"_s), accounts.size());
        QVERIFY(rec.problems().isEmpty());
    }

    void anyCellOfARowProposesItsAccount_data() {
        QTest::addColumn<int>("column");
        QTest::newRow("name") << 0;
        QTest::newRow("password mask") << 1;
        QTest::newRow("authority") << 2;
    }
    void anyCellOfARowProposesItsAccount() {
        QFETCH(int, column);
        // Only the exact name "administrator" is protected.
        TestLibrary lib({10, 5, 60, 30},
                        {{u"Administrator"_s, u"a"_s, u"0"_s}, {u"zhang"_s, u"z"_s, u"1"_s}});
        MessageRecorder rec;
        // Two accounts are present, so the refusal for the last remaining one cannot get in the
        // way of the question.
        gdeclar.gConn = OpenLibraryConnection();
        Window w;
        // Set before the double-click, because the question is asked while the click is being
        // handled.
        rec.answer({MessageAnswer::No});
        DoubleClick(w->Grid1, 0, column);
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(Describe(rec.messages[0]),
                 Describe({u"真的要删除[Administrator]操作员吗（Y/N）？"_s, MessageIcon::Question,
                           MessageButtons::YesNo, u"确认删除"_s}));
        QCOMPARE(StoredNames(lib), QStringList({u"Administrator"_s, u"zhang"_s}));
        // Two accounts and three blank rows: answering No leaves the list as it was.
        QCOMPARE(w->Grid1->rowCount(), 5);
        QVERIFY(rec.problems().isEmpty());
    }

    void anEmptyRowDoesNothing() {
        TestLibrary lib({10, 5, 60, 30}, kThreeAccounts);
        MessageRecorder rec;
        gdeclar.gConn = OpenLibraryConnection();
        Window w;
        // With three accounts the blank rows are 3, 4 and 5. The first and the last are tried, in
        // different columns, and no question may appear for either.
        DoubleClick(w->Grid1, 3, 0);
        DoubleClick(w->Grid1, 5, 2);
        QVERIFY(rec.messages.isEmpty());
        QCOMPARE(lib.count(u"admin"_s), 3);
    }

    void yesDeletesTheAccountAndRefillsTheList() {
        TestLibrary lib({10, 5, 60, 30}, kThreeAccounts);
        MessageRecorder rec;
        gdeclar.gConn = OpenLibraryConnection();
        Window w;
        // Added elsewhere: shows only once the list is refilled.
        lib.exec(u"insert into admin values ('wang', 'w', '1')"_s);
        rec.answer({MessageAnswer::Yes});
        // Row 1 is zhang. Both the question and the report of success come up during this call.
        DoubleClick(w->Grid1, 1, 0);
        QCOMPARE(rec.messages.size(), 2);
        QCOMPARE(rec.messages[0].prompt, u"真的要删除[zhang]操作员吗（Y/N）？"_s);
        QCOMPARE(Describe(rec.messages[1]), Describe({u"删除成功,数据库已更新"_s, MessageIcon::Information,
                                                      MessageButtons::Ok, u"系统提示"_s}));
        // The rows left keep their order, and wang, added last, comes at the end.
        QCOMPARE(StoredNames(lib), QStringList({u"administrator"_s, u"li"_s, u"wang"_s}));
        QCOMPARE(GridRows(w->Grid1), Expected({{u"administrator"_s, u"******"_s, u"0"_s},
                                               {u"li"_s, u"******"_s, u"0"_s},
                                               {u"wang"_s, u"******"_s, u"1"_s}}));
        // The count is the same as on opening, 3 - 1 + 1, so it is the rows above that prove the
        // refill.
        QCOMPARE(w->iOperatorCount, 3);
        QVERIFY(!w->Grid1->isHidden());
        QVERIFY(rec.problems().isEmpty());
    }

    // Left open through a re-login, the window changes no account until an administrator is back.
    void noAccountChangesOnceTheOperatorIsNoLongerAnAdministrator_data() {
        // The grade travels as an int and is cast back to the enum in the test.
        QTest::addColumn<int>("grade");
        QTest::newRow("re-login pending") << int(UserGrade::Pending);
        QTest::newRow("ordinary operator") << int(UserGrade::Ordinary);
    }
    void noAccountChangesOnceTheOperatorIsNoLongerAnAdministrator() {
        QFETCH(int, grade);
        TestLibrary lib({10, 5, 60, 30}, kThreeAccounts);
        MessageRecorder rec;
        gdeclar.gConn = OpenLibraryConnection();
        Window w;
        // Lowered only after the window was opened by an administrator, so the grade has to be
        // looked at when an action starts and not just on opening.
        gdeclar.gUserGrade = UserGrade(grade);
        const Message refusal{u"您没有足够的权限来添加用户，请用管理员身份登陆"_s, MessageIcon::Information,
                              MessageButtons::Ok, ProgramTitle};
        w->Text1->setText(u"wang"_s);
        // Chosen by text, which selects index 1. With the name and the authority both valid, the
        // grade is the only reason left to refuse.
        w->cmbAuthority->setCurrentIndex(w->cmbAuthority->findText(u"0"_s));
        w->Command1->click();
        // No answer is queued, because the refusal has to come before the question whether to
        // delete.
        DoubleClick(w->Grid1, 1, 0);
        QCOMPARE(rec.messages.size(), 2);
        QCOMPARE(Describe(rec.messages[0]), Describe(refusal));
        QCOMPARE(Describe(rec.messages[1]), Describe(refusal));
        QCOMPARE(StoredNames(lib), QStringList({u"administrator"_s, u"zhang"_s, u"li"_s}));
        // The refusal does not empty the name, so the entry is still there once an administrator
        // is back.
        QCOMPARE(w->Text1->text(), u"wang"_s);
        QVERIFY(rec.problems().isEmpty());
    }

    void aRefusedDeleteIsReportedAsAFailure() {
        TestLibrary lib({10, 5, 60, 30}, kThreeAccounts);
        MessageRecorder rec;
        gdeclar.gConn = OpenLibraryConnection();
        Window w;
        // The trigger makes the database itself reject the delete after the user has said Yes. Its
        // text must turn up in the report, which shows that the cause is passed on.
        lib.exec(
            u"create trigger keep before delete on admin begin select raise(abort, '帐号被锁定'); end"_s);
        // Added after the window was opened, so it gets into the list only through a refill: four
        // accounts and three blank rows make the 7 rows expected below.
        lib.exec(u"insert into admin values ('wang', 'w', '1')"_s);
        rec.answer({MessageAnswer::Yes});
        DoubleClick(w->Grid1, 1, 0);
        QCOMPARE(rec.messages.size(), 2);
        const Message &report = rec.messages[1];
        QVERIFY2(report.prompt.startsWith(u"我们很抱歉的提示您系统发生了如下错误: "_s),
                 qPrintable(report.prompt));
        QVERIFY(report.prompt.contains(u"帐号被锁定"_s));
        QCOMPARE(report.icon, MessageIcon::Stop);
        QCOMPARE(report.title, ProgramTitle);
        QCOMPARE(StoredNames(lib), QStringList({u"administrator"_s, u"zhang"_s, u"li"_s, u"wang"_s}));
        // Refilled as after any delete, so the account is still listed.
        QCOMPARE(w->Grid1->rowCount(), 7);
        QCOMPARE(GridRow(w->Grid1, 1), QStringList({u"zhang"_s, u"******"_s, u"1"_s}));
        // A failed delete is reported and the program goes on, unlike a save without a connection.
        QCOMPARE(rec.programEnds(), 0);
    }

    void escapeCloses() {
        TestLibrary lib;
        MessageRecorder rec;
        Window w;
        // The key is meant for an active window, so the test waits for that before sending it.
        QVERIFY(QTest::qWaitForWindowActive(w.w));
        QTest::keyClick(w->Text1, Qt::Key_Escape);
        // Closing also deletes the window, possibly a turn of the event loop later, so the pointer
        // is polled until it is null.
        QTRY_VERIFY(w.w.isNull());
    }
};

// Provides main() for this test program with the QApplication that the window and its styles need.
QTEST_MAIN(tst_frmoperator)
#include "tst_frmoperator.moc"
