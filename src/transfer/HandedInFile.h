#pragma once
// A file someone hands the program: opened only when it is a plain file of a sane size.

#include <QFile>
#include <QString>

// The most a file handed in may take.
inline constexpr qint64 kMaxFileBytes = qint64(512) << 20;

// Throws TransferError, saying why in Chinese, when the file is missing, is not a regular file (a
// pipe is never waited on), cannot be opened or is larger than kMaxFileBytes.
void OpenHandedInFile(QFile &file, const QString &path);
