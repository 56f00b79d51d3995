#pragma once
// The values read from and written to columns, and their text forms in the store.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringBuilder>

#include <optional>
#include <variant>

// A value read from or written to a column. A column that holds no value (null) differs from the
// empty text.
class Value {
  public:
    Value() = default;
    Value(const QString &text) : v_(text) {}
    Value(const char16_t *text) : v_(QString::fromUtf16(text)) {}
    // Joined texts ("a" + b) arrive as a string builder.
    template <typename A, typename B>
    Value(const QStringBuilder<A, B> &text) : v_(QString(text)) {}
    Value(qint64 number) : v_(number) {}
    Value(int number) : v_(qint64(number)) {}
    Value(const QDateTime &time);
    static Value Null() { return Value(); }

    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
    bool isText() const { return std::holds_alternative<QString>(v_); }
    bool isInteger() const { return std::holds_alternative<qint64>(v_); }
    // A text with a NUL character in it (which the server cannot hold).
    bool holdsNul() const;

    // The value in its text form: null reads as the empty text, numbers in decimal.
    QString toText() const;
    // The value as a whole number; a text that is not one fails with a conversion error.
    qint64 toInteger() const;
    // The value as a date-time; null gives nullopt, a text that is not one fails.
    std::optional<QDateTime> toDateTime() const;

    bool operator==(const Value &other) const = default;

  private:
    std::variant<std::monostate, qint64, QString> v_;
};

using Params = QList<Value>;

// Date-times are stored as local time in this text form, so the file stays readable by any tool.
QString DateTimeToStoreText(const QDateTime &time);
std::optional<QDateTime> DateTimeFromStoreText(const QString &text);

// Escapes the pattern characters of a typed text so that a LIKE ... ESCAPE '\' matches it
// literally; append "%" for a begins-with match.
QString EscapeLikePattern(const QString &text);
