/*
 * Keeps the highest running number per folded class stem and hands out the one after it. The
 * library's numbers must be noted before numbers are asked for, or a number already held could be
 * given again.
 */
#include "transfer/BookNumbers.h"

#include "transfer/Records.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// The class number up to its first dot, as a book number's stem: "I242.4" → "I242".
QString NumberStem(const QString &classNumber) {
    QString stem;
    for (const QChar c : classNumber.trimmed()) {
        if (c == u'.' || c == u'/' || c.isSpace())
            break;
        stem += c;
    }
    return stem;
}

}  // namespace

void BookNumbering::noteLibraryNumber(const QString &folded) {
    static const QRegularExpression running(QStringLiteral(R"(^(.+)-([0-9]+)$)"));
    const QRegularExpressionMatch m = running.match(folded);
    if (m.hasMatch()) {
        // The greedy match splits at the last hyphen: "I242-3-007" counts as 7 under "I242-3".
        int &most = highest_[m.captured(1)];
        most = std::max(most, m.captured(2).toInt());
    }
}

QString BookNumbering::numberFor(const QString &classNumber) {
    const QString stem = NumberStem(classNumber);
    if (stem.isEmpty())
        return {};
    const int next = ++highest_[FoldKey(stem)];
    // Padding does not cut: 7 gives "007", 1000 stays "1000".
    return stem + u'-' + QString::number(next).rightJustified(3, u'0');
}
