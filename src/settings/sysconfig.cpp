/*
 * Shows the lending rules in four fields and hands the edited texts on for storing. Form_Load
 * reads the rule table through Adodc1 and fills the fields; Command1_Click passes the same rows,
 * with the current texts, to ChangeRules. The rows are therefore needed after the load, and Adodc1
 * lives as a child of the window.
 */
#include "settings/sysconfig.h"

#include "core/DataControl.h"
#include "db/Schema.h"
#include "db/Statements.h"
#include "forms/FormSupport.h"
#include "notices/ShowMessage.h"
#include "settings/SettingsCommands.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace {

// One rule: its label, its field (room for about three digits; no length limit and no check of
// what is typed) and its unit to the right.
QLineEdit *MakeRule(QWidget *form, const QString &label, const QString &labelText, const QString &field,
                    const QString &unit, const QString &unitText, int left, int top) {
    // Offsets in twips from left: the field runs from 1540 to 2155 and the unit starts at 2200.
    QLabel *name = PlacedLabel(form, label, labelText, QRect(left, top + 30, 1500, 300));
    QLineEdit *edit = PlacedField(form, field, QRect(left + 1540, top, 615, 330));
    LabelField(name, edit);
    PlacedLabel(form, unit, unitText, QRect(left + 2200, top + 30, 300, 300));
    return edit;
}

}  // namespace

sysconfig::sysconfig(QWidget *parent) : WorkingWindow(parent) {
    setObjectName(u"sysconfig"_s);
    setWindowTitle(u"规则设置"_s);

    // Teachers on the left, students on the right; maximum above period.
    const int leftLabel = 360, rightLabel = 3360, rightUnit = rightLabel + 2200;
    const int topRow = 480, secondRow = 1200;
    Text1 = MakeRule(this, u"Label1"_s, u"教师最大借书量"_s, u"Text1"_s, u"Label5_0"_s, u"册"_s, leftLabel,
                     topRow);
    Text2 = MakeRule(this, u"Label2"_s, u"教师借书期限"_s, u"Text2"_s, u"Label6_0"_s, u"天"_s, leftLabel,
                     secondRow);
    Text3 = MakeRule(this, u"Label3"_s, u"学生最大借书量"_s, u"Text3"_s, u"Label5_1"_s, u"册"_s, rightLabel,
                     topRow);
    Text4 = MakeRule(this, u"Label4"_s, u"学生借书期限"_s, u"Text4"_s, u"Label6_1"_s, u"天"_s, rightLabel,
                     secondRow);

    Command1 = PlainButton(this, u"Command1"_s, u"更改"_s, QRect(leftLabel, 2040, 1095, 400));
    // Starts at 5560 - 800 = 4760 and ends at 5855, about level with the right edge of the unit
    // labels at 5860.
    Command2 = PlainButton(this, u"Command2"_s, u"取消"_s, QRect(rightUnit - 800, 2040, 1095, 400));
    connect(Command1, &QPushButton::clicked, this, &sysconfig::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &sysconfig::Command2_Click);

    Adodc1 = new DataControl(this);
    Adodc1->setObjectName(u"Adodc1"_s);
}

void sysconfig::Form_Load() {
    try {
        // The source has to be described in full before Refresh(), and the rows are read after it.
        Adodc1->setConnectionString(LibraryFilePath());
        Adodc1->setCommandType(DataControl::CommandType::Text);
        Adodc1->setRecordSource(Sql::AllRows(Schema::Table::Rule));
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
    // The texts go by position: teacher books, teacher days, student books, student days. Swapping
    // two of them would still compile.
    ChangeRules(Adodc1->rows(), {Text1->text(), Text2->text(), Text3->text(), Text4->text()});
}

void sysconfig::Command2_Click() {
    UnloadForm(this);
}
