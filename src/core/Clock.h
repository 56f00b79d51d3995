#pragma once
// The current local date and time in whole seconds. Tests set the clock.

#include <QDateTime>

#include <functional>

QDateTime Now();
void SetClockForTesting(std::function<QDateTime()> clock);
