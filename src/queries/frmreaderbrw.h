#pragma once

#include "queries/QueryForms.h"

// "读者查找": the readers, narrowed to those whose chosen column equals the typed text, and sorted.
class frmreaderbrw : public SearchForm {
    Q_OBJECT
  public:
    explicit frmreaderbrw(QWidget *parent = nullptr);
};
