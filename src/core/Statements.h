#pragma once
// The few statements the commands run, written from the schema's names with the connection's
// dialect. Only names declared in db/Schema.h go into the text, quoted; every value stays a bound
// parameter.

#include "db/Dialect.h"
#include "db/Engine.h"
#include "db/Schema.h"

#include <QString>

namespace Sql {

// The order the rows were added in, the file's own order for a whole table (and for the rows of
// one key of an index); on the server a changed row would otherwise come last.
inline const QString InsertionOrder = QStringLiteral("rowid");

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
inline QString AllRows(const QString &table) {
    return QStringLiteral("select * from %1 order by %2").arg(table, InsertionOrder);
}

// select * from TABLE where COLUMN = ?, in the order the rows were added
inline QString RowsWhere(const Dialect &sql, const QString &table, const QString &column) {
    return QStringLiteral("select * from %1 where %2 order by %3")
        .arg(table, Equals(sql, column), InsertionOrder);
}

// delete from TABLE where COLUMN = ?
inline QString DeleteWhere(const Dialect &sql, const QString &table, const QString &column) {
    return QStringLiteral("delete from %1 where %2").arg(table, Equals(sql, column));
}

}  // namespace Sql
