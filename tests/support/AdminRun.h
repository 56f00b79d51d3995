#pragma once
// Runs library-admin as its own process.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

struct AdminRun {
    int exitCode = -1;
    bool finished = false;
    QString out;
    QString err;
    QStringList outLines() const;
};

// `childSetup` runs in the child before the program starts (limits, privileges).
AdminRun RunAdmin(const QStringList &args, const QByteArray &input = {},
                  const std::function<void()> &childSetup = {});

QByteArray ReadFileBytes(const QString &path);
void WriteFileBytes(const QString &path, const QByteArray &bytes);
