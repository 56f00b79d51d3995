#pragma once

#include "circulation/CirculationFrame.h"

#include "app/WorkingWindow.h"

// "还书操作": takes one lent book back per press of `borrow`.
class frmreturn : public WorkingWindow {
    Q_OBJECT
  public:
    explicit frmreturn(QWidget *parent = nullptr);

  public Q_SLOTS:
    void borrow_Click();
    void Command2_Click();
    void Form_Activate() override;

  protected:
    void keyPressEvent(QKeyEvent *event) override;

  private:
    CirculationControls c_;
};
