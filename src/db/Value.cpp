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
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

std::optional<QDateTime> DateTimeFromStoreText(const QString &text) {
    const QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!time.isValid())
        return std::nullopt;
    return time;
}

QString EscapeLikePattern(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\' || c == u'%' || c == u'_')
            out += u'\\';
        out += c;
    }
    return out;
}
