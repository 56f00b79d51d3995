// A desk set to a larger font: every window's labels and buttons still hold their whole text.

#include "MessageRecorder.h"
#include "ShellFixture.h"
#include "TestLibrary.h"
#include "db/Passwords.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMdiSubWindow>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The labels and buttons of a window that do not show their whole text: narrower than it asks, or
// partly under a control drawn above them.
QStringList CutOff(const QWidget *window) {
    // Gathers one line per fault found, so an empty list means that everything fits and a failing
    // test can print all the lines at once.
    QStringList cut;
    const auto check = [&](const QWidget *control, const QString &text) {
        // Asks whether the control would show if the window did, so controls hidden on purpose are
        // passed over.
        if (!control->isVisibleTo(window))
            return;
        // A label 60 wide that asks for 72 is reported with "60 < 72" after its name and text.
        if (control->width() < control->sizeHint().width())
            cut << u"%1 \"%2\" %3 < %4"_s.arg(control->objectName(), text)
                       .arg(control->width())
                       .arg(control->sizeHint().width());
        // Qt draws siblings in the order of this list, later ones on top, so only those after the
        // control can cover it. Siblings share a parent and so a coordinate system, which lets
        // their geometries be compared directly.
        const QObjectList &siblings = control->parent()->children();
        for (qsizetype i = siblings.indexOf(control) + 1; i < siblings.size(); ++i) {
            const auto *above = qobject_cast<const QWidget *>(siblings[i]);
            if (above && above->isVisibleTo(window) && above->geometry().intersects(control->geometry()))
                cut << u"%1 \"%2\" under %3"_s.arg(control->objectName(), text, above->objectName());
        }
    };
    for (const QLabel *label : window->findChildren<QLabel *>())
        check(label, label->text());
    for (const QAbstractButton *button : window->findChildren<QAbstractButton *>())
        check(button, button->text());
    return cut;
}

}  // namespace

// The global rows run each test once per font size, so the twelve windows below make 48 runs. Each
// run sets the font, builds the windows under it and passes them to CutOff, which must come back
// empty.
class tst_largefont : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Desk fonts from a little to much larger than the layout's 9 pt.
    void initTestCase_data() {
        QTest::addColumn<int>("points");
        for (int points : {10, 12, 14, 20})
            QTest::newRow(qPrintable(u"%1 pt"_s.arg(points))) << points;
    }
    // The font has to be set before a test builds its first window. The size is absolute, so the
    // size left by the previous row does not matter.
    void init() {
        ResetShell();
        QFETCH_GLOBAL(int, points);
        QFont font = QApplication::font();
        font.setPointSize(points);
        QApplication::setFont(font);
    }
    void cleanup() { ResetShell(); }

    void loginAndMainWindowHoldTheirTexts() {
        TestLibrary lib;
        MessageRecorder rec;
        frmmain *main = Shell::Start();
        QVERIFY(main);
        FrmLogin *login = Shell::LoginWindow();
        QVERIFY(login);
        // Both windows go into one list, so a single failure names the cut texts of both.
        const QStringList cut = CutOff(login) + CutOff(main);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u"; "_s)));
    }

    void everyWindowHoldsItsTexts_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("window");
        for (const auto &[item, window] :
             QList<std::pair<QString, QString>>{{u"borrow"_s, u"frmborrow"_s},
                                                {u"return"_s, u"frmreturn"_s},
                                                {u"readermanger"_s, u"frmaddreader"_s},
                                                {u"bookmanger"_s, u"frmbook"_s},
                                                {u"mnudel"_s, u"frmdel"_s},
                                                {u"info"_s, u"frmlendbook"_s},
                                                {u"book"_s, u"bookbrow"_s},
                                                {u"name"_s, u"frmreaderbrw"_s},
                                                {u"mnuconfig"_s, u"sysconfig"_s},
                                                {u"title"_s, u"frmabout"_s},
                                                {u"changepwd"_s, u"FrmEdit"_s},
                                                {u"addadmin"_s, u"frmOperator"_s}})
            QTest::newRow(qPrintable(window)) << item << window;
    }
    void everyWindowHoldsItsTexts() {
        QFETCH(QString, item);
        QFETCH(QString, window);
        TestLibrary lib({10, 5, 60, 30}, {{u"administrator"_s, TestLibrary::Hashed(u"secret"_s), u"0"_s}});
        MessageRecorder rec;
        frmmain *main = StartAndLogin(u"administrator"_s, u"secret"_s);
        QVERIFY(main);
        QAction *action = MenuItem(main, item);
        QVERIFY(action);
        // The answer must be waiting before the trigger, because the question comes up while the
        // command runs.
        rec.answer({MessageAnswer::Yes});  // the gate's question, where the command has one
        action->trigger();
        // The window is looked for among the main window's children first. FrmEdit and frmOperator
        // stand outside it, so the top-level widgets are searched next, and only a visible one
        // counts.
        QWidget *form = nullptr;
        if (QMdiSubWindow *sub = ChildWindow(main, window))
            form = sub->widget();
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!form && top->objectName() == window && top->isVisible())
                form = top;
        }
        QVERIFY2(form, qPrintable(window));
        const QStringList cut = CutOff(form);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u"; "_s)));
    }
};

QTEST_MAIN(tst_largefont)
#include "tst_largefont.moc"
