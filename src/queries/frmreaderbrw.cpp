/*
 * Supplies the shared search form with the reader table, its texts and column lists, and
 * SearchReaders as its search command, so the window adds no behaviour of its own.
 */
#include "queries/frmreaderbrw.h"

#include "db/Schema.h"
#include "queries/QueryCommands.h"

using namespace Qt::Literals::StringLiterals;

frmreaderbrw::frmreaderbrw(QWidget *parent)
    : SearchForm({.objectName = u"frmreaderbrw"_s,
                  .caption = u"读者查找"_s,
                  .searchFrame = u"查找方式"_s,
                  .searchButton = u"查询"_s,
                  .searchPrompt = u"查找方式"_s,
                  .searchColumns = Queries::ReaderSearchColumns,
                  .sortColumns = Queries::ReaderSortColumns,
                  .table = Schema::Table::Reader},
                 &Queries::SearchReaders, parent) {}
