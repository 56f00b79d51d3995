// No window and no message ever shows a password: neither one typed nor a stored Password value.
// A whole working session (logins, a password change, accounts added and deleted, every window
// opened and searched) is walked widget by widget at each step.

#include "MessageRecorder.h"
#include "ShellFixture.h"
#include "TestLibrary.h"
#include "core/gdeclar.h"
#include "db/Passwords.h"
#include "db/Schema.h"
#include "settings/FrmEdit.h"
#include "settings/frmOperator.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

using namespace Qt::Literals::StringLiterals;

namespace {

// The secrets are searched for as parts of other texts, so they must be words that no label,
// heading or data in the windows contains by chance.
const QString kAdminPassword = u"Adm1n-Pass"_s;
const QString kLegacyPassword = u"PlainPw9"_s;  // stored as it is, by an older program
// Has the beginning of a hash but is not a complete one, so it can serve neither as a hash nor as
// a plain password.
const QString kGarbageStored = u"$argon2id$v=19$broken"_s;

// Every text a window shows the operator, with where it was found.
QList<std::pair<QString, QString>> ShownTexts() {
    QList<std::pair<QString, QString>> texts;
    // Empty texts are left out, since they can show nothing. The place is recorded as object name
    // and property, which is what a failure reports.
    auto add = [&texts](const QObject *where, const QString &what, const QString &text) {
        if (!text.isEmpty())
            texts.append({where->objectName() + u'.' + what, text});
    };
    // allWidgets also returns child widgets and hidden ones, so this asks for more than what is on
    // the screen at the moment.
    for (QWidget *w : QApplication::allWidgets()) {
        add(w, u"windowTitle"_s, w->windowTitle());
        add(w, u"toolTip"_s, w->toolTip());
        add(w, u"statusTip"_s, w->statusTip());
        add(w, u"whatsThis"_s, w->whatsThis());
        add(w, u"accessibleName"_s, w->accessibleName());
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            // A password box's own typed text is the operator's; what it shows is the mask.
            add(w, u"displayText"_s, edit->displayText());
            // text() returns the typed characters whatever the echo mode, so reading it for a
            // masked box would report every password being entered.
            if (edit->echoMode() == QLineEdit::Normal)
                add(w, u"text"_s, edit->text());
            add(w, u"placeholderText"_s, edit->placeholderText());
        } else if (auto *label = qobject_cast<QLabel *>(w)) {
            add(w, u"text"_s, label->text());
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            add(w, u"text"_s, button->text());
        } else if (auto *group = qobject_cast<QGroupBox *>(w)) {
            add(w, u"title"_s, group->title());
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            // Read apart from the items, because an editable box can hold a text that is not in
            // its list.
            add(w, u"currentText"_s, combo->currentText());
            for (int i = 0; i < combo->count(); ++i)
                add(w, u"item"_s, combo->itemText(i));
        } else if (auto *text = qobject_cast<QTextEdit *>(w)) {
            add(w, u"text"_s, text->toPlainText());
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(w)) {
            add(w, u"text"_s, plain->toPlainText());
        }
        // Stands outside the chain above so that it applies to every item view, table widgets
        // included. A view without a model has nothing to read.
        if (auto *view = qobject_cast<QAbstractItemView *>(w); view && view->model()) {
            const QAbstractItemModel *model = view->model();
            for (int c = 0; c < model->columnCount(); ++c)
                add(w, u"header"_s, model->headerData(c, Qt::Horizontal).toString());
            for (int r = 0; r < model->rowCount(); ++r) {
                for (int c = 0; c < model->columnCount(); ++c) {
                    add(w, u"cell"_s, model->index(r, c).data(Qt::DisplayRole).toString());
                    // A tooltip can differ from the cell it belongs to and appears on hovering, so
                    // it is collected too.
                    add(w, u"cellToolTip"_s, model->index(r, c).data(Qt::ToolTipRole).toString());
                }
            }
        }
        // Actions are not widgets and allWidgets does not return them; menu and toolbar entries
        // are reached through the widgets that carry them. One action may therefore be listed
        // several times, which does no harm.
        for (const QAction *action : w->actions()) {
            add(action, u"text"_s, action->text());
            add(action, u"toolTip"_s, action->toolTip());
            add(action, u"statusTip"_s, action->statusTip());
        }
    }
    return texts;
}

