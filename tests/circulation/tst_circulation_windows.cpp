// The lending and returning windows: their controls, keys, fields and the frame's place.

#include "MessageRecorder.h"
#include "TestLibrary.h"
#include "circulation/frmborrow.h"
#include "circulation/frmreturn.h"
#include "core/Clock.h"
#include "core/gdeclar.h"
#include "forms/FormSupport.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds the lending or returning window by name, drives it with key presses and clicks, then
// compares its controls, the recorded messages and the rows left in the library. Desk supplies the
// state behind a command: one loan, one book on the shelf, the rules, a clock stopped at kNow and
// a message recorder. It must be created before a command runs, because the rules and the clock
// are program-wide. The tests of controls and layout do without it.
const QDateTime kNow(QDate(2024, 3, 5), QTime(10, 15, 30));

// Any name other than frmborrow gives the returning window, so a misspelt name is not caught here.
// controls() compares objectName with the requested name for that reason.
WorkingWindow *MakeWindow(const QString &name) {
    if (name == u"frmborrow")
        return new frmborrow;
    return new frmreturn;
}

template <typename T>
T *Child(QWidget *form, const QString &name) {
    // findChild searches the whole tree below the form, so a field inside Frame1 is found from the
    // window as well as from the frame.
    T *child = form->findChild<T *>(name);
    // qFatal ends the whole test program, not just the current row, so callers can use the
    // returned pointer without checking it.
    if (!child)
        qFatal("no control %s", qPrintable(name));
    return child;
}

// A reader R1 with book B1 on loan (due in the future) and book B2 in the library.
struct Desk {
    Desk() {
        // Limits and periods are set for teachers first and students second. R1 is a student
        // holding 1 of 5 books, so lending B2 is not refused for the limit.
        gdeclar.gMaxBooks = {10, 5};
        gdeclar.gLoanDays = {60, 30};
        SetClockForTesting([] { return kNow; });
        lib.addReader(u"R1"_s, u"学生"_s, 1);
        lib.addBook(u"B1"_s, u"书"_s, u"借出"_s);
        lib.addBook(u"B2"_s);
        lib.addLoan(u"B1"_s, u"R1"_s, kNow.addDays(-3), kNow.addDays(27));
    }
    // The clock override is program-wide and would otherwise outlast this desk.
    ~Desk() { SetClockForTesting({}); }
    TestLibrary lib;
    MessageRecorder messages;
};

}  // namespace

