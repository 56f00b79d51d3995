/*
 * Rewrites a statement from the form shared by both engines into PostgreSQL's, and remembers the
 * result. The text is cut into tokens, and one pass from left to right numbers the marks, quotes
 * names, replaces functions and wraps operands in nocase() where the file would compare, group or
 * order without regard to letter case. Rules change a token's text or add text before and after it
 * but do not add or remove tokens, so positions stay valid throughout the pass. A case-blind use
 * that the rules cannot fold is reported in caseBlindProblem with the translation instead of being
 * thrown here.
 */
#include "db/PgDialect.h"

#include "db/Engine.h"
#include "db/Schema.h"

#include <QHash>
#include <QMutex>
#include <QSet>

#include <vector>

namespace pg {
namespace {

// Added text is kept apart from `text`, so a token that has been wrapped still compares as the
// keyword or name it was.
struct Token {
    enum Kind { Space, Word, Quoted, Literal, Mark, Symbol } kind;
    QString text;
    QString before;  // written in front of the token
    QString after;   // written after it
};

bool IsWordStart(QChar c) {
    return c.isLetter() || c == u'_' || c.unicode() >= 0x80;
}

bool IsWordPart(QChar c) {
    return IsWordStart(c) || c.isDigit() || c == u'$';
}

// The tokens' texts joined together give back `sql` exactly. Comments count as Space, so marks and
// keywords inside them are not touched.
std::vector<Token> Tokenize(const QString &sql) {
    std::vector<Token> tokens;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        qsizetype j = i + 1;
        Token::Kind kind = Token::Symbol;
        if (c.isSpace()) {
            while (j < n && sql[j].isSpace())
                ++j;
            kind = Token::Space;
        } else if (c == u'-' && j < n && sql[j] == u'-') {
            while (j < n && sql[j] != u'\n')
                ++j;
            kind = Token::Space;
        } else if (c == u'/' && j < n && sql[j] == u'*') {
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), j + 1);
            j = end < 0 ? n : end + 2;
            kind = Token::Space;
        } else if (c == u'\'' || c == u'"') {
            // Quotes inside are doubled.
            for (;;) {
                // In 'a''b' the scan stops at the second quote, sees another right after it, skips
                // both and goes on to the last one: a single token. An unended quote stops at the
                // end of the text.
                while (j < n && sql[j] != c)
                    ++j;
                if (j + 1 < n && sql[j + 1] == c) {
                    j += 2;
                    continue;
                }
                j = std::min(j + 1, n);
                break;
            }
            kind = c == u'\'' ? Token::Literal : Token::Quoted;
        } else if (IsWordStart(c) || c.isDigit()) {
            // A dot belongs to a token that starts with a digit: 1.5 is one token, but a.b is
            // three, which the operand rules rely on.
            while (j < n && (IsWordPart(sql[j]) || (c.isDigit() && sql[j] == u'.')))
                ++j;
            kind = Token::Word;
        } else if (c == u'?') {
            kind = Token::Mark;
        } else if ((c == u'<' && j < n && (sql[j] == u'>' || sql[j] == u'=')) ||
                   (c == u'>' && j < n && sql[j] == u'=') || (c == u'!' && j < n && sql[j] == u'=') ||
                   (c == u'|' && j < n && sql[j] == u'|') || (c == u':' && j < n && sql[j] == u':')) {
            // Two-character operators stay whole, so "<=" is not seen as "<" followed by "=".
            ++j;
        }
        tokens.push_back({kind, sql.mid(i, j - i), {}, {}});
        i = j;
    }
    return tokens;
}

// Gathered by column name alone, without the table: a name that is case-blind in one table counts
// as such wherever a statement uses it.
const QSet<QString> &CaseBlindColumns() {
    static const QSet<QString> columns = [] {
        QSet<QString> names;
        for (const Schema::TableDef &table : Schema::Tables()) {
            for (const Schema::ColumnDef &column : table.columns) {
                if (column.kind == Schema::ColumnKind::CaseBlindText)
                    names.insert(column.name);
            }
        }
        return names;
    }();
    return columns;
}

// The names the server would fold to lower case unless quoted.
const QList<QString> &FoldedNames() {
    static const QList<QString> names{Schema::Book::Isbn, Schema::Account::UserId, Schema::Account::Password,
                                      Schema::Account::Grade};
    return names;
}

