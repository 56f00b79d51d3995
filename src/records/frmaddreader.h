#pragma once

#include "forms/WorkingWindow.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

// "建立用户": registers a reader after a confirmation. Neither button answers Enter or Esc.
class frmaddreader : public WorkingWindow {
    Q_OBJECT
  public:
    explicit frmaddreader(QWidget *parent = nullptr);

    QLineEdit *Text1 = nullptr;     // name
    QLineEdit *Text2 = nullptr;     // card number
    QLineEdit *Text3 = nullptr;     // class
    QRadioButton *Option1[2] = {};  // 男, 女
    QRadioButton *Option2[2] = {};  // 学生, 教师
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;

  public Q_SLOTS:
    void Command1_Click();
    void Command2_Click();
};
