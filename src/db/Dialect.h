#pragma once
// How a statement of ours is written for each engine, as Qt's QSqlDriver does it: the dialect object
// of an engine (db/sqlite/SqliteDialect.h, db/pg/PgDialect.h) owns every piece of text in which the
// two differ, and the statements of the record sets are built here from it. A statement built with
// its connection's dialect means the same on the file and on the server. The letter-case rule is
// A-Z folding on both (the file's NOCASE, the server's nocase()).

#include <QString>
#include <QStringList>

// "name" with its quotes doubled, the same on both engines: the one way a table or column name
// enters a statement.
QString QuotedName(const QString &name);

// A-Z to a-z and nothing else: the stores' letter-case rule, for keys compared in memory.
constexpr char32_t FoldedAZ(char32_t c) {
    return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
}
QString FoldedAZ(const QString &text);

class Dialect {
  public:
    virtual ~Dialect() = default;

    // The column that identifies a row and orders rows as they were added.
    virtual QString rowIdentity() const = 0;
    QString insertionOrder() const { return rowIdentity(); }

    // `expression` as a key that ignores the letter case of A-Z: for GROUP BY, ORDER BY and
    // DISTINCT, and either side of a comparison.
    virtual QString caseBlind(const QString &expression) const = 0;
    // A letter-case-blind column, or a value compared with one, as a key for `=`, ORDER BY and
    // GROUP BY: the file's column compares by its own NOCASE (and keeps its index), the server
    // folds each side with nocase().
    virtual QString caseBlindKey(const QString &operand) const = 0;
    // The value shown for a GROUP BY of the case-blind `column` (qualified or not), named `name`:
    // one of the group's spellings on both stores.
    virtual QString caseBlindGroupValue(const QString &column, const QString &name) const = 0;
    // `column` begins with the bound value, letter-case-blind, through the column's index; the
    // value is bound twice: the LIKE pattern (EscapeLikePattern + "%"), then the text itself,
    // which LIKE cannot compare past a NUL.
    virtual QString caseBlindBeginsWith(const QString &column) const = 0;
    // `column = value` for a case-blind column.
    QString caseBlindEquals(const QString &column, const QString &value) const {
        return caseBlindKey(column) + QStringLiteral(" = ") + caseBlindKey(value);
    }
    // `left op right` compared letter-case-blind (op one of =, <>, <, <=, >, >=).
    QString caseBlindCompare(const QString &left, const QString &op, const QString &right) const;
    // `expression IN (?, ?, ...)` with `count` bound values, letter-case-blind.
    QString caseBlindIn(const QString &expression, int count) const;

    // The condition "column holds exactly this bound value", null equal to null and letter case
    // counting: the optimistic check of a record set's UPDATE and DELETE.
    virtual QString sameValueCondition(const QString &quotedColumn) const = 0;

    // The statements of a record set on `table`. The select reads every column and the row
    // identity, `rest` (SQL: its where and order by clauses) after the table's name; the others
    // bind, in order, the values set, the row's identity, then every column's value as read.
    QString selectAllWithIdentity(const QString &table, const QString &rest) const;
    // An INSERT of the columns set that gives the new row back: its identity, then `columns`.
    QString insertReturningRow(const QString &table, const QStringList &set,
                               const QStringList &columns) const;
    QString updateIfUnchanged(const QString &table, const QStringList &set, const QStringList &columns) const;
    QString deleteIfUnchanged(const QString &table, const QStringList &columns) const;

  protected:
    // What the select list of a whole row adds to `*` for the identity to be read.
    virtual QString identityBeforeAllColumns() const = 0;

  private:
    QString unchanged(const QStringList &columns) const;
};
