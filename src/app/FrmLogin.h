#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// " 登录系统": who works with the program and with which authority. A separate top-level window
// kept above the others; closing it before a login has passed unloads the main window.
class FrmLogin : public QDialog {
    Q_OBJECT
  public:
    explicit FrmLogin(QWidget *parent = nullptr);

    // Shows the login window: a new one (its load sets the grade to Pending) or the one open now.
    static FrmLogin *ShowWindow();
    // The login window open now, if any.
    static FrmLogin *Current();

    QLabel *lblLabels_0;
    QLineEdit *txtUserName;
    QLabel *lblLabels_1;
    QLineEdit *txtPassword;
    QPushButton *cmdOK;
    QPushButton *cmdCancel;
    QLabel *Picture1;

  public Q_SLOTS:
    void Form_Load();
    void cmdOK_Click();
    void cmdCancel_Click();

  protected:
    void closeEvent(QCloseEvent *event) override;
    // Esc lands here: it presses the cancel button.
    void reject() override;
};
