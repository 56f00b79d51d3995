#include "settings/sysconfig.h"

#include "app/FormSupport.h"
#include "db/DataControl.h"
#include "db/Schema.h"
#include "notices/ShowMessage.h"
#include "settings/SettingsCommands.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace {

QLabel *MakeLabel(QWidget *parent, const QString &name, const QString &text, int x, int y, int w) {
    return PlacedLabel(parent, name, text, QRect(x, y, w, 300));
}

// Room for about three digits; no length limit and no check of what is typed.
QLineEdit *MakeField(QWidget *parent, const QString &name, int x, int y) {
    return PlacedField(parent, name, QRect(x, y, 615, 330));
}

}  // namespace

sysconfig::sysconfig(QWidget *parent) : WorkingWindow(parent) {
    setObjectName(u"sysconfig"_s);
    setWindowTitle(u"规则设置"_s);

    // Teachers on the left, students on the right; maximum above period.
    const int leftLabel = 360, leftField = 1900, leftUnit = 2560;
    const int rightLabel = 3360, rightField = 4900, rightUnit = 5560;
    const int topRow = 480, secondRow = 1200;
    MakeLabel(this, u"Label1"_s, u"教师最大借书量"_s, leftLabel, topRow + 30, 1500);
    Text1 = MakeField(this, u"Text1"_s, leftField, topRow);
    MakeLabel(this, u"Label5_0"_s, u"册"_s, leftUnit, topRow + 30, 300);
    MakeLabel(this, u"Label2"_s, u"教师借书期限"_s, leftLabel, secondRow + 30, 1500);
    Text2 = MakeField(this, u"Text2"_s, leftField, secondRow);
    MakeLabel(this, u"Label6_0"_s, u"天"_s, leftUnit, secondRow + 30, 300);
    MakeLabel(this, u"Label3"_s, u"学生最大借书量"_s, rightLabel, topRow + 30, 1500);
    Text3 = MakeField(this, u"Text3"_s, rightField, topRow);
    MakeLabel(this, u"Label5_1"_s, u"册"_s, rightUnit, topRow + 30, 300);
    MakeLabel(this, u"Label4"_s, u"学生借书期限"_s, rightLabel, secondRow + 30, 1500);
    Text4 = MakeField(this, u"Text4"_s, rightField, secondRow);
    MakeLabel(this, u"Label6_1"_s, u"天"_s, rightUnit, secondRow + 30, 300);

    Command1 = PlainButton(this, u"Command1"_s, u"更改"_s, QRect(leftLabel, 2040, 1095, 400));
    Command2 = PlainButton(this, u"Command2"_s, u"取消"_s, QRect(rightUnit - 800, 2040, 1095, 400));
    connect(Command1, &QPushButton::clicked, this, &sysconfig::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &sysconfig::Command2_Click);

    Adodc1 = new DataControl(this);
    Adodc1->setObjectName(u"Adodc1"_s);
}

void sysconfig::Form_Load() {
    try {
        Adodc1->setConnectionString(LibraryFilePath());
        Adodc1->setCommandType(DataControl::CommandType::Text);
        Adodc1->setRecordSource(u"select * from rule"_s);
        Adodc1->Refresh();
        const RuleTexts t = ReadRuleTexts(*Adodc1->rows());
        Text1->setText(t.teacherBooks);
        Text2->setText(t.teacherDays);
        Text3->setText(t.studentBooks);
        Text4->setText(t.studentDays);
    } catch (const DbError &e) {
        FatalFailureReport(e);
    }
}

void sysconfig::Command1_Click() {
    ChangeRules(Adodc1->rows(), {Text1->text(), Text2->text(), Text3->text(), Text4->text()});
}

void sysconfig::Command2_Click() {
    UnloadForm(this);
}
