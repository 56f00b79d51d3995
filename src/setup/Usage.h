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
// A command line that does not fit: "library-admin: REASON" on standard error, then the usage
// lines of `command` (every command's when it names none); returns kExitUsage.
int UsageError(const QString &command, const QString &reason);
// The usage lines of `command` in the usage text, the first after "用法："; empty for a command
// there is none of.
QStringList CommandUsage(const QString &usage, const QString &command);
// Why what is left of a command line once its parts are taken does not fit: its first option the
// command does not know, else its first word too many.
QString LeftOverReason(const QStringList &left);
// Why a command line gives no library where one was expected.
QString MissingLibraryReason(const QStringList &args);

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
