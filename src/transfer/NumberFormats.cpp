#include "transfer/NumberFormats.h"

#include "transfer/CellTexts.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// A number format shows a date or time when it holds date or time letters outside quoted text,
// escapes and [colour] sections.
bool IsDateFormatCode(const QString &code) {
    bool quoted = false, bracket = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted) {
            quoted = c != u'"';
        } else if (bracket) {
            bracket = c != u']';
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'[') {
            bracket = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else {
            const QChar lower = c.toLower();
            if (lower == u'y' || lower == u'd' || lower == u'm' || lower == u'h' || lower == u's')
                return true;
        }
    }
    return false;
}

// The date and time letters of a format code, outside its quoted text, escapes and sections.
QString DateLetters(const QString &code) {
    QString letters;
    bool quoted = false, bracket = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted)
            quoted = c != u'"';
        else if (bracket)
            bracket = c != u']';
        else if (c == u'"')
            quoted = true;
        else if (c == u'[')
            bracket = true;
        else if (c == u'\\' || c == u'_' || c == u'*')
            ++i;
        else if (QStringView(u"ymdhs").contains(c.toLower()))
            letters += c.toLower();
    }
    return letters;
}

// A year and a month and no day or time: the day is not the sheet's to invent.
bool ShowsMonthOnly(const QString &code) {
    const QString letters = DateLetters(code);
    return letters.contains(u'y') && letters.contains(u'm') && !letters.contains(u'd') &&
           !letters.contains(u'h') && !letters.contains(u's');
}

bool IsBuiltInDateFormat(int id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

// Only the plain digit formats ("0", "000000", "0.00", "#,##0.00"); others are shown as General.
NumberStyle DigitStyle(const QString &code) {
    static const QRegularExpression plain(QStringLiteral(R"(^[#,]*(0*)(?:\.(0+))?$)"));
    const QRegularExpressionMatch match = plain.match(code);
    if (code.isEmpty() || !match.hasMatch())
        return {};
    return {false, int(match.capturedLength(1)), int(match.capturedLength(2))};
}

}  // namespace

NumberStyle StyleOfFormat(int id, const QHash<int, QString> &customCodes) {
    if (customCodes.contains(id)) {
        const QString code = customCodes.value(id);
        if (IsDateFormatCode(code))
            return {true, -1, 0, ShowsMonthOnly(code)};
        return DigitStyle(code);
    }
    // 17 is "mmm-yy"; 57 the Chinese "yyyy"年"m"月"".
    if (id == 17 || id == 57)
        return {true, -1, 0, true};
    if (IsBuiltInDateFormat(id))
        return {true};
    switch (id) {
        case 1:
        case 3:
            return {false, 1, 0};
        case 2:
        case 4:
            return {false, 1, 2};
        default:
            return {};
    }
}

QString StyledNumberText(double number, const NumberStyle &style, bool base1904) {
    if (style.date)
        return style.monthOnly ? SerialDateText(number, base1904).left(7) : SerialDateText(number, base1904);
    if (style.integerDigits < 0 || !std::isfinite(number) || std::fabs(number) >= 1e15)
        return NumberText(number);
    QString text = QString::number(std::fabs(number), 'f', style.decimals);
    const qsizetype point = text.indexOf(u'.');
    const qsizetype whole = point < 0 ? text.size() : point;
    if (whole < style.integerDigits)
        text.prepend(QString(style.integerDigits - whole, u'0'));
    // "0.5" under "#.00" shows as ".50"
    if (style.integerDigits == 0 && text.startsWith(u'0'))
        text.remove(0, 1);
    const bool zero = text.count(u'0') + text.count(u'.') == text.size();
    return number < 0 && !zero ? u'-' + text : text;
}
