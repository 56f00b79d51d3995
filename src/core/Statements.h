#pragma once
// The few statements the commands run, written from the schema's names. Only names declared in
// db/Schema.h go into the text; every value stays a bound parameter.

#include <QString>

namespace Sql {

// The order the rows were added in, the file's own order for a whole table (and for the rows of
// one key of an index); on the server a changed row would otherwise come last.
inline const QString InsertionOrder = QStringLiteral("rowid");

// select * from TABLE, in the order its rows were added
inline QString AllRows(const QString &table) {
    return QStringLiteral("select * from %1 order by %2").arg(table, InsertionOrder);
}

// select * from TABLE where COLUMN = ?, in the order the rows were added
inline QString RowsWhere(const QString &table, const QString &column) {
    return QStringLiteral("select * from %1 where %2 = ? order by %3").arg(table, column, InsertionOrder);
}

// delete from TABLE where COLUMN = ?
inline QString DeleteWhere(const QString &table, const QString &column) {
    return QStringLiteral("delete from %1 where %2 = ?").arg(table, column);
}

}  // namespace Sql
