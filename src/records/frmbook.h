#pragma once

#include "forms/WorkingWindow.h"

class QLineEdit;
class QPushButton;

// "添加图书": takes a new book into stock. " 添加" is the default button, "取消" the cancel button.
class frmbook : public WorkingWindow {
    Q_OBJECT
  public:
    explicit frmbook(QWidget *parent = nullptr);

    // text1..text7, Text8..Text10, in that order.
    QLineEdit *field(int number) const { return fields_[number - 1]; }
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;

  public Q_SLOTS:
    void Command1_Click();
    void Command2_Click();

  protected:
    void keyPressEvent(QKeyEvent *event) override;

  private:
    QLineEdit *fields_[10] = {};
};