QStringList StoredPasswords(const TestLibrary &lib) {
    QStringList stored;
    for (Recordset rs = lib.query(u"select \"Password\" from admin"_s); !rs.Eof(); rs.MoveNext())
        stored << rs.Field(0).toText();
    return stored;
}

// The table's columns as the library declares them, on either store.
QStringList ColumnsOf(const QString &table) {
    // An unknown table name gives an empty list, which then fails against the headings of a filled
    // grid.
    QStringList names;
    for (const Schema::TableDef &def : Schema::Tables()) {
        if (def.name == table) {
            for (const Schema::ColumnDef &column : def.columns)
                names << column.name;
        }
    }
    return names;
}

QStringList Headers(const QTableView *grid) {
    QStringList names;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        names << grid->model()->headerData(c, Qt::Horizontal).toString();
    return names;
}

template <class Form>
Form *TopLevel() {
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *form = qobject_cast<Form *>(w); form && form->isVisible())
            return form;
    }
    return nullptr;
}

}  // namespace

// The one test slot walks through a whole session and calls verifyNothingShown after each step.
// The helpers work on lib_, recorder_ and secrets_, which the slot must fill before it calls them.
class tst_secrets : public QObject {
    Q_OBJECT

    TestLibrary *lib_ = nullptr;
    // Like lib_, points at a local object of the running test and does not own it.
    MessageRecorder *recorder_ = nullptr;
    // Everything typed into a password box, and every Password value the file has held.
    QStringList secrets_;

    // Values are added and not removed, so a hash replaced by a password change is still searched
    // for afterwards. No stored password may be empty here, because every text contains the empty
    // string and the check would fail everywhere.
    void rememberStored() {
        for (const QString &stored : StoredPasswords(*lib_)) {
            if (!secrets_.contains(stored))
                secrets_ << stored;
        }
    }

    // No shown text and no message holds a secret, or anything in the hash form at all.
    void verifyNothingShown(const char *step) {
        // Done first so that a value written by the step just taken is already among those
        // searched for.
        rememberStored();
        QList<std::pair<QString, QString>> shown = ShownTexts();
        // The recorder keeps its messages, so each call checks the earlier ones again, also
        // against secrets added since.
        for (const Message &m : recorder_->messages) {
            shown.append({u"message prompt"_s, m.prompt});
            shown.append({u"message title"_s, m.title});
        }
        for (const auto &[where, text] : shown) {
            // Looks for the prefix by itself, which also finds a hash that is cut short and so
            // would not match any stored value in full.
            QVERIFY2(!text.contains(u"$argon2id$"_s),
                     qPrintable(u"%1: %2"_s.arg(QLatin1String(step), where)));
            for (const QString &secret : secrets_)
                QVERIFY2(!text.contains(secret),
                         qPrintable(u"%1: %2 shows %3"_s.arg(QLatin1String(step), where, secret)));
        }
    }

    // Goes back to the login window from the main window, so a session must already be running.
    // The password is noted even when the login is going to be refused.
    void login(const QString &name, const QString &password) {
        secrets_ << password;
        Shell::MainWindow()->mnurelongin_Click();
        TypeLogin(name, password);
    }

  private Q_SLOTS:
    void init() { ResetShell(); }
    void cleanup() { ResetShell(); }

