#pragma once

#include "forms/WorkingWindow.h"

class DataControl;
class QLabel;
class QLineEdit;
class QPushButton;

// "规则设置": shows and changes the one row of the lending rules. A child window of the main window.
class sysconfig : public WorkingWindow {
    Q_OBJECT
  public:
    explicit sysconfig(QWidget *parent = nullptr);

    QLineEdit *Text1;  // teacherbooks
    QLineEdit *Text2;  // teacherdays
    QLineEdit *Text3;  // studentbooks
    QLineEdit *Text4;  // studentdays
    QPushButton *Command1;
    QPushButton *Command2;
    DataControl *Adodc1;  // holds the rule row for the window's life

  public Q_SLOTS:
    void Form_Load() override;
    void Command1_Click();
    void Command2_Click();
};
