/*
 * Gives the time from the clock that was set, or from the system when none is, cut to whole
 * seconds.
 */
#include "core/Clock.h"

namespace {
std::function<QDateTime()> gClock;
}

QDateTime Now() {
    QDateTime now = gClock ? gClock() : QDateTime::currentDateTime();
    const QTime time = now.time();
    // Drops the milliseconds, so 10:00:00.750 becomes 10:00:00 and times compare by the second.
    now.setTime(QTime(time.hour(), time.minute(), time.second()));
    return now;
}

void SetClockForTesting(std::function<QDateTime()> clock) {
    gClock = std::move(clock);
}
