#pragma once
// The few statements the commands run, written from the schema's names. Only names declared in
// db/Schema.h go into the text; every value stays a bound parameter.

#include <QString>

namespace Sql {

// select * from TABLE
inline QString AllRows(const QString &table) {
    return QStringLiteral("select * from ") + table;
}

// select * from TABLE where COLUMN = ?
inline QString RowsWhere(const QString &table, const QString &column) {
    return QStringLiteral("select * from %1 where %2 = ?").arg(table, column);
}

// delete from TABLE where COLUMN = ?
inline QString DeleteWhere(const QString &table, const QString &column) {
    return QStringLiteral("delete from %1 where %2 = ?").arg(table, column);
}

}  // namespace Sql
