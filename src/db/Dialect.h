#pragma once
// Where the two engines' SQL differs for a statement of ours, written once: a statement is built
// with its connection's dialect and means the same on the file and on the server. The letter-case
// rule is A-Z folding on both (the file's NOCASE, the server's nocase()).

#include <QString>

// "name" with its quotes doubled, the same on both engines: the one way a table or column name
// enters a statement.
QString QuotedName(const QString &name);

class Dialect {
  public:
    virtual ~Dialect() = default;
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
    // `column = value` for a case-blind column.
    QString caseBlindEquals(const QString &column, const QString &value) const {
        return caseBlindKey(column) + QStringLiteral(" = ") + caseBlindKey(value);
    }
    // The column that orders rows as they were added (the same name on both engines).
    QString insertionOrder() const { return QStringLiteral("rowid"); }

    // `left op right` compared letter-case-blind (op one of =, <>, <, <=, >, >=).
    QString caseBlindCompare(const QString &left, const QString &op, const QString &right) const;
    // `expression IN (?, ?, ...)` with `count` bound values, letter-case-blind.
    QString caseBlindIn(const QString &expression, int count) const;
    // `column` begins with the bound value, letter-case-blind, through the column's index; the
    // value is bound twice: the LIKE pattern (EscapeLikePattern + "%"), then the text itself,
    // which LIKE cannot compare past a NUL.
    virtual QString caseBlindBeginsWith(const QString &column) const = 0;
};

// The library file's and the server's dialects.
const Dialect &FileDialect();
const Dialect &ServerDialect();
