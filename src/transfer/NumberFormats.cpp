#include "transfer/NumberFormats.h"

#include "transfer/CellTexts.h"

#include <QRegularExpression>

#include <cmath>
#include <optional>
#include <tuple>
#include <utility>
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

// Only the plain digit formats ("0", "000000", "0.00"); others are shown by their code.
NumberStyle DigitStyle(const QString &code) {
    static const QRegularExpression plain(QStringLiteral(R"(^#*(0*)(?:\.(0+))?$)"));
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
std::optional<std::vector<Token>> Tokens(const QString &section, bool &grouping, bool &percent,
                                         int &scaling) {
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
            // Between digit placeholders it groups thousands; after the last one each comma
            // divides by a thousand ("0," shows 12345678 as 12346).
            qsizetype j = i;
            while (j + 1 < section.size() && section[j + 1] == u',')
                ++j;
            const bool digitFollows = j + 1 < section.size() && QStringView(u"0#?").contains(section[j + 1]);
            if (digitFollows && !point)
                grouping = true;
            else if (!digitFollows)
                scaling += int(j - i + 1);
            i = j;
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
std::optional<QString> ShowSection(double number, const QString &section, bool withSign);

// The section with its quoted text, escapes and brackets blanked out, so that what is left are
// its placeholders and marks, at the same places.
QString Skeleton(const QString &section) {
    QString skeleton = section;
    bool quoted = false, bracket = false;
    for (qsizetype i = 0; i < skeleton.size(); ++i) {
        const QChar c = section[i];
        if (quoted) {
            quoted = c != u'"';
            skeleton[i] = u' ';
        } else if (bracket) {
            bracket = c != u']';
            skeleton[i] = u' ';
        } else if (c == u'"') {
            quoted = true;
            skeleton[i] = u' ';
        } else if (c == u'[') {
            bracket = true;
            skeleton[i] = u' ';
        } else if ((c == u'\\' || c == u'_' || c == u'*') && i + 1 < skeleton.size()) {
            skeleton[i] = u' ';
            skeleton[++i] = u' ';
        }
    }
    return skeleton;
}

bool IsPlaceholder(QChar c) {
    return c == u'0' || c == u'#' || c == u'?';
}

// "0.00E+00", "##0.0E+0": the mantissa through the digits before the E, then the exponent, whose
// placeholders give its least digits ("+" shows its sign always, "-" only when negative).
std::optional<QString> ShowExponent(double number, const QString &section, qsizetype at, bool withSign) {
    const QString skeleton = Skeleton(section);
    const QString mantissa = section.left(at);
    const QChar sign = section[at + 1];
    int exponentDigits = 0;
    qsizetype end = at + 2;
    for (; end < section.size() && IsPlaceholder(skeleton[end]); ++end)
        exponentDigits += section[end] == u'0';
    int whole = 0, decimals = 0;
    bool afterPoint = false, engineering = false;
    for (qsizetype i = 0; i < at; ++i) {
        if (skeleton[i] == u'.')
            afterPoint = true;
        else if (IsPlaceholder(skeleton[i])) {
            if (!afterPoint && whole++ == 0)
                engineering = skeleton[i] == u'#';
            decimals += afterPoint;
        }
    }
    whole = std::max(whole, 1);
    engineering = engineering && whole > 1;
    const double size = std::fabs(number);
    int exponent = 0;
    if (size > 0) {
        const int power = int(std::floor(std::log10(size)));
        // As LibreOffice shows them: one digit before the point, padded to the placeholders
        // ("00.00E+00": 01.23E-04), or an exponent a multiple of their count ("##0.0E+0").
        exponent = engineering ? int(std::floor(double(power) / whole)) * whole : power;
        const double scale = std::pow(10.0, decimals);
        const double rounded = std::round(size / std::pow(10.0, exponent) * scale) / scale;
        if (rounded >= std::pow(10.0, engineering ? whole : 1))
            exponent += engineering ? whole : 1;
    }
    const double scaled = size / std::pow(10.0, exponent);
    if (!std::isfinite(scaled))
        return std::nullopt;
    const std::optional<QString> shown = ShowSection(std::copysign(scaled, number), mantissa, withSign);
    if (!shown)
        return std::nullopt;
    QString digits = QString::number(std::abs(exponent));
    if (digits.size() < exponentDigits)
        digits.prepend(QString(exponentDigits - digits.size(), u'0'));
    const QString exponentSign = exponent < 0   ? QStringLiteral("-")
                                 : sign == u'+' ? QStringLiteral("+")
                                                : QString();
    std::optional<QString> rest = ShowSection(0, section.mid(end), false);
    return *shown + section[at] + exponentSign + digits + rest.value_or(QString());
}

// Digits into placeholders as a fraction's part: '0' pads with zeros, '?' with blanks, '#' not
// at all; `left` pads on the left (the numerator), else on the right (the denominator).
QString PaddedDigits(qint64 value, const QString &placeholders, bool left) {
    QString digits = QString::number(value);
    QString pad;
    for (qsizetype i = digits.size(); i < placeholders.size(); ++i) {
        const QChar p = left ? placeholders[placeholders.size() - 1 - i] : placeholders[i];
        if (p == u'0')
            pad += u'0';
        else if (p == u'?')
            pad += u' ';
    }
    return left ? pad + digits : digits + pad;
}

// The fraction closest to `x` (0 <= x < 1, or any for an improper one) whose denominator is at
// most `most`: the continued fraction's convergents, and the last one's best semiconvergent.
std::pair<qint64, qint64> ClosestFraction(double x, qint64 most) {
    qint64 p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double rest = x;
    for (int step = 0; step < 64; ++step) {
        const double whole = std::floor(rest);
        if (whole > 1e15)
            break;
        const qint64 a = qint64(whole);
        const qint64 p2 = a * p1 + p0, q2 = a * q1 + q0;
        if (q2 > most) {
            const qint64 k = (most - q0) / q1;
            const qint64 ps = p0 + k * p1, qs = q0 + k * q1;
            if (std::fabs(x - double(ps) / double(qs)) < std::fabs(x - double(p1) / double(q1)))
                return {ps, qs};
            break;
        }
        p0 = p1, q0 = q1, p1 = p2, q1 = q2;
        if (rest - whole < 1e-12)
            break;
        rest = 1 / (rest - whole);
    }
    return q1 > 0 ? std::pair{p1, q1} : std::pair{qint64(0), qint64(1)};
}

// "# ?/?", "# ??/??", "?/8": the whole number through the placeholders before the numerator (an
// improper fraction without them), then the closest fraction its denominator's digits allow, or
// over the denominator the code names.
std::optional<QString> ShowFraction(double number, const QString &section, qsizetype slash, bool withSign) {
    const QString skeleton = Skeleton(section);
    qsizetype numeratorStart = slash;
    while (numeratorStart > 0 && IsPlaceholder(skeleton[numeratorStart - 1]))
        --numeratorStart;
    qsizetype denominatorEnd = slash + 1;
    while (denominatorEnd < section.size() &&
           (IsPlaceholder(skeleton[denominatorEnd]) || skeleton[denominatorEnd].isDigit()))
        ++denominatorEnd;
    const QString numeratorPlaces = section.mid(numeratorStart, slash - numeratorStart);
    const QString denominatorPlaces = section.mid(slash + 1, denominatorEnd - slash - 1);
    if (numeratorPlaces.isEmpty() || denominatorPlaces.isEmpty())
        return std::nullopt;
    const QString wholePart = section.left(numeratorStart);
    bool mixed = false;
    for (qsizetype i = 0; i < numeratorStart; ++i)
        mixed = mixed || IsPlaceholder(skeleton[i]);
    const double size = std::fabs(number);
    double whole = mixed ? std::floor(size) : 0;
    const double part = size - whole;
    bool fixed = false;
    const qint64 named = denominatorPlaces.toLongLong(&fixed);
    qint64 numerator = 0, denominator = 1;
    if (fixed && named > 0) {
        denominator = named;
        numerator = qint64(std::llround(part * double(named)));
    } else {
        const qint64 most = qint64(std::pow(10.0, std::min<qsizetype>(denominatorPlaces.size(), 6))) - 1;
        std::tie(numerator, denominator) = ClosestFraction(part, most);
    }
    if (mixed && numerator == denominator) {
        whole += 1;
        numerator = 0;
    }
    const bool negative = withSign && number < 0 && (whole > 0 || numerator > 0);
    std::optional<QString> wholeText = ShowSection(whole, wholePart, false);
    std::optional<QString> rest = ShowSection(0, section.mid(denominatorEnd), false);
    if (!wholeText || !rest)
        return std::nullopt;
    QString fraction;
    if (mixed && numerator == 0) {
        if (whole == 0)
            wholeText = ShowSection(0, QString(wholePart).replace(u'#', u'0'), false);
        fraction = QString(denominatorEnd - numeratorStart, u' ');
    } else {
        fraction = PaddedDigits(numerator, numeratorPlaces, true) + u'/' +
                   (fixed ? denominatorPlaces : PaddedDigits(denominator, denominatorPlaces, false));
    }
    return (negative ? QStringLiteral("-") : QString()) + *wholeText + fraction + *rest;
}

std::optional<QString> ShowSection(double number, const QString &section, bool withSign) {
    const QString skeleton = Skeleton(section);
    for (qsizetype i = 0; i + 1 < skeleton.size(); ++i) {
        if ((skeleton[i] == u'E' || skeleton[i] == u'e') &&
            (skeleton[i + 1] == u'+' || skeleton[i + 1] == u'-'))
            return ShowExponent(number, section, i, withSign);
    }
    if (const qsizetype slash = skeleton.indexOf(u'/'); slash > 0)
        return ShowFraction(number, section, slash, withSign);
    bool grouping = false, percent = false;
    int scaling = 0;
    const auto tokens = Tokens(section, grouping, percent, scaling);
    if (!tokens)
        return std::nullopt;
    number /= std::pow(1000.0, scaling);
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
    // The built-in number formats a file may use without writing their codes.
    static const QHash<int, QString> builtIn{
        {1, QStringLiteral("0")},
        {2, QStringLiteral("0.00")},
        {3, QStringLiteral("#,##0")},
        {4, QStringLiteral("#,##0.00")},
        {9, QStringLiteral("0%")},
        {10, QStringLiteral("0.00%")},
        {11, QStringLiteral("0.00E+00")},
        {12, QStringLiteral("# ?/?")},
        {13, QStringLiteral("# ?\?/?\?")},
        {37, QStringLiteral("#,##0 ;(#,##0)")},
        {38, QStringLiteral("#,##0 ;[Red](#,##0)")},
        {39, QStringLiteral("#,##0.00;(#,##0.00)")},
        {40, QStringLiteral("#,##0.00;[Red](#,##0.00)")},
        {48, QStringLiteral("##0.0E+0")},
    };
    if (customCodes.contains(id) || builtIn.contains(id)) {
        const QString code = customCodes.contains(id) ? customCodes.value(id) : builtIn.value(id);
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
    return {};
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
