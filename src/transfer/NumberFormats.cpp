#include "transfer/NumberFormats.h"

#include "transfer/CellTexts.h"

#include <QRegularExpression>

#include <cmath>
#include <optional>
#include <vector>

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

NumberStyle Style(bool date, int integerDigits, int decimals, bool monthOnly = false) {
    NumberStyle style;
    style.date = date;
    style.integerDigits = integerDigits;
    style.decimals = decimals;
    style.monthOnly = monthOnly;
    return style;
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
    return Style(false, int(match.capturedLength(1)), int(match.capturedLength(2)));
}

// A format's sections, split at the semicolons outside its quoted text, escapes and brackets.
QStringList Sections(const QString &code) {
    QStringList sections{QString()};
    bool quoted = false, bracket = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (!quoted && !bracket && (c == u'\\' || c == u'_' || c == u'*') && i + 1 < code.size()) {
            sections.back() += c;
            sections.back() += code[++i];
            continue;
        }
        if (quoted)
            quoted = c != u'"';
        else if (bracket)
            bracket = c != u']';
        else if (c == u'"')
            quoted = true;
        else if (c == u'[')
            bracket = true;
        else if (c == u';') {
            sections << QString();
            continue;
        }
        sections.back() += c;
    }
    return sections;
}

// "[>=100]" and the like: whether `number` meets the section's condition; true without one.
std::optional<bool> Condition(const QString &section, double number) {
    static const QRegularExpression condition(
        QStringLiteral(R"(\[(<=|>=|<>|<|>|=)(-?[0-9]+(?:\.[0-9]+)?)\])"));
    const QRegularExpressionMatch m = condition.match(section);
    if (!m.hasMatch())
        return std::nullopt;
    const QString op = m.captured(1);
    const double value = m.captured(2).toDouble();
    if (op == u"<=")
        return number <= value;
    if (op == u">=")
        return number >= value;
    if (op == u"<>")
        return number != value;
    if (op == u"<")
        return number < value;
    if (op == u">")
        return number > value;
    return number == value;
}

struct Token {
    enum Kind { Literal, Digit, Point } kind;
    QString text;  // a literal's text, a digit placeholder's character
};

// A section as literals and placeholders; nullopt for what is shown as General here (exponents,
// fractions, text sections).
std::optional<std::vector<Token>> Tokens(const QString &section, bool &grouping, bool &percent) {
    std::vector<Token> tokens;
    auto literal = [&](const QString &text) {
        if (!tokens.empty() && tokens.back().kind == Token::Literal)
            tokens.back().text += text;
        else
            tokens.push_back({Token::Literal, text});
    };
    bool point = false;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
        if (c == u'"') {
            const qsizetype end = section.indexOf(u'"', i + 1);
            literal(section.mid(i + 1, (end < 0 ? section.size() : end) - i - 1));
            i = end < 0 ? section.size() : end;
        } else if (c == u'\\' && i + 1 < section.size()) {
            literal(section[++i]);
        } else if (c == u'_' && i + 1 < section.size()) {
            ++i;
            literal(QStringLiteral(" "));
        } else if (c == u'*' && i + 1 < section.size()) {
            ++i;
        } else if (c == u'[') {
            const qsizetype end = section.indexOf(u']', i);
            const QString inside = section.mid(i + 1, (end < 0 ? section.size() : end) - i - 1);
            // [$¥-804]: a currency and its locale; [$-804], [Red], [>=100]: nothing shown.
            if (inside.startsWith(u'$'))
                literal(inside.mid(1, inside.indexOf(u'-') < 0 ? -1 : inside.indexOf(u'-') - 1));
            i = end < 0 ? section.size() : end;
        } else if (c == u'0' || c == u'#' || c == u'?') {
            tokens.push_back({Token::Digit, QString(c)});
        } else if (c == u'.' && !point) {
            point = true;
            tokens.push_back({Token::Point, {}});
        } else if (c == u',') {
            grouping = true;
        } else if (c == u'%') {
            percent = true;
            literal(QStringLiteral("%"));
        } else if (c == u'E' || c == u'e' || c == u'/' || c == u'@') {
            return std::nullopt;
        } else {
            literal(QString(c));
        }
    }
    return tokens;
}

