#pragma once

#include "forms/WorkingWindow.h"

class QLineEdit;
class QPushButton;

// "删除书籍或读者": deletes one book (upper frame) or one reader (lower frame). No default or
// cancel button; the close box closes it.
class frmdel : public WorkingWindow {
    Q_OBJECT
  public:
    explicit frmdel(QWidget *parent = nullptr);

    QLineEdit *Text1 = nullptr;  // book number
    QLineEdit *Text2 = nullptr;  // book number again
    QLineEdit *Text3 = nullptr;  // card number
    QLineEdit *Text4 = nullptr;  // card number again
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;

  public Q_SLOTS:
    void Command1_Click();
    void Command2_Click();
};
