#pragma once
// library-admin's usage text and exit codes.

#include <QString>

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // a failure, or a problem found
inline constexpr int kExitUsage = 2;

QString UsageText();
// Prints the usage on standard error and returns kExitUsage.
int UsageError();
