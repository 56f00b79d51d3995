#pragma once
// The file's dialect in the server's: the one place where the two differ.

#include <QByteArray>
#include <QString>

namespace pg {

// What a statement does, told by its first word.
enum class StatementKind { Reads, Writes, Deletes, Other };

struct Translation {
    QString sql;
    QByteArray text;  // sql in UTF-8, as it is sent
    StatementKind kind = StatementKind::Other;
    // Not empty: the statement compares a case-blind column where these rules cannot fold it
    // (the operator named), and is refused.
    QString caseBlindProblem;
};

// The statement in the server's dialect (each text translated once):
// - `?` marks become $1, $2, ...;
// - the mixed- and upper-case names ISBN, UserID, Password and Class are quoted;
// - `a = b`, `a <> b` and `a LIKE b`, where `a` or `b` is a letter-case-blind column, compare
//   nocase(a) with nocase(b) (not in the SET list of an UPDATE), and ORDER BY such a column
//   orders by nocase() of it; GROUP BY such a column groups by nocase() of it, the column
//   selected bare becoming min() of it;
// - `a IS b` and `a IS NOT b` (b not NULL, TRUE or FALSE) are IS [NOT] DISTINCT FROM, compared
//   as `=` is;
// - ifnull() is coalesce(), group_concat() string_agg().
Translation Translated(const QString &sql);

}  // namespace pg
