#pragma once

#include "circulation/CirculationFrame.h"

#include "app/WorkingWindow.h"

// "借书操作": lends one book to one reader per press of `borrow`.
class frmborrow : public WorkingWindow {
    Q_OBJECT
  public:
    explicit frmborrow(QWidget *parent = nullptr);

  public Q_SLOTS:
    void borrow_Click();
    void Command2_Click();
    void Form_Activate() override;

  protected:
    void keyPressEvent(QKeyEvent *event) override;

  private:
    CirculationControls c_;
};
