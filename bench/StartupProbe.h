#pragma once
// Start-up probes: a process that reports, on standard output, the moment its first window of a
// given name has painted, and then ends at once.

#include <QString>

namespace bench {

// From now on, the first paint of a widget inside the top-level window named `windowName`
// prints "shown <steady clock in ns>" and ends the process with exit code 0.
void ReportWhenShown(const QString &windowName);

}  // namespace bench
