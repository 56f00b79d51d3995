#pragma once

#include "db/Store.h"

#include "forms/WorkingWindow.h"

#include <memory>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTableView;
class RecordsetModel;

// "借阅情况": the current loans, narrowed by a begins-with search on the book number or the borrower.
// Holds one connection for its whole life.
class frmlendbook : public WorkingWindow {
    Q_OBJECT
  public:
    explicit frmlendbook(QWidget *parent = nullptr);
    ~frmlendbook() override;

    QGroupBox *Frame1;
    QLineEdit *Text1;
    QComboBox *Combo1;
    QPushButton *Command1;
    QTableView *dg;

    // The set the grid shows: the loans read at load, or the latest search's.
    const Recordset *shownRows() const;

    // Opens the window's connection and reads the loans; a failure ends the program.
    void Form_Load() override;

  public Q_SLOTS:
    void Command1_Click();
    void Form_Resize();
    void Form_QueryUnload();

  protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    ConnectionPtr conn_;
    std::unique_ptr<Recordset> rowSet_;
    std::unique_ptr<Recordset> searchSet_;
    RecordsetModel *model_;
};
