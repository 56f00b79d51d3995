#pragma once

#include "queries/QueryForms.h"

// "图书查询": the books, narrowed by a begins-with search on one column and sorted by another.
class bookbrow : public SearchForm {
    Q_OBJECT
  public:
    explicit bookbrow(QWidget *parent = nullptr);
};
