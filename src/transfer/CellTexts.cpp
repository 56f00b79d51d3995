/*
 * Turns spreadsheet numbers, date serials and positions into text; values outside the date range
 * fall back to NumberText.
 */
#include "transfer/CellTexts.h"

#include <QDate>
#include <QTime>

#include <cmath>

QString NumberText(double value) {
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e18)
        return QString::number(value, 'f', 0);
    // Fifteen digits hide binary rounding: 0.1 + 0.2 shows as 0.3.
    return QString::number(value, 'g', 15);
}

QString SerialDateText(double serial, bool base1904) {
    // Excel's own range of dates.
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return NumberText(serial);
    const double wholeDays = std::floor(serial);
    int seconds = int(std::lround((serial - wholeDays) * 86400.0));
    qint64 days = qint64(wholeDays);
    // Rounding can reach a full day: 0.999999 gives 86400 seconds, which becomes midnight of the
    // next day.
    if (seconds >= 86400) {
        seconds -= 86400;
        ++days;
    }
    // Serials 59 and 60 both give 1900-02-28, and 61 gives 1900-03-01.
    QDate date;
    if (base1904)
        date = QDate(1904, 1, 1).addDays(days);
    else if (days < 60)  // before the 29 February 1900 that Excel counts but that never was
        date = QDate(1899, 12, 31).addDays(days);
    else if (days == 60)
        date = QDate(1900, 2, 28);
    else
        date = QDate(1899, 12, 30).addDays(days);
    QString text = date.toString(QStringLiteral("yyyy-MM-dd"));
    if (seconds != 0)
        text += u' ' + QTime(0, 0).addSecs(seconds).toString(QStringLiteral("HH:mm:ss"));
    return text;
}

QString ColumnLetters(int column) {
    QString letters;
    // There is no zero digit, hence the n - 1: column 27 starts at 28, giving B, then 1, giving A:
    // "AB".
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

QString CellName(int column, int line) {
    return ColumnLetters(column) + QString::number(line);
}