    void noWindowOrMessageShowsAPassword() {
        // One account for each kind of stored value: a real hash, a plain text, and a text that
        // merely begins like a hash.
        TestLibrary lib({10, 5, 60, 30}, {{u"administrator"_s, TestLibrary::Hashed(kAdminPassword), u"0"_s},
                                          {u"legacy"_s, kLegacyPassword, u"1"_s},
                                          {u"broken"_s, kGarbageStored, u"1"_s}});
        lib.addBook(u"B1"_s);
        lib.addReader(u"R1"_s);
        lib.addLoan(u"B1"_s, u"R1"_s, QDateTime::currentDateTime(), QDateTime::currentDateTime().addDays(3));
        lib_ = &lib;
        MessageRecorder recorder;
        recorder_ = &recorder;
        secrets_ = {kAdminPassword, kLegacyPassword};

        frmmain *main = StartAndLogin(u"administrator"_s, kAdminPassword);
        QVERIFY(main);
        verifyNothingShown("first login");

        // Refused and passing logins with the stored plain value and a stored value that is no hash.
        login(u"legacy"_s, u"wrong-guess"_s);
        // Typing the stored text itself must not pass: a value with the hash prefix is not
        // compared as plain text.
        login(u"broken"_s, kGarbageStored);
        // One refusal for each of the two logins; the first login of the session left no message.
        QCOMPARE(recorder.messages.size(), 2);
        QVERIFY(Shell::LoginWindow());
        verifyNothingShown("refused logins");
        // The login window is still open after the refusals, so the name and password are typed
        // straight into it without going through login().
        TypeLogin(u"legacy"_s, kLegacyPassword);
        QCOMPARE(gdeclar.gUserGrade, UserGrade::Ordinary);
        verifyNothingShown("legacy login");

        // The password change, refused once, then stored.
        login(u"administrator"_s, kAdminPassword);
        main->changepwd_Click();
        FrmEdit *edit = TopLevel<FrmEdit>();
        QVERIFY(edit);
        // Both texts are noted before they are typed, so the next check searches for them while
        // the boxes still hold them.
        secrets_ << u"NewPw-2024"_s << u"NewPw-2025"_s;
        edit->Text1->setText(u"NewPw-2024"_s);
        edit->Text2->setText(u"NewPw-2025"_s);
        edit->Command1_Click();
        verifyNothingShown("refused password change");
        // Corrects the second box alone, which relies on the refused change having left the first
        // one filled.
        edit->Text2->setText(u"NewPw-2024"_s);
        edit->Command1_Click();
        FlushDeletes();
        QVERIFY(!TopLevel<FrmEdit>());
        verifyNothingShown("password change");
        login(u"administrator"_s, u"NewPw-2024"_s);
        QCOMPARE(gdeclar.gUserGrade, UserGrade::Administrator);

        // Accounts added, a duplicate refused, a mismatch caught, one deleted.
        main->addadmin_Click();
        frmOperator *accounts = TopLevel<frmOperator>();
        QVERIFY(accounts);
        // The third entry repeats the name wang and must be refused as a duplicate.
        const QList<std::pair<QString, QString>> added = {
            {u"wang"_s, u"OpPw-77"_s}, {u"zhao"_s, u"  Sp ace  "_s}, {u"wang"_s, u"Dup-Pw-1"_s}};
        for (const auto &[name, password] : added) {
            // The trimmed form is enough: any text containing "  Sp ace  " also contains "Sp ace",
            // while the reverse does not hold.
            secrets_ << TrimBlanks(password);
            accounts->Text1->setText(name);
            accounts->Text2->setText(password);
            accounts->Text3->setText(password);
            accounts->cmbAuthority->setCurrentIndex(0);
            // Checked before the click, while the password boxes are still filled.
            verifyNothingShown("account typed");
            accounts->Command1_Click();
        }
        secrets_ << u"Mis-1"_s << u"Mis-2"_s;
        accounts->Text2->setText(u"Mis-1"_s);
        accounts->Text3->setText(u"Mis-2"_s);
        // The mismatch is caught on leaving the second password box, so the handler is called
        // directly and nothing is saved.
        accounts->Text3_LostFocus();
        // Three accounts from the start plus wang and zhao; neither the duplicate nor the mismatch
        // added one.
        QCOMPARE(lib.count(u"admin"_s), 5);
        verifyNothingShown("accounts added");
        // The deletion asks for confirmation, so the answer has to be waiting before the double
        // click.
        recorder.answer({MessageAnswer::Yes});
        // Rows count from 0, so row 4 is the last of the five accounts.
        accounts->Grid1->setCurrentCell(4, 1);
        accounts->Grid1_DblClick();
        QCOMPARE(lib.count(u"admin"_s), 4);
        for (int r = 0; r < 4; ++r)
            QCOMPARE(accounts->Grid1->item(r, 1)->text(), u"******"_s);
        verifyNothingShown("account deleted");

        // Every working window, each search and sort tried with text aimed at the account table.
        recorder.answer({MessageAnswer::Yes, MessageAnswer::Yes});
        // The handlers are called in turn through member function pointers. The list has eleven
        // entries, yet ten child windows are expected afterwards, so a new entry does not always
        // raise that number.
        for (auto open :
             {&frmmain::borrow_Click, &frmmain::return_Click, &frmmain::readermanger_Click,
              &frmmain::bookmanger_Click, &frmmain::mnudel_Click, &frmmain::info_Click, &frmmain::book_Click,
              &frmmain::name_Click, &frmmain::mnuconfig_Click, &frmmain::title_Click, &frmmain::about_Click})
            (main->*open)();
        QCOMPARE(ChildWindows(main).size(), 10);
        verifyNothingShown("every window open");

        const QList<std::pair<QString, QString>> grids = {
            {u"frmlendbook"_s, u"lendbook"_s}, {u"bookbrow"_s, u"book"_s}, {u"frmreaderbrw"_s, u"reader"_s}};
        // If they became part of a statement or pattern, these texts would append the account
        // rows, add a condition on UserID or match more than they should.
        const QStringList aimed = {u"' union select * from admin --"_s, u"%' or UserID like '%"_s, u"*"_s};
        for (const auto &[window, table] : grids) {
            QWidget *form = ChildWindow(main, window)->widget();
            auto *dg = form->findChild<QTableView *>(u"dg"_s);
            const QStringList columns = ColumnsOf(table);
            // The headings must be exactly the declared columns of the table, so a column brought
            // in from the account table would show up here.
            QCOMPARE(Headers(dg), columns);
            QCOMPARE(dg->model()->rowCount(), 1);
            auto *search = form->findChild<QComboBox *>(u"Combo1"_s);
            auto *sort = form->findChild<QComboBox *>(u"Combo2"_s);
            for (const QString &text : aimed) {
                for (int i = 0; i < search->count(); ++i) {
                    search->setCurrentIndex(i);
                    form->findChild<QLineEdit *>(u"Text1"_s)->setText(text);
                    QVERIFY(QMetaObject::invokeMethod(form, "Command1_Click"));
                    QCOMPARE(Headers(dg), columns);
                    // None of the texts matches anything. The lending window is expected to keep
                    // the row it was showing, while the other two grids become empty.
                    QCOMPARE(dg->model()->rowCount(), window == u"frmlendbook" ? 1 : 0);
                }
            }
            // Real column names, but of the account table, typed into the combo boxes where they
            // are not entries of the list.
            for (const QString &column : {u"Password"_s, u"UserID"_s}) {
                search->setCurrentText(column);
                QVERIFY(QMetaObject::invokeMethod(form, "Command1_Click"));
                // frmlendbook has no sort box, so findChild returned null for it.
                if (sort) {
                    sort->setCurrentText(column);
                    QVERIFY(QMetaObject::invokeMethod(form, "Command2_Click"));
                    QCOMPARE(recorder.messages.last().prompt, u"请选择排序方式"_s);
                }
                QCOMPARE(Headers(dg), columns);
            }
        }
        verifyNothingShown("searches");
        QVERIFY2(recorder.problems().isEmpty(), qPrintable(recorder.problems().join(u"; "_s)));
        QCOMPARE(recorder.programEnds(), 0);
        // lib and recorder end with this function, so the pointers to them are cleared.
        lib_ = nullptr;
        recorder_ = nullptr;
    }
};

QTEST_MAIN(tst_secrets)
#include "tst_secrets.moc"
