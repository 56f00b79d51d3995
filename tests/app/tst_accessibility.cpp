// What a screen reader says on every text field and combo box of every window: the field's label,
// which is also its buddy, or for a field without a label the name of what it is for.

#include "MessageRecorder.h"
#include "ShellFixture.h"
#include "TestLibrary.h"
#include "db/Passwords.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

QString Spoken(QWidget *field) {
    // Qt on Linux gives a combo box its value as name and its label through a relation; on Windows,
    // where the desks are, the screen reader says the accessible name.
    if (qobject_cast<QComboBox *>(field))
        return field->accessibleName();
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(field);
    return face ? face->text(QAccessible::Name) : QString();
}

// "name=spoken" for a field with a label as its buddy, "name~spoken" for one without a label.
QStringList Fields(QWidget *form) {
    QStringList out;
    QList<QWidget *> fields;
    for (QLineEdit *edit : form->findChildren<QLineEdit *>()) {
        if (!qobject_cast<QComboBox *>(edit->parentWidget()))
            fields << edit;
    }
    for (QComboBox *combo : form->findChildren<QComboBox *>())
        fields << combo;
    for (QWidget *field : std::as_const(fields)) {
        bool labelled = false;
        for (const QLabel *label : form->findChildren<QLabel *>())
            labelled = labelled || label->buddy() == field;
        out << field->objectName() + (labelled ? u'=' : u'~') + Spoken(field);
        // An editable combo box's text part is what takes the focus; it says the same.
        if (auto *combo = qobject_cast<QComboBox *>(field); combo && combo->lineEdit())
            out << field->objectName() + u".edit~"_s + Spoken(combo->lineEdit());
    }
    out.sort();
    return out;
}

}  // namespace

class tst_accessibility : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init() { ResetShell(); }
    void cleanup() { ResetShell(); }

    void everyFieldIsNamed_data() {
        QTest::addColumn<QString>("item");  // the main window's menu item; empty: the login window
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("fields");
        const QStringList searchFields{u"Text1~查找内容"_s, u"Combo2~排序方式"_s, u"Combo2.edit~排序方式"_s};
        QTest::newRow("FrmLogin") << QString() << u"FrmLogin"_s
                                  << QStringList{u"txtUserName=用户名"_s, u"txtPassword=密码"_s};
        QTest::newRow("frmborrow") << u"borrow"_s << u"frmborrow"_s
                                   << QStringList{u"Text1=借书证号"_s, u"Text2=借阅图书编号"_s};
        QTest::newRow("frmreturn") << u"return"_s << u"frmreturn"_s
                                   << QStringList{u"Text1=借书证号"_s, u"Text2=借阅图书编号"_s};
        QTest::newRow("frmaddreader") << u"readermanger"_s << u"frmaddreader"_s
                                      << QStringList{u"Text1=姓名"_s, u"Text2=借书证号"_s, u"Text3=班级"_s};
        QTest::newRow("frmbook") << u"bookmanger"_s << u"frmbook"_s
                                 << QStringList{u"text1=图书编号"_s, u"text2=ISBN号"_s, u"text3=进货时间"_s,
                                                u"text4=书名"_s,     u"text5=作者"_s,   u"text6=出版社"_s,
                                                u"text7=出版时间"_s, u"Text8=分类"_s,   u"Text9=价格"_s,
                                                u"Text10=册数"_s};
        QTest::newRow("frmdel") << u"mnudel"_s << u"frmdel"_s
                                << QStringList{u"Text1=要删除图书的编号"_s, u"Text2=确认图书编号"_s,
                                               u"Text3=要删除读者的编号"_s, u"Text4=确认读者编号"_s};
        QTest::newRow("frmlendbook") << u"info"_s << u"frmlendbook"_s
                                     << QStringList{u"Text1~查找内容"_s, u"Combo1~查询方式"_s,
                                                    u"Combo1.edit~查询方式"_s};
        QTest::newRow("bookbrow") << u"book"_s << u"bookbrow"_s
                                  << searchFields +
                                         QStringList{u"Combo1~查询方式"_s, u"Combo1.edit~查询方式"_s};
        QTest::newRow("frmreaderbrw")
            << u"name"_s << u"frmreaderbrw"_s
            << searchFields + QStringList{u"Combo1~查找方式"_s, u"Combo1.edit~查找方式"_s};
        QTest::newRow("sysconfig") << u"mnuconfig"_s << u"sysconfig"_s
                                   << QStringList{u"Text1=教师最大借书量"_s, u"Text2=教师借书期限"_s,
                                                  u"Text3=学生最大借书量"_s, u"Text4=学生借书期限"_s};
        QTest::newRow("FrmEdit") << u"changepwd"_s << u"FrmEdit"_s
                                 << QStringList{u"Text1=新密码"_s, u"Text2=确认密码"_s};
        QTest::newRow("frmOperator") << u"addadmin"_s << u"frmOperator"_s
                                     << QStringList{u"Text1=姓名"_s, u"Text2=口令"_s, u"Text3=重复"_s,
                                                    u"cmbAuthority=权限"_s};
    }
    void everyFieldIsNamed() {
        QFETCH(QString, item);
        QFETCH(QString, window);
        QFETCH(QStringList, fields);
        TestLibrary lib({10, 5, 60, 30}, {{u"administrator"_s, TestLibrary::Hashed(u"secret"_s), u"0"_s}});
        MessageRecorder rec;
        QWidget *form = nullptr;
        if (item.isEmpty()) {
            QVERIFY(Shell::Start());
            form = Shell::LoginWindow();
        } else {
            frmmain *main = StartAndLogin(u"administrator"_s, u"secret"_s);
            QVERIFY(main);
            QAction *action = MenuItem(main, item);
            QVERIFY(action);
            rec.answer({MessageAnswer::Yes});  // the gate's question, where the command has one
            action->trigger();
            if (QMdiSubWindow *sub = ChildWindow(main, window))
                form = sub->widget();
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (!form && top->objectName() == window && top->isVisible())
                    form = top;
            }
        }
        QVERIFY2(form, qPrintable(window));
        fields.sort();
        QCOMPARE(Fields(form), fields);
    }
};

QTEST_MAIN(tst_accessibility)
#include "tst_accessibility.moc"