// Matches unquoted words only, so a quoted name or a literal spelled like a keyword is not taken
// for one.
bool Is(const Token &token, const char *word) {
    return token.kind == Token::Word && token.text.compare(QLatin1StringView(word), Qt::CaseInsensitive) == 0;
}

QString Unquoted(const Token &token) {
    if (token.kind == Token::Quoted)
        return token.text.mid(1, token.text.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return token.text;
}

// An operand the comparison rule understands: a mark, a literal, or a name (possibly qualified).
struct Operand {
    // Positions in the full token list, not in `sig`, so they can be used on it directly. For b.x
    // they are those of b and x.
    std::size_t first = 0, last = 0;  // token positions, both included
    bool valid = false;
    bool caseBlind = false;
};

// Numbers are Word tokens too and are told apart by their first digit.
bool IsName(const Token &token) {
    return token.kind == Token::Quoted ||
           (token.kind == Token::Word && !token.text.isEmpty() && !token.text.front().isDigit());
}

// Reads backwards from sig position `at`, which must exist. For b.x it is x that decides
// caseBlind, and `first` moves back to b. A closing parenthesis gives an invalid operand, so a
// call is left alone.
Operand OperandEndingAt(const std::vector<Token> &t, const std::vector<std::size_t> &sig, std::size_t at) {
    Operand op;
    const Token &last = t[sig[at]];
    op.first = op.last = sig[at];
    if (last.kind == Token::Mark || last.kind == Token::Literal) {
        op.valid = true;
        return op;
    }
    if (!IsName(last))
        return op;
    op.valid = true;
    op.caseBlind = CaseBlindColumns().contains(Unquoted(last));
    if (at >= 2 && t[sig[at - 1]].text == u"." && IsName(t[sig[at - 2]]))
        op.first = sig[at - 2];
    return op;
}

// `at` may lie past the end, which gives an invalid operand; callers can pass the next position
// unchecked.
Operand OperandStartingAt(const std::vector<Token> &t, const std::vector<std::size_t> &sig, std::size_t at) {
    Operand op;
    if (at >= sig.size())
        return op;
    const Token &first = t[sig[at]];
    op.first = op.last = sig[at];
    if (first.kind == Token::Mark || first.kind == Token::Literal) {
        op.valid = true;
        return op;
    }
    if (!IsName(first))
        return op;
    // A function call is not an operand of this rule.
    if (at + 1 < sig.size() && t[sig[at + 1]].text == u"(")
        return op;
    op.valid = true;
    std::size_t nameAt = at;
    if (at + 2 < sig.size() && t[sig[at + 1]].text == u"." && IsName(t[sig[at + 2]])) {
        op.last = sig[at + 2];
        nameAt = at + 2;
    }
    op.caseBlind = CaseBlindColumns().contains(Unquoted(t[sig[nameAt]]));
    return op;
}

void WrapInNocase(std::vector<Token> &t, const Operand &op) {
    t[op.first].before += QStringLiteral("nocase(");
    t[op.last].after += u')';
}

// group_concat(x) is string_agg(x::text, ','); group_concat(x, sep) is string_agg(x::text, sep).
void ToStringAgg(std::vector<Token> &t, const std::vector<std::size_t> &sig, std::size_t at) {
    // The walk starts at the opening parenthesis, so depth 1 is the call's own argument list and a
    // comma inside a nested call is not taken for the separator's. group_concat(x, '; ') becomes
    // string_agg((x)::text, '; '); the added parentheses make the cast cover a whole expression.
    // Zero can stand for "no comma", as one cannot come that early. Without a closing parenthesis
    // nothing is changed.
    int depth = 0;
    std::size_t comma = 0;
    for (std::size_t k = at + 1; k < sig.size(); ++k) {
        const QString &text = t[sig[k]].text;
        if (text == u"(") {
            ++depth;
        } else if (text == u")" && --depth == 0) {
            t[sig[at]].text = QStringLiteral("string_agg");
            t[sig[at + 2]].before += u'(';
            if (comma) {
                t[sig[comma]].before += QStringLiteral(")::text");
            } else {
                t[sig[k]].before += QStringLiteral(")::text, ','");
            }
            return;
        } else if (text == u"," && depth == 1 && !comma) {
            comma = k;
        }
    }
}

// Judged by the first word alone; a text that starts with something other than a letter, a comment
// for instance, is Other.
StatementKind KindOf(const QString &sql) {
    const QStringView trimmed = QStringView(sql).trimmed();
    qsizetype end = 0;
    while (end < trimmed.size() && trimmed[end].isLetter())
        ++end;
    const QStringView word = trimmed.left(end);
    const auto is = [&](const char *name) {
        return word.compare(QLatin1StringView(name), Qt::CaseInsensitive) == 0;
    };
    if (is("select") || is("with"))
        return StatementKind::Reads;
    if (is("insert") || is("update"))
        return StatementKind::Writes;
    if (is("delete"))
        return StatementKind::Deletes;
    return StatementKind::Other;
}

// Whether the parenthesised list that ends at sig position `close` (a function's arguments, say)
// names a case-blind column, unless it is nocase()'s, folded already.
bool CallHoldsCaseBlind(const std::vector<Token> &t, const std::vector<std::size_t> &sig, std::size_t close) {
    int depth = 0;
    bool holds = false;
    // Walks back from `close`. The test lowers k before the body runs, so `close` itself is
    // visited first and the unsigned k does not wrap inside the body.
    for (std::size_t k = close + 1; k-- > 0;) {
        const Token &token = t[sig[k]];
        if (token.text == u")")
            ++depth;
        else if (token.text == u"(" && --depth == 0)
            return holds && !(k > 0 && Is(t[sig[k - 1]], "nocase"));
        else if (IsName(token) && CaseBlindColumns().contains(Unquoted(token)))
            holds = true;
    }
    return false;
}

Translation TranslateNow(const QString &sql) {
    Translation out;
    std::vector<Token> t = Tokenize(sql);
    std::vector<std::size_t> sig;  // the tokens that are not blanks or comments
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != Token::Space)
            sig.push_back(i);
    }
    // Whether each parenthesis level is inside an UPDATE's SET list, or an ORDER BY list.
    std::vector<bool> inSet{false};
    // This stack, `inSet` and `selects` grow and shrink together, one entry for each open
    // parenthesis above a bottom entry that stays.
    std::vector<bool> inOrder{false};
    // Each level's SELECT list, [first, last] in sig positions, once its FROM is reached.
    struct SelectList {
        std::size_t first = 0, last = 0;
        bool open = false, closed = false;
    };
    std::vector<SelectList> selects(1);
    // GROUP BY a letter-case-blind column groups as NOCASE does; the column selected bare shows one
    // of each group's spellings, as the file shows one.
    const auto groupKeyAt = [&](std::size_t at) {
        const Operand key = OperandStartingAt(t, sig, at);
        const SelectList &list = selects.back();
        if (!key.valid || !key.caseBlind || !list.closed)
            return;
        // A key is one token, or three when qualified (b, the dot, x).
        const std::size_t after = at + (key.last == key.first ? 1 : 3);
        if (after < sig.size()) {
            const Token &next = t[sig[after]];
            // A key followed by a comma or by more of an expression is left as it is; the rule
            // covers grouping by a single column.
            if (next.text != u")" && next.text != u";" && !Is(next, "order") && !Is(next, "having") &&
                !Is(next, "limit"))
                return;
        }
        const QString name = Unquoted(t[key.last]);
        WrapInNocase(t, key);
        // The list's items that are the bare column, with or without its table's name.
        std::size_t itemStart = list.first;
        int depth = 0;
        // Goes one step past the list, so that the last item is closed without a comma after it;
        // `end` keeps that step from reading a token. Commas inside parentheses do not split
        // items.
        for (std::size_t k = list.first; k <= list.last + 1; ++k) {
            const bool end = k == list.last + 1;
            if (!end && t[sig[k]].text == u"(")
                ++depth;
            else if (!end && t[sig[k]].text == u")")
                --depth;
            if (!end && (depth != 0 || t[sig[k]].text != u","))
                continue;
            const std::size_t count = k - itemStart;
            // SELECT b.x, count(*) ... GROUP BY b.x becomes SELECT min(b.x) AS x (the name
            // quoted), count(*) ... GROUP BY nocase(b.x). Once the key is wrapped, the server
            // would refuse the bare column as neither grouped nor aggregated, and the alias keeps
            // the result column's name.
            if ((count == 1 || (count == 3 && t[sig[itemStart + 1]].text == u".")) && IsName(t[sig[k - 1]]) &&
                Unquoted(t[sig[k - 1]]) == name) {
                t[sig[itemStart]].before += QStringLiteral("min(");
                t[sig[k - 1]].after += QStringLiteral(") AS ") + QuotedName(name);
            }
            itemStart = k + 1;
        }
    };
    // ORDER BY a letter-case-blind column orders as the file's NOCASE does.
    const auto orderKeyAt = [&](std::size_t at) {
        const Operand key = OperandStartingAt(t, sig, at);
        if (!key.valid || !key.caseBlind)
            return;
        const std::size_t after = at + (key.last == key.first ? 1 : 3);
        if (after < sig.size()) {
            const Token &next = t[sig[after]];
            // A name that goes on into an expression is not a plain key and is not wrapped.
            if (next.text != u"," && next.text != u")" && next.text != u";" && !Is(next, "asc") &&
                !Is(next, "desc") && !Is(next, "nulls") && !Is(next, "limit") && !Is(next, "offset"))
                return;
        }
        WrapInNocase(t, key);
    };
    int marks = 0;
    for (std::size_t k = 0; k < sig.size(); ++k) {
        Token &token = t[sig[k]];
        if (token.kind == Token::Mark) {
            // Numbered from left to right, in the order the values are bound. A '?' inside a
            // literal or a comment is not a Mark and takes no number. The kind stays Mark, so the
            // comparison rules still accept the token as an operand.
            token.text = u'$' + QString::number(++marks);
            continue;
        }
        if (token.kind == Token::Word) {
            // Whatever case the statement uses, the name gets the schema's spelling. Becoming
            // Quoted also keeps it from matching the keyword tests below.
            for (const QString &name : FoldedNames()) {
                if (token.text.compare(name, Qt::CaseInsensitive) == 0) {
                    token.text = QuotedName(name);
                    token.kind = Token::Quoted;
                }
            }
            if (Is(token, "ifnull"))
                token.text = QStringLiteral("coalesce");
            // ToStringAgg writes to the token after the parenthesis, so that token must exist.
            if (Is(token, "group_concat") && k + 2 < sig.size() && t[sig[k + 1]].text == u"(")
                ToStringAgg(t, sig, k);
            if (Is(token, "select")) {
                // Starts afresh at each SELECT of a level, so the second half of a UNION is
                // matched against its own list.
                selects.back() = {k + 1, 0, true, false};
            } else if (Is(token, "from") && selects.back().open && !selects.back().closed) {
                // The first FROM on the same level ends the list; a subquery's FROM falls on its
                // own level.
                selects.back().last = k - 1;
                selects.back().closed = true;
            }
            if (Is(token, "by") && k > 0 && Is(t[sig[k - 1]], "group"))
                groupKeyAt(k + 1);
            // An '=' in a SET list assigns and must not be wrapped. A parenthesis inside the list
            // opens a level of its own, where comparisons are folded again.
            if (Is(token, "set"))
                inSet.back() = true;
            else if (Is(token, "where") || Is(token, "from") || Is(token, "returning"))
                inSet.back() = false;
            if (Is(token, "by") && k > 0 && Is(t[sig[k - 1]], "order")) {
                inOrder.back() = true;
                orderKeyAt(k + 1);
            } else if (Is(token, "limit") || Is(token, "offset") || Is(token, "union")) {
                inOrder.back() = false;
            }
        }
        if (token.text == u"(") {
            inSet.push_back(false);
            inOrder.push_back(false);
            selects.emplace_back();
            continue;
        }
        if (token.text == u")") {
            // The bottom level stays even when a parenthesis has no partner, so back() always has
            // an entry to give.
            if (inSet.size() > 1) {
                inSet.pop_back();
                inOrder.pop_back();
                selects.pop_back();
            }
            continue;
        }
        // Commas inside a call are on a deeper level, so this one separates two ORDER BY keys.
        if (token.text == u"," && inOrder.back())
            orderKeyAt(k + 1);
        // The file's `a IS b` and `a IS NOT b` between two values.
        bool sameness = false;
        std::size_t rightAt = k + 1;
        if (Is(token, "is") && k + 1 < sig.size()) {
            // Before these words IS already has its meaning on the server, so IS NULL, IS NOT TRUE
            // or IS DISTINCT FROM pass unchanged.
            const auto special = [&](std::size_t at) {
                return at < sig.size() &&
                       (Is(t[sig[at]], "null") || Is(t[sig[at]], "true") || Is(t[sig[at]], "false") ||
                        Is(t[sig[at]], "unknown") || Is(t[sig[at]], "distinct"));
            };
            Token &after = t[sig[k + 1]];
            if (Is(after, "not") && !special(k + 2)) {
                token.text = QStringLiteral("IS DISTINCT FROM");
                // The NOT is emptied instead of removed, to keep the positions in `sig` right; the
                // right operand is then looked for one place further on. So a IS NOT b becomes a
                // IS DISTINCT FROM b.
                after.text.clear();
                sameness = true;
                rightAt = k + 2;
            } else if (!Is(after, "not") && !special(k + 1)) {
                token.text = QStringLiteral("IS NOT DISTINCT FROM");
                sameness = true;
            }
        }
        const bool equality = token.text == u"=" || token.text == u"<>" || token.text == u"!=";
        const bool like = Is(token, "like");
        // Where these rules do not fold a case-blind column (an order comparison, IN, BETWEEN,
        // DISTINCT, a function of the column compared), the statement is refused rather than
        // compared exactly, unlike the file: such statements are built with the dialect.
        const bool unfolded = token.text == u"<" || token.text == u">" || token.text == u"<=" ||
                              token.text == u">=" || Is(token, "in") || Is(token, "between");
        // The first problem found is the one kept. Assignments in a SET list are not examined.
        if (k > 0 && !inSet.back() && out.caseBlindProblem.isEmpty()) {
            // Steps back over a NOT, so that x NOT IN (...) is judged by x.
            const Operand before = OperandEndingAt(t, sig, Is(t[sig[k - 1]], "not") && k > 1 ? k - 2 : k - 1);
            const Operand next = OperandStartingAt(t, sig, k + 1);
            const bool unfoldedColumn = unfolded && (before.caseBlind || next.caseBlind);
            // DISTINCT counts after SELECT or an opening parenthesis, as in count(DISTINCT x), and
            // not in IS DISTINCT FROM.
            const bool distinctColumn = Is(token, "distinct") &&
                                        (Is(t[sig[k - 1]], "select") || t[sig[k - 1]].text == u"(") &&
                                        next.caseBlind;
            // Catches a function of a case-blind column on the left, as in lower(x) = ?, but lets
            // nocase(x) = nocase(?) through.
            const bool comparedCall =
                (equality || unfolded) && t[sig[k - 1]].text == u")" && CallHoldsCaseBlind(t, sig, k - 1);
            if (unfoldedColumn || distinctColumn || comparedCall)
                out.caseBlindProblem = token.text;
        }
        if ((!equality && !like && !sameness) || k == 0 || inSet.back())
            continue;
        std::size_t leftAt = k - 1;
        // In a NOT LIKE b the left operand stands before the NOT.
        if (like && Is(t[sig[leftAt]], "not")) {
            if (leftAt == 0)
                continue;
            --leftAt;
        }
        const Operand left = OperandEndingAt(t, sig, leftAt);
        const Operand right = OperandStartingAt(t, sig, rightAt);
        // A call on either side is not an operand, so a comparison already written with nocase()
        // is not wrapped a second time.
        if (!left.valid || !right.valid)
            continue;
        // Both sides are folded or neither: with x case-blind, x = ? becomes nocase(x) =
        // nocase($1). LIKE is folded for any column, because SQLite's LIKE ignores the case of
        // ASCII letters by default.
        if (like || left.caseBlind || right.caseBlind) {
            WrapInNocase(t, left);
            WrapInNocase(t, right);
        }
    }
    // Space tokens are joined in as well, so comments and line breaks survive and words stay
    // apart.
    for (const Token &token : t)
        out.sql += token.before + token.text + token.after;
    out.text = out.sql.toUtf8();
    out.kind = KindOf(sql);
    return out;
}

}  // namespace

// Commands write few distinct statements; each is translated once.
Translation Translated(const QString &sql) {
    // The lock is held through the lookup, the translation and the copy of the result, so another
    // thread cannot clear the table while `found` points into it.
    static QMutex lock;
    static QHash<QString, Translation> done;
    QMutexLocker locker(&lock);
    auto found = done.constFind(sql);
    if (found == done.constEnd()) {
        // Keeps statements with ever-changing text from filling memory: the whole table is dropped
        // and fills again. The insert below then replaces `found`, which the clearing has made
        // stale.
        if (done.size() > 4096)
            done.clear();
        found = done.insert(sql, TranslateNow(sql));
    }
    return *found;
}

}  // namespace pg