// The number through one section: its digits fill the placeholders from the point outwards,
// the leftmost taking what is left over; literals stay where the code has them.
std::optional<QString> ShowSection(double number, const QString &section, bool withSign) {
    bool grouping = false, percent = false;
    const auto tokens = Tokens(section, grouping, percent);
    if (!tokens)
        return std::nullopt;
    int whole = 0, decimals = 0, minimum = 0;
    bool afterPoint = false, zeroSeen = false;
    for (const Token &t : *tokens) {
        if (t.kind == Token::Point)
            afterPoint = true;
        else if (t.kind == Token::Digit && afterPoint)
            ++decimals;
        else if (t.kind == Token::Digit) {
            ++whole;
            zeroSeen = zeroSeen || t.text == u"0";
            if (zeroSeen)
                ++minimum;
        }
    }
    if (whole + decimals == 0) {
        QString text;
        for (const Token &t : *tokens)
            text += t.text;
        return text;
    }
    const double shown = std::fabs(percent ? number * 100 : number);
    const QString digits = QString::number(shown, 'f', decimals);
    const qsizetype dot = digits.indexOf(u'.');
    QString integer = dot < 0 ? digits : digits.left(dot);
    QString fraction = dot < 0 ? QString() : digits.mid(dot + 1);
    if (integer == u"0" && minimum == 0)
        integer.clear();
    if (integer.size() < minimum)
        integer.prepend(QString(minimum - integer.size(), u'0'));
    if (grouping) {
        for (qsizetype at = integer.size() - 3; at > 0; at -= 3)
            integer.insert(at, u',');
    }
    // Optional decimals ('#', '?') drop their trailing zeros.
    {
        std::vector<QChar> places;
        afterPoint = false;
        for (const Token &t : *tokens) {
            if (t.kind == Token::Point)
                afterPoint = true;
            else if (t.kind == Token::Digit && afterPoint)
                places.push_back(t.text[0]);
        }
        while (!fraction.isEmpty() && fraction.back() == u'0' &&
               places[std::size_t(fraction.size() - 1)] != u'0')
            fraction.chop(1);
    }
    // The integer's digits into its placeholders, from the right.
    std::vector<QString> filled(tokens->size());
    qsizetype left = integer.size();
    int firstWhole = -1;
    afterPoint = false;
    std::vector<int> wholeAt;
    for (int i = 0; i < int(tokens->size()); ++i) {
        const Token &t = (*tokens)[std::size_t(i)];
        if (t.kind == Token::Point)
            afterPoint = true;
        else if (t.kind == Token::Digit && !afterPoint)
            wholeAt.push_back(i);
    }
    if (!wholeAt.empty())
        firstWhole = wholeAt.front();
    if (grouping) {
        if (firstWhole >= 0)
            filled[std::size_t(firstWhole)] = integer;
    } else {
        for (std::size_t k = wholeAt.size(); k-- > 0;) {
            const int at = wholeAt[k];
            if (left <= 0)
                break;
            if (at == firstWhole) {
                filled[std::size_t(at)] = integer.left(left);
                left = 0;
            } else {
                filled[std::size_t(at)] = integer.mid(left - 1, 1);
                --left;
            }
        }
    }
    QString text;
    qsizetype nextDecimal = 0;
    afterPoint = false;
    for (int i = 0; i < int(tokens->size()); ++i) {
        const Token &t = (*tokens)[std::size_t(i)];
        if (t.kind == Token::Literal) {
            text += t.text;
        } else if (t.kind == Token::Point) {
            afterPoint = true;
            if (!fraction.isEmpty() || decimals == 0)
                text += u'.';
        } else if (afterPoint) {
            if (nextDecimal < fraction.size())
                text += fraction[nextDecimal];
            else if (t.text == u"?")
                text += u' ';
            ++nextDecimal;
        } else if (grouping && i != firstWhole) {
            continue;
        } else {
            text += filled[std::size_t(i)];
        }
    }
    const bool zero = shown == 0 || (integer.count(u'0') + integer.count(u',') == integer.size() &&
                                     fraction.count(u'0') == fraction.size());
    return withSign && number < 0 && !zero ? u'-' + text : text;
}

// The number as the whole code shows it: the section for its sign (or its condition).
std::optional<QString> ShowByCode(double number, const QString &code) {
    const QStringList sections = Sections(code);
    bool conditional = false;
    for (const QString &section : sections) {
        const std::optional<bool> holds = Condition(section, number);
        if (!holds)
            continue;
        conditional = true;
        if (*holds)
            return ShowSection(number, section, true);
    }
    if (conditional) {
        for (const QString &section : sections) {
            if (!Condition(section, number))
                return ShowSection(number, section, true);
        }
        return std::nullopt;
    }
    if (number < 0 && sections.size() >= 2)
        return ShowSection(number, sections[1], false);
    if (number == 0 && sections.size() >= 3)
        return ShowSection(number, sections[2], false);
    return ShowSection(number, sections[0], true);
}

}  // namespace

NumberStyle StyleOfFormat(int id, const QHash<int, QString> &customCodes) {
    if (customCodes.contains(id)) {
        const QString code = customCodes.value(id);
        if (IsDateFormatCode(code))
            return Style(true, -1, 0, ShowsMonthOnly(code));
        NumberStyle style = DigitStyle(code);
        if (style.integerDigits < 0 && code.compare(u"General", Qt::CaseInsensitive) != 0 &&
            ShowByCode(1, code))
            style.code = code;
        return style;
    }
    // 17 is "mmm-yy"; 57 the Chinese "yyyy"年"m"月"".
    if (id == 17 || id == 57)
        return Style(true, -1, 0, true);
    if (IsBuiltInDateFormat(id))
        return Style(true, -1, 0);
    switch (id) {
        case 1:
        case 3:
            return Style(false, 1, 0);
        case 2:
        case 4:
            return Style(false, 1, 2);
        default:
            return {};
    }
}

QString StyledNumberText(double number, const NumberStyle &style, bool base1904) {
    if (style.date)
        return style.monthOnly ? SerialDateText(number, base1904).left(7) : SerialDateText(number, base1904);
    if (!style.code.isEmpty() && std::isfinite(number) && std::fabs(number) < 1e15) {
        if (const std::optional<QString> shown = ShowByCode(number, style.code))
            return *shown;
    }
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
