/*
 * Holds a query as a table name plus the text after it, so that the row identity can be added when
 * the SQL is finally written for a dialect. Text that does not fit the recognised form keeps an
 * empty table name and comes back unchanged.
 */
#include "db/Statements.h"

#include <QRegularExpression>

namespace Sql {

namespace {

// The one text form that the record operations take as naming a table whose rows can be written
// back.
const QRegularExpression &AllColumnsPattern() {
    // For `SELECT * FROM "book" where 1` the captures are `book` and ` where 1`; the second keeps
    // its leading space, so it can be appended directly to a table name.
    static const QRegularExpression pattern(
        QStringLiteral(R"re(^\s*select\s+\*\s+from\s+"?([^\s"]+)"?(\s.*)?$)re"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

}  // namespace

Query::Query(const QString &text, Written) : written_(text) {
    const QRegularExpressionMatch match = AllColumnsPattern().match(text);
    if (match.hasMatch()) {
        table_ = match.captured(1);
        rest_ = match.captured(2);
    }
}

Query Query::AllColumnsOf(const QString &table, const QString &where, bool inInsertionOrder) {
    Query query;
    query.built_ = true;
    query.table_ = table;
    if (!where.isEmpty())
        query.rest_ = QStringLiteral(" where ") + where;
    query.inInsertionOrder_ = inInsertionOrder;
    return query;
}

QString Query::text(const Dialect &sql, bool identity) const {
    // Written text is rebuilt only when the identity is wanted and a table was recognised.
    if (!built_ && (!identity || table_.isEmpty()))
        return written_;
    QString rest = rest_;
    if (inInsertionOrder_)
        rest += QStringLiteral(" order by ") + sql.insertionOrder();
    return identity ? sql.selectAllWithIdentity(table_, rest)
                    : QStringLiteral("select * from ") + table_ + rest;
}

Query AllRows(const QString &table) {
    return Query::AllColumnsOf(table, QString(), true);
}

Query RowsWhere(const Dialect &sql, const QString &table, const QString &column) {
    return Query::AllColumnsOf(table, Equals(sql, column), true);
}

}  // namespace Sql
