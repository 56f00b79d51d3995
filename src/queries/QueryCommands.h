#pragma once
// The commands of the lending records, book search and reader search windows, apart from their
// widgets: each reads the texts a window passes in, queries the store and answers through
// ShowMessage.

#include "core/DataControl.h"
#include "db/Store.h"

#include <QStringList>

#include <optional>

namespace Queries {

// The list entries of the windows' combo boxes, in their order. A combo text is used as a column
// name only when it is exactly one of these.
extern const QStringList LoanSearchColumns;    // frmlendbook.Combo1
extern const QStringList BookSearchColumns;    // bookbrow.Combo1
extern const QStringList BookSortColumns;      // bookbrow.Combo2
extern const QStringList ReaderSearchColumns;  // frmreaderbrw.Combo1
extern const QStringList ReaderSortColumns;    // frmreaderbrw.Combo2

// The queries the searches run, in the dialect of the connection they run on: the begins-with
// searches take BeginsWithParams, the reader search the typed text.
QString LoanSearchSql(const Dialect &sql, const QString &column);
QString BookSearchSql(const Dialect &sql, const QString &column);
QString ReaderSearchSql(const Dialect &sql, const QString &column);
// The values of a begins-with search: what is typed matches itself, then anything.
Params BeginsWithParams(const QString &typed);

// The lending records search on the window's connection. Gives the loans found, or nothing when it
// refused, found nothing or failed (each has told the operator).
std::optional<Recordset> SearchLoans(const ConnectionPtr &conn, const QString &mode, const QString &text);

// The book search: the data control's rows become the books whose column begins with the text.
void SearchBooks(DataControl &control, const QString &column, const QString &text);
// The reader search: the data control's rows become the readers whose column equals the text.
void SearchReaders(DataControl &control, const QString &column, const QString &text);
// The sort of either search window: re-orders the rows the data control holds.
void SortRows(DataControl &control, const QStringList &entries, const QString &column, bool descending);

}  // namespace Queries
