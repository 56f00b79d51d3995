#include "db/sqlite/SqliteDialect.h"

namespace {

class SqliteDialect : public Dialect {
  public:
    // The hidden rowid every table has; `select *` leaves it out.
    QString rowIdentity() const override { return QStringLiteral("rowid"); }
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
    QString sameValueCondition(const QString &quotedColumn) const override {
        return quotedColumn + QStringLiteral(" IS ? COLLATE BINARY");
    }

  protected:
    QString identityBeforeAllColumns() const override { return rowIdentity() + QStringLiteral(", "); }
};

}  // namespace

const Dialect &FileDialect() {
    static const SqliteDialect dialect;
    return dialect;
}
