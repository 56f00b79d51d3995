#pragma once

#include "forms/WorkingWindow.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

// "操作用户管理< 系统管理员 >": lists, adds and deletes the operator accounts. A separate window.
class frmOperator : public WorkingWindow {
    Q_OBJECT
  public:
    explicit frmOperator(QWidget *parent = nullptr);

    QTableWidget *Grid1;  // header row, one row per account, three empty rows
    QLineEdit *Text1;     // name
    QLineEdit *Text2;     // password
    QLineEdit *Text3;     // password again
    QComboBox *cmbAuthority;
    QPushButton *Command1;
    QPushButton *Command2;

    // The number of accounts found by the last list fill.
    qint16 iOperatorCount = 0;

    // Fills Grid1 and iOperatorCount afresh. Throws on a failure, leaving the list hidden.
    void FillOperatorList();

  public Q_SLOTS:
    void Form_Load() override;
    void Text1_Change();
    void Text3_LostFocus();
    void Command1_Click();
    void Command2_Click();
    void Grid1_DblClick();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    bool closing_ = false;
};
