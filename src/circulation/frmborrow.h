#pragma once

#include "circulation/CirculationFrame.h"

// "借书操作": lends one book to one reader per press of `borrow`.
class frmborrow : public CirculationWindow {
    Q_OBJECT
  public:
    explicit frmborrow(QWidget *parent = nullptr);
};
