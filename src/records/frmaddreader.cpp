/*
 * Builds the window for registering a reader and passes its contents to AddReader. The constructor
 * creates the three text fields and two pairs of options, then connects the buttons. A click on
 * "添加" copies the current state into a fresh ReaderEntry; checking, asking and storing happen in
 * AddReader, which returns nothing, so the fields stay filled whatever the outcome.
 */
#include "records/frmaddreader.h"

#include "forms/FormSupport.h"
#include "records/ReaderCommands.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace Qt::Literals::StringLiterals;

namespace {

// The group box is the parent of its options, so Qt lets one option per box be checked and the sex
// choice does not disturb the identity choice. The position counts from the box's corner, not the
// window's.
QRadioButton *MakeOption(QGroupBox *frame, const QString &name, const QString &text, int top) {
    auto *option = new QRadioButton(text, frame);
    option->setObjectName(name);
    option->setGeometry(TwipsRect(240, top, 1200, 300));
    return option;
}

}  // namespace

frmaddreader::frmaddreader(QWidget *parent) : WorkingWindow(parent) {
    setObjectName(u"frmaddreader"_s);
    setWindowTitle(u"建立用户"_s);

    // Labels and fields in a column on the left; the class field is the widest.
    QLabel *label1 = PlacedLabel(this, u"Label1"_s, u"姓名"_s, QRect(360, 480, 960, 315));
    Text1 = PlacedField(this, u"Text1"_s, QRect(1440, 480, 2040, 315));
    LabelField(label1, Text1);
    QLabel *label3 = PlacedLabel(this, u"Label3"_s, u"借书证号"_s, QRect(360, 1080, 960, 315));
    Text2 = PlacedField(this, u"Text2"_s, QRect(1440, 1080, 2040, 315));
    LabelField(label3, Text2);
    QLabel *label5 = PlacedLabel(this, u"Label5"_s, u"班级"_s, QRect(360, 1680, 960, 315));
    Text3 = PlacedField(this, u"Text3"_s, QRect(1440, 1680, 3000, 315));
    LabelField(label5, Text3);

    // Sex above identity on the right.
    auto *frame2 = new QGroupBox(u"性别"_s, this);
    frame2->setObjectName(u"Frame2"_s);
    frame2->setGeometry(TwipsRect(4800, 360, 1800, 1080));
    // Index 0 must stay "男" here and "学生" below, because Command1_Click derives both flags from
    // index 0 alone.
    Option1[0] = MakeOption(frame2, u"Option1_0"_s, u"男"_s, 300);
    Option1[1] = MakeOption(frame2, u"Option1_1"_s, u"女"_s, 660);
    auto *frame1 = new QGroupBox(u"身份"_s, this);
    frame1->setObjectName(u"Frame1"_s);
    frame1->setGeometry(TwipsRect(4800, 1560, 1800, 1080));
    Option2[0] = MakeOption(frame1, u"Option2_0"_s, u"学生"_s, 300);
    Option2[1] = MakeOption(frame1, u"Option2_1"_s, u"教师"_s, 660);
    // Starting with a checked option gives each box an answer from the outset, and a click on a
    // checked radio button does not uncheck it.
    Option1[0]->setChecked(true);
    Option2[0]->setChecked(true);

    // Enter and Esc press neither button.
    Command1 = PlainButton(this, u"Command1"_s, u"添加"_s, QRect(1440, 3000, 1215, 420));
    Command2 = PlainButton(this, u"Command2"_s, u"取消"_s, QRect(4800, 3000, 1215, 420));
    connect(Command1, &QPushButton::clicked, this, &frmaddreader::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmaddreader::Command2_Click);
}

void frmaddreader::Command1_Click() {
    ReaderEntry entry;
    entry.name = Text1->text();
    entry.card = Text2->text();
    entry.className = Text3->text();
    // With "女" checked, index 0 is unchecked, male becomes false and SexText yields the female
    // value; the identity flag works the same way.
    entry.male = Option1[0]->isChecked();
    entry.student = Option2[0]->isChecked();
    AddReader(entry);
}

void frmaddreader::Command2_Click() {
    UnloadForm(this);
}
