// The three data-management windows: their controls, keys and what each outcome does to the fields.

#include "Boxes.h"
#include "TestLibrary.h"
#include "core/gdeclar.h"
#include "forms/FormSupport.h"
#include "records/frmaddreader.h"
#include "records/frmbook.h"
#include "records/frmdel.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Searches the whole child tree by class and by object name, so a control of another class under
// the same name counts as missing. The warning puts the name in the test log, and the caller then
// gets null.
template <typename T>
T *Control(QWidget *form, const QString &name) {
    T *control = form->findChild<T *>(name);
    if (!control)
        qWarning("no control %s", qPrintable(name));
    return control;
}

// Labels, buttons and group boxes keep their caption behind different accessors, so each class is
// tried in turn. QAbstractButton takes in push buttons and radio buttons alike. A name that
// matches nothing gives a marker text holding that name, so a failed comparison says which control
// is absent.
QString Caption(QWidget *form, const QString &name) {
    if (auto *label = form->findChild<QLabel *>(name))
        return label->text();
    if (auto *button = form->findChild<QAbstractButton *>(name))
        return button->text();
    if (auto *frame = form->findChild<QGroupBox *>(name))
        return frame->title();
    return u"<missing "_s + name + u">"_s;
}

// Maps the control's top left corner into the form's coordinates. Without this, positions of
// controls that sit in different group boxes could not be compared, since pos() is relative to the
// parent. A missing control gives (-1, -1).
QPoint Where(QWidget *form, const QString &name) {
    QWidget *w = form->findChild<QWidget *>(name);
    return w ? w->mapTo(form, QPoint(0, 0)) : QPoint(-1, -1);
}

// Replaces the text in one step. No key events are sent and the focus does not move, so a test
// that is about keys has to send them itself.
void Type(QWidget *form, const QString &field, const QString &text) {
    Control<QLineEdit>(form, field)->setText(text);
}

}  // namespace

