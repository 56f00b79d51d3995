#pragma once
// The few statements the commands run, written from the schema's names with the connection's
// dialect. Only names declared in db/Schema.h go into the text, quoted; every value stays a bound
// parameter.

#include "db/Dialect.h"
#include "db/Schema.h"

#include <QString>

#include <type_traits>
#include <utility>

namespace Sql {

// What OpenRecords and Execute run. The builders below that read every column of one table name
// that table: the set they open writes its rows back, the connection's dialect adding the row
// identity to the select. A statement as written runs as written and opens read-only, but for the
// plain "select * from TABLE ..." that the record operations take as text: that form names its
// table too, and what follows the name is kept as it is.
class Query {
  public:
    template <typename Text, typename = std::enable_if_t<std::is_convertible_v<Text, QString>>>
    Query(Text &&text) : Query(QString(std::forward<Text>(text)), Written{}) {}  // NOLINT
    // Every column of `table`; `where` (SQL, or empty) follows its name, then with
    // `inInsertionOrder` the order its rows were added in.
    static Query AllColumnsOf(const QString &table, const QString &where, bool inInsertionOrder);

    // The table whose every column the query reads; empty for another statement.
    const QString &table() const { return table_; }
    // The text for `sql`'s engine; with `identity` (for a query with a table), the row identity
    // is among the columns read.
    QString text(const Dialect &sql, bool identity = false) const;

  private:
    struct Written {};
    Query(const QString &text, Written);
    Query() = default;
    bool built_ = false;  // by AllColumnsOf, else as written
    QString written_;
    QString table_;
    QString rest_;  // what follows the table's name
    bool inInsertionOrder_ = false;
};

// `left = right`, compared as `column` compares: ignoring the letter case of A-Z for a case-blind
// column. `left` and `right` are SQL (a quoted, possibly qualified name; a `?`).
inline QString Equals(const Dialect &sql, const QString &column, const QString &left,
                      const QString &right = QStringLiteral("?")) {
    return Schema::IsCaseBlindColumn(column) ? sql.caseBlindEquals(left, right)
                                             : left + QStringLiteral(" = ") + right;
}
// COLUMN = ?, the column named bare.
inline QString Equals(const Dialect &sql, const QString &column) {
    return Equals(sql, column, QuotedName(column));
}
// `column` (SQL, possibly qualified) as a key of ORDER BY or GROUP BY, ordered as `name` compares.
inline QString OrderKey(const Dialect &sql, const QString &name, const QString &column) {
    return Schema::IsCaseBlindColumn(name) ? sql.caseBlindKey(column) : column;
}

// select * from TABLE, in the order its rows were added
Query AllRows(const QString &table);
// select * from TABLE where COLUMN = ?, in the order the rows were added
Query RowsWhere(const Dialect &sql, const QString &table, const QString &column);

// delete from TABLE where COLUMN = ?
inline QString DeleteWhere(const Dialect &sql, const QString &table, const QString &column) {
    return QStringLiteral("delete from %1 where %2").arg(table, Equals(sql, column));
}

}  // namespace Sql