class tst_circulation_windows : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void controls_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("action");
        QTest::newRow("lending") << u"frmborrow"_s << u"借书操作"_s << u"借书"_s;
        QTest::newRow("returning") << u"frmreturn"_s << u"还书操作"_s << u"还书"_s;
    }
    void controls() {
        QFETCH(QString, window);
        QFETCH(QString, caption);
        QFETCH(QString, action);
        std::unique_ptr<QWidget> form(MakeWindow(window));
        QCOMPARE(form->objectName(), window);
        QCOMPARE(form->windowTitle(), caption);
        auto *frame = Child<QGroupBox>(form.get(), u"Frame1"_s);
        QCOMPARE(frame->title(), caption);
        auto *label1 = Child<QLabel>(frame, u"Label1"_s);
        auto *label2 = Child<QLabel>(frame, u"Label2"_s);
        QCOMPARE(label1->text(), u"借书证号"_s);
        QCOMPARE(label2->text(), u"借阅图书编号"_s);
        auto *text1 = Child<QLineEdit>(frame, u"Text1"_s);
        auto *text2 = Child<QLineEdit>(frame, u"Text2"_s);
        QCOMPARE(label1->buddy(), text1);
        QCOMPARE(label2->buddy(), text2);
        for (QLineEdit *field : {text1, text2}) {
            QCOMPARE(field->text(), QString());
            QCOMPARE(field->echoMode(), QLineEdit::Normal);
            // QLineEdit cuts text at 32767 characters by default. Reading all 40000 back proves
            // that the window raised that limit.
            const QString longNumber(40000, u'7');
            field->setText(longNumber);
            QCOMPARE(field->text(), longNumber);
        }
        auto *ok = Child<QPushButton>(frame, u"borrow"_s);
        QCOMPARE(ok->text(), action);
        QVERIFY(ok->isDefault());
        QCOMPARE(Child<QPushButton>(frame, u"Command2"_s)->text(), u"取消"_s);
    }

    // Enter in a field presses `borrow`: fields cleared after success, kept after a refusal.
    void enterRunsTheCommand_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("lend") << u"frmborrow"_s << u"B2"_s << u"借阅成功"_s << true;
        QTest::newRow("lend refused") << u"frmborrow"_s << u"B1"_s << u"图书已经借出"_s << false;
        QTest::newRow("return") << u"frmreturn"_s << u"B1"_s << u"还书成功"_s << true;
        QTest::newRow("return refused")
            << u"frmreturn"_s << u"B2"_s << u"错误的图书号或图书证号码或图书已归还"_s << false;
    }
    void enterRunsTheCommand() {
        QFETCH(QString, window);
        QFETCH(QString, book);
        QFETCH(QString, answer);
        QFETCH(bool, cleared);
        Desk desk;
        std::unique_ptr<QWidget> form(MakeWindow(window));
        auto *text1 = Child<QLineEdit>(form.get(), u"Text1"_s);
        auto *text2 = Child<QLineEdit>(form.get(), u"Text2"_s);
        QTest::keyClicks(text1, u"R1"_s);
        QTest::keyClicks(text2, book);
        QTest::keyClick(text2, Qt::Key_Return);

        // Exactly one box is expected, so Return must not run the command twice.
        QCOMPARE(desk.messages.messages.size(), 1);
        QCOMPARE(desk.messages.messages[0].prompt, answer);
        QCOMPARE(text1->text(), cleared ? QString() : u"R1"_s);
        QCOMPARE(text2->text(), cleared ? QString() : book);
        // Desk starts with one loan: lending B2 makes 2 rows, returning B1 leaves 0.
        if (cleared)
            QCOMPARE(desk.lib.count(u"lendbook"_s), window == u"frmborrow" ? 2 : 0);
    }

    void escapeClosesTheLendingWindowOnly() {
        Desk desk;
        QMdiArea area;
        area.resize(900, 700);
        area.show();
        // QPointer turns null when its window is deleted, which is how the checks below tell a
        // closed window from an open one.
        QPointer<WorkingWindow> lending = new frmborrow;
        QPointer<WorkingWindow> returning = new frmreturn;
        ShowInMdiArea(&area, lending);
        ShowInMdiArea(&area, returning);
        Child<QLineEdit>(returning, u"Text1"_s)->setText(u"R1"_s);
        Child<QLineEdit>(returning, u"Text2"_s)->setText(u"B1"_s);

        // Both Escape and the cancel button are tried on the returning window. Neither may close
        // it, clear its fields or return the book typed into them.
        QTest::keyClick(Child<QLineEdit>(returning, u"Text2"_s), Qt::Key_Escape);
        Child<QPushButton>(returning, u"Command2"_s)->click();
        QTest::keyClick(Child<QLineEdit>(lending, u"Text1"_s), Qt::Key_Escape);
        // Deferred deletions wait for an event loop, and none runs here. Without this call the
        // closed lending window would still exist at the next check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(lending.isNull());
        QVERIFY(!returning.isNull());
        QCOMPARE(area.subWindowList().size(), 1);
        QCOMPARE(Child<QLineEdit>(returning, u"Text1"_s)->text(), u"R1"_s);
        QCOMPARE(Child<QLineEdit>(returning, u"Text2"_s)->text(), u"B1"_s);
        QCOMPARE(desk.messages.messages.size(), 0);
        QCOMPARE(desk.lib.count(u"lendbook"_s), 1);
    }

    void frameCentredOnActivation_data() {
        QTest::addColumn<QString>("window");
        QTest::newRow("lending") << u"frmborrow"_s;
        QTest::newRow("returning") << u"frmreturn"_s;
    }
    void frameCentredOnActivation() {
        QFETCH(QString, window);
        QMdiArea area;
        area.resize(1000, 760);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        WorkingWindow *form = MakeWindow(window);
        QMdiSubWindow *sub = ShowInMdiArea(&area, form);
        auto *frame = Child<QGroupBox>(form, u"Frame1"_s);
        // Works out the place from the subwindow's outer size, title bar and borders included. The
        // halving is done in twips before converting back, so the rounding is part of the expected
        // position. As a lambda it measures the current sizes at each call.
        const auto centred = [&] {
            const QSize outer = sub->size();
            return QPoint(
                TwipsToPixelsX((PixelsToTwipsX(outer.width()) - PixelsToTwipsX(frame->width())) / 2),
                TwipsToPixelsY((PixelsToTwipsY(outer.height()) - PixelsToTwipsY(frame->height())) / 2));
        };
        // Retries for a while, since the position may settle only after pending events are
        // handled.
        QTRY_COMPARE(frame->pos(), centred());
        QVERIFY(frame->x() > 0 && frame->y() > 0);

        // A new size alone leaves the frame; the next activation centres it again.
        const QPoint before = frame->pos();
        // Leaves a maximized state, if there is one, so that the resize below acts on a normal
        // window.
        sub->showNormal();
        sub->resize(700, 500);
        QCoreApplication::processEvents();
        QCOMPARE(frame->pos(), before);
        // Called directly, so the test needs no second window to switch to and from.
        form->Form_Activate();
        QCOMPARE(frame->pos(), centred());
        // Without this check, a resize that happened to leave the centre unchanged would let the
        // test pass without proving anything.
        QVERIFY(frame->pos() != before);
    }
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(tst_circulation_windows)
#include "tst_circulation_windows.moc"