class tst_recordwindows : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // Qt Test runs this after each test function and after each data row. The state is global to
    // the program, so the administrator grade set by the delete test would otherwise reach
    // whatever runs next.
    void cleanup() { gdeclar = AppState{}; }

    void bookWindowControls() {
        // The form is never shown in this test, so the positions compared below are those it has
        // right after construction.
        frmbook form;
        QCOMPARE(form.objectName(), u"frmbook"_s);
        QCOMPARE(form.windowTitle(), u"添加图书"_s);
        // The four lists run in parallel: index i ties a label, its caption and its field
        // together. Index 7, for instance, is lblLabels_7, "分类" and Text8. Object names are
        // compared with letter case, so the mix of text7 and Text8 matters.
        const QStringList labels = {u"lblLabels_0"_s, u"lblLabels_1"_s, u"lblLabels_2"_s, u"lblLabels_3"_s,
                                    u"lblLabels_4"_s, u"lblLabels_5"_s, u"lblLabels_6"_s, u"lblLabels_7"_s,
                                    u"Label1"_s,      u"Label2"_s};
        const QStringList texts = {u"图书编号"_s, u"ISBN号"_s,    u"进货时间"_s, u"书名"_s, u"作者:"_s,
                                   u"出版社:"_s,  u"出版时间:"_s, u"分类"_s,     u"价格"_s, u"册数"_s};
        const QStringList fields = {u"text1"_s, u"text2"_s, u"text3"_s, u"text4"_s, u"text5"_s,
                                    u"text6"_s, u"text7"_s, u"Text8"_s, u"Text9"_s, u"Text10"_s};
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(Caption(&form, labels[i]), texts[i]);
            QLineEdit *edit = Control<QLineEdit>(&form, fields[i]);
            QVERIFY(edit);
            QCOMPARE(edit->text(), QString());
            QCOMPARE(edit->echoMode(), QLineEdit::Normal);
            // Each label stands beside its field; the first five make the left column, top to bottom.
            QVERIFY(Where(&form, labels[i]).x() < Where(&form, fields[i]).x());
            const bool left = i < 5;
            // The first field of the right column, text6, serves as the dividing line. Indexes 0
            // to 4 must lie strictly left of it and 5 to 9 must not; at i = 5 the field is
            // compared with itself, which gives false as wanted.
            QCOMPARE(Where(&form, fields[i]).x() < Where(&form, u"text6"_s).x(), left);
            // Skips 0 and 5, the tops of the two columns. At i = 5 the test would otherwise ask
            // for text5, the bottom of the left column, to be above text6, the top of the right
            // one.
            if (i % 5)
                QVERIFY(Where(&form, fields[i - 1]).y() < Where(&form, fields[i]).y());
        }
        QCOMPARE(Caption(&form, u"Command1"_s), u" 添加"_s);
        QCOMPARE(Caption(&form, u"Command2"_s), u"取消"_s);
        // Of the three windows only this one makes its add button the default; the tests of the
        // other two check that theirs is not.
        QVERIFY(Control<QPushButton>(&form, u"Command1"_s)->isDefault());
        QVERIFY(!Control<QPushButton>(&form, u"Command2"_s)->isDefault());
        QVERIFY(Where(&form, u"Command1"_s).x() < Where(&form, u"Command2"_s).x());
        QVERIFY(Where(&form, u"Command1"_s).y() > Where(&form, u"text5"_s).y());
    }

    void bookWindowEnterAddsAndKeepsTheFieldsEscCloses() {
        // The library and the recorder are declared before the form, so they are destroyed after
        // it and are still there for anything the form does while closing.
        TestLibrary lib;
        MessageRecorder rec;
        frmbook form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // The leading blank is deliberate input: both the stored row and the field must still show
        // " B1" afterwards, so the number is not trimmed on its way.
        Type(&form, u"text1"_s, u" B1"_s);
        Type(&form, u"text2"_s, u"7-02"_s);
        Type(&form, u"text4"_s, u"红楼梦"_s);
        Type(&form, u"text5"_s, u"曹雪芹"_s);
        Type(&form, u"Text9"_s, u"12.5"_s);
        Type(&form, u"Text10"_s, u"2"_s);
        QLineEdit *price = Control<QLineEdit>(&form, u"Text9"_s);
        price->setFocus();
        // The key goes to the price field and not to the button, so the book is added only if the
        // window itself turns Enter into its add command.
        QTest::keyClick(price, Qt::Key_Return);
        // Comparing the whole list with a single entry checks the box's content and also that no
        // second box appeared.
        QCOMPARE(Boxes(rec), QStringList{Box(u"新图书添加成功！"_s, MessageIcon::Information,
                                             MessageButtons::Ok, u"系统提示"_s)});
        Recordset row = lib.query(u"select * from book"_s);
        QCOMPARE(row.RecordCount(), 1);
        QCOMPARE(row.Field(u"图书编号"_s).toText(), u" B1"_s);
        QCOMPARE(row.Field(u"价格"_s).toText(), u"12.5"_s);
        QCOMPARE(row.Field(u"册数"_s).toText(), u"2"_s);
        QCOMPARE(Control<QLineEdit>(&form, u"text1"_s)->text(), u" B1"_s);
        QCOMPARE(price->text(), u"12.5"_s);

        // Escape must close without adding again, so the message count and the row count both stay
        // at 1 from the Enter above.
        QTest::keyClick(price, Qt::Key_Escape);
        QVERIFY(!form.isVisible());
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(lib.count(u"book"_s), 1);
    }

    void readerWindowControls() {
        frmaddreader form;
        QCOMPARE(form.objectName(), u"frmaddreader"_s);
        QCOMPARE(form.windowTitle(), u"建立用户"_s);
        // The pairs mix labels, group titles, radio buttons and push buttons; Caption finds the
        // right accessor for each.
        const QList<std::pair<QString, QString>> captions = {
            {u"Label1"_s, u"姓名"_s},   {u"Label3"_s, u"借书证号"_s}, {u"Label5"_s, u"班级"_s},
            {u"Frame2"_s, u"性别"_s},   {u"Frame1"_s, u"身份"_s},     {u"Option1_0"_s, u"男"_s},
            {u"Option1_1"_s, u"女"_s},  {u"Option2_0"_s, u"学生"_s},  {u"Option2_1"_s, u"教师"_s},
            {u"Command1"_s, u"添加"_s}, {u"Command2"_s, u"取消"_s}};
        for (const auto &[name, text] : captions)
            QCOMPARE(Caption(&form, name), text);
        // One option of each group is already chosen on opening, so a reader can be added without
        // touching either group.
        QVERIFY(Control<QRadioButton>(&form, u"Option1_0"_s)->isChecked());
        QVERIFY(Control<QRadioButton>(&form, u"Option2_0"_s)->isChecked());
        // Radio buttons exclude each other among the children of one parent. The two pairs need
        // separate frames, or choosing an identity would clear the chosen sex.
        QCOMPARE(Control<QRadioButton>(&form, u"Option1_1"_s)->parentWidget()->objectName(), u"Frame2"_s);
        QCOMPARE(Control<QRadioButton>(&form, u"Option2_1"_s)->parentWidget()->objectName(), u"Frame1"_s);
        QVERIFY(!Control<QPushButton>(&form, u"Command1"_s)->isDefault());
        // Fields on the left, sex above identity on the right, the class field the widest.
        QVERIFY(Where(&form, u"Text3"_s).x() < Where(&form, u"Frame2"_s).x());
        QVERIFY(Where(&form, u"Frame2"_s).y() < Where(&form, u"Frame1"_s).y());
        QVERIFY(Control<QLineEdit>(&form, u"Text3"_s)->width() >
                Control<QLineEdit>(&form, u"Text1"_s)->width());
        QVERIFY(Where(&form, u"Command1"_s).x() < Where(&form, u"Command2"_s).x());
    }

    void readerWindowIgnoresEnterAndEscAndStoresTheChosenOptions() {
        TestLibrary lib;
        MessageRecorder rec;
        frmaddreader form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        Type(&form, u"Text1"_s, u"李四"_s);
        Type(&form, u"Text2"_s, u"T1"_s);
        Type(&form, u"Text3"_s, u"语文组"_s);
        QLineEdit *card = Control<QLineEdit>(&form, u"Text2"_s);
        card->setFocus();
        // Unlike the book window, this one must neither add on Enter nor close on Escape. Both
        // keys are sent to a focused field with all the texts filled in, so missing input cannot
        // be the reason that nothing happens.
        QTest::keyClick(card, Qt::Key_Return);
        QTest::keyClick(card, Qt::Key_Escape);
        QVERIFY(rec.messages.isEmpty());
        QVERIFY(form.isVisible());

        // Checking the second option unchecks its sibling. Both groups are moved off their opening
        // choice, so the row stored below cannot be right merely by showing the defaults.
        Control<QRadioButton>(&form, u"Option1_1"_s)->setChecked(true);
        Control<QRadioButton>(&form, u"Option2_1"_s)->setChecked(true);
        // The answer has to be in place before the click, because both boxes are raised while the
        // click is still being handled.
        rec.answer({MessageAnswer::Yes});
        QTest::mouseClick(Control<QPushButton>(&form, u"Command1"_s), Qt::LeftButton);
        QCOMPARE(rec.messages.size(), 2);
        // Only the line with the two options is looked for, so the rest of the confirmation text
        // may change without failing here.
        QVERIFY(rec.messages[0].prompt.contains(u"性别 :      女      身份 :      教师\r\n"_s));
        Recordset row = lib.query(u"select * from reader"_s);
        QCOMPARE(row.RecordCount(), 1);
        QCOMPARE(row.Field(u"姓名"_s).toText(), u"李四"_s);
        QCOMPARE(row.Field(u"性别"_s).toText(), u"女"_s);
        QCOMPARE(row.Field(u"身份"_s).toText(), u"教师"_s);
        QCOMPARE(row.Field(u"班级"_s).toText(), u"语文组"_s);
        QCOMPARE(card->text(), u"T1"_s);
        QVERIFY(Control<QRadioButton>(&form, u"Option2_1"_s)->isChecked());

        QTest::mouseClick(Control<QPushButton>(&form, u"Command2"_s), Qt::LeftButton);
        QVERIFY(!form.isVisible());
    }

    // Inside the main window "取消" unloads the whole child window, frame included.
    void cancelClosesTheChildWindow_data() {
        // There is no row for the reader window with Escape, since that window ignores the key.
        QTest::addColumn<bool>("bookWindow");
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("添加图书, button") << true << false;
        QTest::newRow("添加图书, Esc") << true << true;
        QTest::newRow("建立用户, button") << false << false;
    }
    void cancelClosesTheChildWindow() {
        QFETCH(bool, bookWindow);
        QFETCH(bool, byEscape);
        QMdiArea area;
        area.show();
        // The two branches have unrelated pointer types as far as the conditional operator is
        // concerned; casting one to the shared base lets the other convert to it.
        WorkingWindow *form = bookWindow ? static_cast<WorkingWindow *>(new frmbook) : new frmaddreader;
        // Becomes null when the form is destroyed, which tells a real unload from a window that is
        // merely hidden.
        QPointer<QWidget> alive(form);
        ShowInMdiArea(&area, form);
        QVERIFY(QTest::qWaitForWindowActive(&area));
        // Takes whichever line edit comes first in the child tree, so the same code serves both
        // windows without naming a field.
        QLineEdit *first = form->findChildren<QLineEdit *>().first();
        first->setFocus();
        if (byEscape)
            QTest::keyClick(first, Qt::Key_Escape);
        else
            QTest::mouseClick(Control<QPushButton>(form, u"Command2"_s), Qt::LeftButton);
        // The deletion may wait for the event loop, so the check is repeated while events are
        // processed. An immediate check could fail although the window is on its way out.
        QTRY_VERIFY(alive.isNull());
        QCOMPARE(area.subWindowList().size(), 0);
    }

    void deleteWindowControls() {
        frmdel form;
        QCOMPARE(form.objectName(), u"frmdel"_s);
        QCOMPARE(form.windowTitle(), u"删除书籍或读者"_s);
        const QList<std::pair<QString, QString>> captions = {
            {u"Frame1"_s, u"删除图书"_s},     {u"Label1"_s, u"要删除图书的编号"_s},
            {u"Label3"_s, u"确认图书编号"_s}, {u"Command1"_s, u"删除图书"_s},
            {u"Frame2"_s, u"删除读者"_s},     {u"Label2"_s, u"要删除读者的编号"_s},
            {u"Label4"_s, u"确认读者编号"_s}, {u"Command2"_s, u"删除读者"_s}};
        for (const auto &[name, text] : captions)
            QCOMPARE(Caption(&form, name), text);
        // Command1 and Command2 each belong to one half of the window, so every field, label and
        // button is checked to sit in the frame of its own half.
        const QStringList inBook = {u"Text1"_s, u"Text2"_s, u"Label1"_s, u"Label3"_s, u"Command1"_s};
        const QStringList inReader = {u"Text3"_s, u"Text4"_s, u"Label2"_s, u"Label4"_s, u"Command2"_s};
        for (const QString &name : inBook)
            QCOMPARE(form.findChild<QWidget *>(name)->parentWidget()->objectName(), u"Frame1"_s);
        for (const QString &name : inReader)
            QCOMPARE(form.findChild<QWidget *>(name)->parentWidget()->objectName(), u"Frame2"_s);
        QVERIFY(Where(&form, u"Frame1"_s).y() < Where(&form, u"Frame2"_s).y());
        QVERIFY(Where(&form, u"Text1"_s).y() < Where(&form, u"Text2"_s).y());
        QVERIFY(Where(&form, u"Command1"_s).x() > Where(&form, u"Text2"_s).x());
        QVERIFY(!Control<QPushButton>(&form, u"Command1"_s)->isDefault());
        QVERIFY(!Control<QPushButton>(&form, u"Command2"_s)->isDefault());
    }

    void deleteWindowEmptiesOnlyTheMismatchedPair() {
        TestLibrary lib;
        lib.addBook(u"B1"_s, u"借出的书"_s, u"借出"_s);
        MessageRecorder rec;
        gdeclar.gUserGrade = UserGrade::Administrator;  // past the delete gate
        frmdel form;
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // The entries differ only in letter case, which already counts as a mismatch. The book
        // pair is emptied, while the matching reader pair has to survive.
        Type(&form, u"Text1"_s, u"b1"_s);
        Type(&form, u"Text2"_s, u"B1"_s);
        Type(&form, u"Text3"_s, u"R1"_s);
        Type(&form, u"Text4"_s, u"R1"_s);
        QTest::mouseClick(Control<QPushButton>(&form, u"Command1"_s), Qt::LeftButton);
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(form.Text1->text(), QString());
        QCOMPARE(form.Text2->text(), QString());
        QCOMPARE(form.Text3->text(), u"R1"_s);

        // A refusal after the lookup keeps the fields.
        Type(&form, u"Text1"_s, u"b1"_s);
        // Now both entries agree letter for letter, so the click gets past the comparison and the
        // refusal is about the book, which was added with the state "借出".
        Type(&form, u"Text2"_s, u"b1"_s);
        QTest::mouseClick(Control<QPushButton>(&form, u"Command1"_s), Qt::LeftButton);
        QCOMPARE(rec.messages.size(), 2);
        QVERIFY(rec.messages[1].prompt.startsWith(u"图书不在馆"_s));
        QCOMPARE(form.Text1->text(), u"b1"_s);
        QCOMPARE(form.Text2->text(), u"b1"_s);

        // Text3 still holds "R1" from the start, so this makes the reader pair the mismatched one.
        // The roles are now reversed: the reader fields are emptied and the book fields keep "b1".
        Type(&form, u"Text4"_s, u"R2"_s);
        QTest::mouseClick(Control<QPushButton>(&form, u"Command2"_s), Qt::LeftButton);
        QCOMPARE(rec.messages.size(), 3);
        QCOMPARE(form.Text3->text(), QString());
        QCOMPARE(form.Text4->text(), QString());
        QCOMPARE(form.Text1->text(), u"b1"_s);
        QCOMPARE(lib.count(u"book"_s), 1);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_recordwindows)
#include "tst_recordwindows.moc"
