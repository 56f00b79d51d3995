#pragma once
// Lending a book to a reader and taking it back: the commands behind the two circulation windows.

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

// Number of the failure a lending rule outside 0..255 raises.
inline constexpr int kRuleOverflowError = 6;

// Lends the book to the reader, answering in message boxes. True when the loan was recorded and the
// window is to clear its fields.
bool LendBook(const QString &card, const QString &book);

// Takes the book back from the reader, asking about the fine when the loan is overdue. True when the
// return was stored and the window is to clear its fields.
bool ReturnBook(const QString &card, const QString &book);

// The locale whose forms the messages' dates take: the desk's own when its language is Chinese
// (the school's regional choices), otherwise Chinese (China), as every text around them is Chinese.
QLocale MessageDateLocale(const QLocale &desk = QLocale::system());

// A date-time as the overdue question writes it: the locale's short date, a space and its long time
// without the time-zone name; midnight as the date alone; no value as nothing.
QString LoanTimeText(const std::optional<QDateTime> &time, const QLocale &locale = MessageDateLocale());
