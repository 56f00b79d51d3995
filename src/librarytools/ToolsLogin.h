#pragma once
// The tools' login: the desk's own accounts and check, the desk's library; administrators only.

#include <QDialog>

class QLineEdit;
class QPushButton;

class ToolsLogin : public QDialog {
    Q_OBJECT
  public:
    explicit ToolsLogin(QWidget *parent = nullptr);

    QLineEdit *txtUserName;
    QLineEdit *txtPassword;
    QPushButton *cmdOK;
    QPushButton *cmdCancel;

  public Q_SLOTS:
    void cmdOK_Click();
};
