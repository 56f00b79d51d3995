#pragma once
// library-admin's usage text, exit codes, and what its commands share in reading their
// arguments and writing their output.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // a failure, or a problem found
inline constexpr int kExitUsage = 2;

QString UsageText();
// Prints the usage on standard error and returns kExitUsage.
int UsageError();

// One line on standard output.
void PrintLine(const QString &line);
// "library-admin: MESSAGE" on standard error; returns kExitFailure.
int Failure(const QString &message);
// Takes "NAME VALUE" out of args: nullopt when absent, an empty text when the value is missing.
std::optional<QString> TakeValue(QStringList &args, const QString &name);
// Takes every FLAG out of args; whether there was one.
bool TakeFlag(QStringList &args, const QString &flag);
// Runs a command's work. A file or a library that cannot be read or written ends it as every
// command ends then: "library-admin: REASON" on standard error and kExitFailure.
int TellingFailures(const std::function<int()> &work);
