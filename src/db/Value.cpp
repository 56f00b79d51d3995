/*
 * Converts column values between the variant held in memory and their text, whole-number and
 * date-time forms. Date-times go in as text, so toDateTime has to parse that text again. The
 * member conversions throw a DbError with the Conversion code when the text does not fit, while
 * the free parser reports the same failure as nullopt.
 */
#include "db/Value.h"

#include "db/Errors.h"

Value::Value(const QDateTime &time) : v_(DateTimeToStoreText(time)) {}

bool Value::holdsNul() const {
    const auto *text = std::get_if<QString>(&v_);
    return text && text->contains(QChar(u'\0'));
}

QString Value::toText() const {
    if (const auto *text = std::get_if<QString>(&v_))
        return *text;
    if (const auto *number = std::get_if<qint64>(&v_))
        return QString::number(*number);
    return {};
}

qint64 Value::toInteger() const {
    if (const auto *number = std::get_if<qint64>(&v_))
        return *number;
    bool ok = false;
    const QString text = toText();
    // Null arrives here as empty text and so throws, unlike in toDateTime. Outer spaces are
    // allowed: " 42 " gives 42, "4.0" fails.
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (!ok)
        throw DbError(QStringLiteral("数据类型不匹配：“%1”不是整数。").arg(text), StoreErrors::Conversion);
    return n;
}

std::optional<QDateTime> Value::toDateTime() const {
    if (isNull())
        return std::nullopt;
    auto time = DateTimeFromStoreText(toText());
    if (!time)
        throw DbError(QStringLiteral("数据类型不匹配：“%1”不是日期时间。").arg(toText()),
                      StoreErrors::Conversion);
    return time;
}

QString DateTimeToStoreText(const QDateTime &time) {
    // Milliseconds are dropped, so a stored time reads back equal only to the second.
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

std::optional<QDateTime> DateTimeFromStoreText(const QString &text) {
    // Read by hand: every command reads a few of these, and Qt's format parser costs more than
    // the command's own work. Exactly the stored shape, yyyy-MM-dd HH:mm:ss, with ASCII digits.
    static constexpr char kShape[] = "0000-00-00 00:00:00";
    constexpr qsizetype kLength = sizeof(kShape) - 1;
    if (text.size() != kLength)
        return std::nullopt;
    int fields[6] = {};
    int field = 0;
    for (qsizetype i = 0; i < kLength; ++i) {
        const char16_t c = text[i].unicode();
        if (kShape[i] != '0') {
            if (c != char16_t(kShape[i]))
                return std::nullopt;
            ++field;
        } else if (c >= u'0' && c <= u'9') {
            // "2024" builds up as 2, 20, 202, 2024; the next separator then moves on to the
            // following field.
            fields[field] = fields[field] * 10 + (c - u'0');
        } else {
            return std::nullopt;
        }
    }
    const QDate date(fields[0], fields[1], fields[2]);
    const QTime time(fields[3], fields[4], fields[5]);
    // The shape alone would admit 2023-02-30 or 25:00:00.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime result(date, time);
    // A wall-clock time that the local zone skips (a change to daylight-saving time) is none.
    if (!result.isValid() || result.date() != date || result.time() != time)
        return std::nullopt;
    return result;
}

QString EscapeLikePattern(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // The backslash is escaped too, or a typed one would act on the character after it: 5%_a
        // becomes 5\%\_a.
        if (c == u'\\' || c == u'%' || c == u'_')
            out += u'\\';
        out += c;
    }
    return out;
}
