/*
 * Scans a statement once from left to right, copying quoted runs and comments whole and replacing
 * each question mark met outside them with the next number. For example, a = ? AND b = '?' AND c =
 * ? becomes a = $1 AND b = '?' AND c = $2. The kind is read separately, from the original text.
 */
#include "db/pg/NumberedMarks.h"

#include <algorithm>

namespace pg {
namespace {

StatementKind KindOf(const QString &sql) {
    const QStringView trimmed = QStringView(sql).trimmed();
    qsizetype end = 0;
    // A statement opening with a parenthesis or a comment gives an empty word here, and so counts
    // as Other.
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

}  // namespace

ServerStatement WithNumberedMarks(const QString &sql) {
    QString out;
    out.reserve(sql.size() + sql.size() / 8);
    const qsizetype n = sql.size();
    int marks = 0;
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql[i];
        qsizetype j = i + 1;
        if (c == u'?') {
            out += u'$' + QString::number(++marks);
            i = j;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            // To the closing quote; a doubled quote stays inside.
            for (;;) {
                while (j < n && sql[j] != c)
                    ++j;
                if (j + 1 < n && sql[j + 1] == c) {
                    j += 2;
                    continue;
                }
                // With no closing quote j is already n, and the bound keeps it from passing the
                // end.
                j = std::min(j + 1, n);
                break;
            }
        } else if (c == u'-' && j < n && sql[j] == u'-') {
            while (j < n && sql[j] != u'\n')
                ++j;
        } else if (c == u'/' && j < n && sql[j] == u'*') {
            // Searching past the opening star keeps it from also serving as the closing one.
            const qsizetype end = sql.indexOf(QStringLiteral("*/"), j + 1);
            j = end < 0 ? n : end + 2;
        }
        out += QStringView(sql).mid(i, j - i);
        i = j;
    }
    return {out.toUtf8(), KindOf(sql)};
}

}  // namespace pg
