/*
 * Assembles the SQL text that both engines share, leaving the parts that differ to the virtual
 * methods of the engine's dialect. Values appear only as question marks, so callers must bind them
 * in the order the marks are written. The update and delete share one WHERE condition, which
 * matches a row only while it still holds the values read earlier.
 */
#include "db/Dialect.h"

QString QuotedName(const QString &name) {
    QString copy = name;
    return u'"' + copy.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString FoldedAZ(const QString &text) {
    QString folded = text;
    // Works on single UTF-16 units; surrogates lie outside A-Z and pass through unchanged.
    for (QChar &c : folded)
        c = QChar(char16_t(FoldedAZ(c.unicode())));
    return folded;
}

QString Dialect::caseBlindCompare(const QString &left, const QString &op, const QString &right) const {
    return caseBlind(left) + u' ' + op + u' ' + caseBlind(right);
}

QString Dialect::caseBlindIn(const QString &expression, int count) const {
    QStringList marks;
    // Each mark is folded like the expression, since folding one side alone would miss values
    // typed in capitals.
    for (int i = 0; i < count; ++i)
        marks << caseBlind(QStringLiteral("?"));
    return caseBlind(expression) + QStringLiteral(" IN (") + marks.join(QStringLiteral(", ")) + u')';
}

QString Dialect::selectAllWithIdentity(const QString &table, const QString &rest) const {
    // All three texts are filled in by one arg call, so a "%1" inside `rest` is not taken for a
    // placeholder.
    return QStringLiteral("select %1* from %2%3").arg(identityBeforeAllColumns(), table, rest);
}

QString Dialect::insertReturningRow(const QString &table, const QStringList &set,
                                    const QStringList &columns) const {
    QStringList names;
    QStringList marks;
    for (const QString &column : set) {
        names << QuotedName(column);
        marks << QStringLiteral("?");
    }
    // The identity comes first in the returned row, so the columns start at index 1.
    QStringList returned{rowIdentity()};
    for (const QString &column : columns)
        returned << QuotedName(column);
    // With nothing to set, an empty "() VALUES ()" list would not be valid SQL on either engine.
    const QString values = set.isEmpty()
                               ? QStringLiteral("DEFAULT VALUES")
                               : QStringLiteral("(%1) VALUES (%2)").arg(names.join(u','), marks.join(u','));
    return QStringLiteral("INSERT INTO %1 %2 RETURNING %3")
        .arg(QuotedName(table), values, returned.join(u','));
}

QString Dialect::updateIfUnchanged(const QString &table, const QStringList &set,
                                   const QStringList &columns) const {
    QStringList sets;
    for (const QString &column : set)
        sets << QuotedName(column) + QStringLiteral(" = ?");
    return QStringLiteral("UPDATE %1 SET %2 WHERE %3")
        .arg(QuotedName(table), sets.join(u','), unchanged(columns));
}

QString Dialect::deleteIfUnchanged(const QString &table, const QStringList &columns) const {
    return QStringLiteral("DELETE FROM %1 WHERE %2").arg(QuotedName(table), unchanged(columns));
}

// For two columns this gives the identity test and two value tests joined by AND. A row changed or
// deleted since it was read then matches nothing, and the statement affects no rows.
QString Dialect::unchanged(const QStringList &columns) const {
    QStringList checks{rowIdentity() + QStringLiteral(" = ?")};
    for (const QString &column : columns)
        checks << sameValueCondition(QuotedName(column));
    return checks.join(QStringLiteral(" AND "));
}
