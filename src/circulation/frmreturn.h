#pragma once

#include "circulation/CirculationFrame.h"

// "还书操作": takes one lent book back per press of `borrow`. Its cancel button has no action:
// the window closes through its close box.
class frmreturn : public CirculationWindow {
    Q_OBJECT
  public:
    explicit frmreturn(QWidget *parent = nullptr);
};
