#include "db/Dialect.h"

#include <QStringList>

QString QuotedName(const QString &name) {
    QString copy = name;
    return u'"' + copy.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

namespace {

class FileSql : public Dialect {
  public:
    // An explicit collation: an expression that is not a bare column (coalesce(), say) would
    // otherwise compare exactly.
    QString caseBlind(const QString &expression) const override {
        return expression + QStringLiteral(" COLLATE NOCASE");
    }
    QString caseBlindKey(const QString &operand) const override { return operand; }
    QString caseBlindGroupValue(const QString &column, const QString &) const override { return column; }
    // The file's LIKE folds A-Z itself, and finds its rows through the column's NOCASE index.
    QString caseBlindBeginsWith(const QString &column) const override {
        return QStringLiteral("%1 LIKE ? ESCAPE '\\' AND begins_with(%1, ?)").arg(column);
    }
};

class ServerSql : public Dialect {
  public:
    QString caseBlind(const QString &expression) const override {
        return QStringLiteral("nocase(%1)").arg(expression);
    }
    QString caseBlindKey(const QString &operand) const override { return caseBlind(operand); }
    // GROUP BY nocase(column) leaves the column itself out of the select list.
    QString caseBlindGroupValue(const QString &column, const QString &name) const override {
        return QStringLiteral("min(%1) AS %2").arg(column, name);
    }
    // Through the index on nocase(column).
    QString caseBlindBeginsWith(const QString &column) const override {
        return QStringLiteral("nocase(%1) LIKE nocase(?) ESCAPE '\\' AND begins_with(%1, ?)").arg(column);
    }
};

}  // namespace

QString Dialect::caseBlindCompare(const QString &left, const QString &op, const QString &right) const {
    return caseBlind(left) + u' ' + op + u' ' + caseBlind(right);
}

QString Dialect::caseBlindIn(const QString &expression, int count) const {
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << caseBlind(QStringLiteral("?"));
    return caseBlind(expression) + QStringLiteral(" IN (") + marks.join(QStringLiteral(", ")) + u')';
}

const Dialect &FileDialect() {
    static const FileSql dialect;
    return dialect;
}

const Dialect &ServerDialect() {
    static const ServerSql dialect;
    return dialect;
}
