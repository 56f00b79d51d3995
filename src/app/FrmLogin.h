#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// " 登录系统": who works with the program and with which authority. A separate top-level window
// kept above the others. It tells whether a login passed or was abandoned; what follows is the
// shell's.
class FrmLogin : public QDialog {
    Q_OBJECT
  public:
    explicit FrmLogin(QWidget *parent = nullptr);

    QLabel *lblLabels_0;
    QLineEdit *txtUserName;
    QLabel *lblLabels_1;
    QLineEdit *txtPassword;
    QPushButton *cmdOK;
    QPushButton *cmdCancel;
    QLabel *Picture1;

  Q_SIGNALS:
    // A login passed; the window closes right after.
    void loginPassed();
    // The window is closing before any login passed since its load.
    void loginAbandoned();

  public Q_SLOTS:
    // Kept on top; the grade stays Pending until a login passes.
    void Form_Load();
    void cmdOK_Click();
    void cmdCancel_Click();

  protected:
    void closeEvent(QCloseEvent *event) override;
    // Esc lands here: it presses the cancel button.
    void reject() override;
};
