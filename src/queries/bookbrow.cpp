/*
 * Supplies the shared search form with the book table, its texts and column lists, and SearchBooks
 * as its search command; loading, sorting and resizing are inherited.
 */
#include "queries/bookbrow.h"

#include "db/Schema.h"
#include "queries/QueryCommands.h"

using namespace Qt::Literals::StringLiterals;

bookbrow::bookbrow(QWidget *parent)
    : SearchForm({.objectName = u"bookbrow"_s,
                  .caption = u"图书查询"_s,
                  .searchFrame = u"查询方式"_s,
                  .searchButton = u"查找"_s,
                  .searchPrompt = u"请选择查找方式"_s,
                  .searchColumns = Queries::BookSearchColumns,
                  .sortColumns = Queries::BookSortColumns,
                  .table = Schema::Table::Book},
                 &Queries::SearchBooks, parent) {}
