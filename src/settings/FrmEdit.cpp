/*
 * Builds the password window and closes it once ChangePassword reports success. Form_Load fills in
 * the account name separately from construction, so the label is blank until it has run. The name
 * is for display: ChangePassword finds the account through gUserName itself and not through the
 * label.
 */
#include "settings/FrmEdit.h"

#include "core/gdeclar.h"
#include "forms/FormSupport.h"
#include "settings/SettingsCommands.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace {

QLineEdit *MakePasswordField(QWidget *parent, const QString &name, int x, int y) {
    QLineEdit *field = PlacedField(parent, name, QRect(x, y, 2000, 330));
    MaskWithAsterisks(field);
    return field;
}

}  // namespace

FrmEdit::FrmEdit(QWidget *parent) : WorkingWindow(parent) {
    setObjectName(u"FrmEdit"_s);
    setWindowTitle(u"修改密码"_s);
    // Closing also deletes the window, so it must be created with new, and a pointer to it must
    // not be used after close().
    setAttribute(Qt::WA_DeleteOnClose);
    // Sizable, with minimise and maximise buttons.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);

    // The pointer is not kept because this caption stands beside a label, not an input field; the
    // window owns it as its parent.
    PlacedLabel(this, u"Label1"_s, u"用  户："_s, QRect(480, 360, 1200, 300));
    Label3 = PlacedLabel(this, u"Label3"_s, QString(), QRect(1680, 360, 2000, 300));
    QLabel *label2 = PlacedLabel(this, u"Label2"_s, u"新密码："_s, QRect(480, 900, 1200, 300));
    Text1 = MakePasswordField(this, u"Text1"_s, 1680, 870);
    LabelField(label2, Text1);
    QLabel *label4 = PlacedLabel(this, u"Label4"_s, u"确认密码："_s, QRect(480, 1440, 1200, 300));
    Text2 = MakePasswordField(this, u"Text2"_s, 1680, 1410);
    LabelField(label4, Text2);
    Command1 = PlainButton(this, u"Command1"_s, u"确    认"_s, QRect(600, 2100, 1100, 400));
    Command2 = PlainButton(this, u"Command2"_s, u"取消"_s, QRect(2520, 2100, 1100, 400));
    connect(Command1, &QPushButton::clicked, this, &FrmEdit::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &FrmEdit::Command2_Click);
    resize(TwipsToPixelsX(4300), TwipsToPixelsY(2900));
}

void FrmEdit::Form_Load() {
    Label3->setText(gdeclar.gUserName);
}

void FrmEdit::Command1_Click() {
    // False covers differing passwords as well as a failed change. ChangePassword has then already
    // shown its message, and the window stays open with both fields as typed.
    if (ChangePassword(Text1->text(), Text2->text()))
        close();
}

void FrmEdit::Command2_Click() {
    close();
}
