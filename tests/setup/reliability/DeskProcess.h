#pragma once
// A library desk in a process of its own (the desk program), driven line by line.

#include "db/Store.h"

#include <QProcess>
#include <QStringList>

#include <functional>
#include <memory>

struct DeskReply {
    QStringList prompts;  // every message shown, line breaks as "\r\n"
    bool ok = false;      // the command reported success
    bool finished = false;
    QString last() const { return prompts.isEmpty() ? QString() : prompts.last(); }
};

class DeskProcess {
  public:
    // `childSetup` runs in the child before the desk starts (privileges, limits); `program` is the
    // desk program to start, the one built beside the tests unless given.
    explicit DeskProcess(const QString &libraryDirectory, const std::function<void()> &childSetup = {},
                         const QString &program = QString());
    ~DeskProcess();

    // Starts a command without waiting for it: fields joined by tabs.
    void send(const QStringList &fields);
    // Waits for the command's end (bounded).
    DeskReply reply(int timeoutMs = 30000);
    DeskReply run(const QStringList &fields, int timeoutMs = 30000);
    // Waits for a line that starts with `marker` ("HELD", "CYCLING").
    bool waitFor(const QString &marker, int timeoutMs = 30000);
    void kill();
    qint64 pid() const;

  private:
    bool readLine(QString &line, int timeoutMs);
    std::unique_ptr<QProcess> process_;
};

// A copy of the desk program in `directory`, for a desk run as a user who may not reach the build.
QString CopyOfDeskProgram(const QString &directory);

// The library's bookkeeping problems (reader counts, status against loans), empty when sound.
QStringList BookkeepingProblems(const QString &libraryFile);
