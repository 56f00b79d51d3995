/*
 * Lets an administrator into the tools and turns everyone else away. The dialog accepts only from
 * cmdOK_Click(), after AttemptLogin() has passed and the grade in gdeclar is Administrator; any
 * other outcome leaves it open for another try. The login state is global, so a refused account
 * has to be cleared out of it.
 */
#include "librarytools/ToolsLogin.h"

#include "core/ShellCommands.h"
#include "core/gdeclar.h"
#include "db/OperatorCredentials.h"
#include "notices/ShowMessage.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

ToolsLogin::ToolsLogin(QWidget *parent)
    : QDialog(parent),
      txtUserName(new QLineEdit(this)),
      txtPassword(new QLineEdit(this)),
      cmdOK(new QPushButton(u"确定"_s, this)),
      cmdCancel(new QPushButton(u"取消"_s, this)) {
    setObjectName(u"ToolsLogin"_s);
    setWindowTitle(u"图书馆工具 — 登录"_s);
    txtUserName->setObjectName(u"txtUserName"_s);
    txtPassword->setObjectName(u"txtPassword"_s);
    cmdOK->setObjectName(u"cmdOK"_s);
    cmdCancel->setObjectName(u"cmdCancel"_s);
    txtPassword->setEchoMode(QLineEdit::Password);
    auto *intro = new QLabel(u"请用图书管理系统的管理员帐号登录。"_s, this);
    intro->setObjectName(u"loginIntro"_s);
    auto *form = new QFormLayout;
    form->addRow(u"用户名："_s, txtUserName);
    form->addRow(u"密码："_s, txtPassword);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(cmdOK, QDialogButtonBox::AcceptRole);
    buttons->addButton(cmdCancel, QDialogButtonBox::RejectRole);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Enter in either field presses 确定, so it goes through the same check as a click.
    cmdOK->setDefault(true);
    // The box's accept role would close the dialog before the check; the check closes it.
    disconnect(buttons, nullptr, this, nullptr);
    connect(cmdOK, &QPushButton::clicked, this, &ToolsLogin::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // A grade left from an earlier login must not count, so the dialog starts from Pending.
    gdeclar.gUserGrade = UserGrade::Pending;
    txtUserName->setFocus();
}

void ToolsLogin::cmdOK_Click() {
    // A failed attempt leaves the dialog open with the fields as they are.
    if (AttemptLogin(txtUserName->text(), txtPassword->text()) != LoginOutcome::Passed)
        return;
    // The tools' commands open connections of their own; none stays open on the library.
    gdeclar.gConn.reset();
    // The grade is kept in gdeclar and not in the connection, so it can still be read after the
    // reset above. An account that passed the password check but is no administrator loses both
    // its grade and its stored credentials before the message, so nothing later can run under
    // them.
    if (gdeclar.gUserGrade != UserGrade::Administrator) {
        gdeclar.gUserGrade = UserGrade::Pending;
        SetCurrentOperatorCredentials(nullptr);
        ShowMessage(u"图书馆工具只给管理员使用。请用管理员的帐号登录。"_s, MessageIcon::Stop,
                    MessageButtons::Ok, u"图书馆工具"_s);
        return;
    }
    accept();
}
