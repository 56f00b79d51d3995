#include "db/pg/PgDialect.h"

namespace {

class PgDialect : public Dialect {
  public:
    // Each table ends in its row identity, a column of its own (CreateServerSchema).
    QString rowIdentity() const override { return QStringLiteral("rowid"); }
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
    QString sameValueCondition(const QString &quotedColumn) const override {
        return quotedColumn + QStringLiteral(" IS NOT DISTINCT FROM ?");
    }

  protected:
    // `*` reads the identity with the other columns.
    QString identityBeforeAllColumns() const override { return QString(); }
};

}  // namespace

const Dialect &ServerDialect() {
    static const PgDialect dialect;
    return dialect;
}
