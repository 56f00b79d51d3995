#pragma once

#include "forms/WorkingWindow.h"

class QLabel;
class QLineEdit;
class QPushButton;

// "修改密码": the logged-in operator sets a new password. A separate top-level window.
class FrmEdit : public WorkingWindow {
    Q_OBJECT
  public:
    explicit FrmEdit(QWidget *parent = nullptr);

    QLabel *Label3;  // the account name as it was when the window loaded
    QLineEdit *Text1;
    QLineEdit *Text2;
    QPushButton *Command1;
    QPushButton *Command2;

  public Q_SLOTS:
    void Form_Load() override;
    void Command1_Click();
    void Command2_Click();
};
