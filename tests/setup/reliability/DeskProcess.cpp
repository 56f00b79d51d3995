/*
 * Drives a desk child process through pipes: commands go to its standard input as lines of
 * tab-separated fields, and its standard output is read back line by line. readLine is the one
 * reader that reply and waitFor share, so a line taken by one is gone for the other. Each
 * command's reply has to be taken before the next command's, or answers are matched to the wrong
 * command.
 */
#include "DeskProcess.h"
#include "core/OpenLibrary.h"

#include "setup/LibraryCheck.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>

DeskProcess::DeskProcess(const QString &libraryDirectory, const std::function<void()> &childSetup,
                         const QString &program)
    : process_(std::make_unique<QProcess>()) {
#ifdef Q_OS_UNIX
    if (childSetup)
        process_->setChildProcessModifier(childSetup);
#else
    // Only Unix has a child process modifier here, so callers elsewhere must pass no setup.
    Q_ASSERT(!childSetup);
#endif
    // The desk's errors go to the test's own error stream and never mix with the protocol lines.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(program.isEmpty() ? QStringLiteral(DESK_PROGRAM) : program, {libraryDirectory});
    if (!process_->waitForStarted(10000))
        qFatal("desk did not start");
}

QString CopyOfDeskProgram(const QString &directory) {
    const QString copy = QDir(directory).filePath(QStringLiteral("desk"));
    // QFile::copy does not overwrite, so an earlier copy has to go first.
    QFile::remove(copy);
    if (!QFile::copy(QStringLiteral(DESK_PROGRAM), copy))
        qFatal("could not copy the desk program");
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return copy;
}

DeskProcess::~DeskProcess() {
    if (process_->state() != QProcess::NotRunning) {
        // End of input ends the desk's command loop, so an idle desk exits by itself; a busy one
        // is killed after 5 seconds.
        process_->closeWriteChannel();
        if (!process_->waitForFinished(5000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
}

void DeskProcess::send(const QStringList &fields) {
    process_->write(fields.join(u'\t').toUtf8() + '\n');
    process_->waitForBytesWritten(5000);
}

bool DeskProcess::readLine(QString &line, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // Buffered lines are tried before the deadline and the process state, so what a desk wrote
    // before it ended is still read.
    while (!process_->canReadLine()) {
        if (deadline.hasExpired() || process_->state() == QProcess::NotRunning)
            return false;
        process_->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    // The desk's lines end in CR LF on Windows.
    line = QString::fromUtf8(process_->readLine());
    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
        line.chop(1);
    return true;
}

DeskReply DeskProcess::reply(int timeoutMs) {
    DeskReply r;
    QString line;
    const QDeadlineTimer deadline(timeoutMs);
    // Each line gets what is left of the whole time: of 30000 ms, a first line after 12000 leaves
    // 18000.
    while (readLine(line, int(qMax<qint64>(1, deadline.remainingTime())))) {
        const QStringList f = line.split(u'\t');
        if (f[0] == u"MSG" && f.size() >= 4) {
            // The text starts at field 3, after icon and title. A tab within it was split too, so
            // the fields are joined again.
            r.prompts << f.mid(3)
                             .join(u'\t')
                             .replace(QStringLiteral("\\r"), QStringLiteral("\r"))
                             .replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        } else if (f[0] == u"THROWN") {
            r.prompts << QStringLiteral("THROWN: ") + f.value(1);
        } else if (f[0] == u"END") {
            r.ok = f.value(1) == u"ok";
            r.finished = true;
            return r;
        }
    }
    // Time ran out or the desk ended before its END line: finished stays false, and the prompts
    // read so far are kept.
    return r;
}

DeskReply DeskProcess::run(const QStringList &fields, int timeoutMs) {
    send(fields);
    return reply(timeoutMs);
}

bool DeskProcess::waitFor(const QString &marker, int timeoutMs) {
    QString line;
    const QDeadlineTimer deadline(timeoutMs);
    while (readLine(line, int(qMax<qint64>(1, deadline.remainingTime())))) {
        if (line.startsWith(marker))
            return true;
    }
    return false;
}

void DeskProcess::kill() {
#ifdef Q_OS_WIN
    // TerminateProcess, Windows' own kill: the desk gets no chance to clean up either.
    process_->kill();
#else
    ::kill(pid_t(process_->processId()), SIGKILL);
#endif
    // Callers look at the library next, so the process has to be gone first.
    process_->waitForFinished(10000);
}

qint64 DeskProcess::pid() const {
    return process_->processId();
}

QStringList BookkeepingProblems(const QString &libraryFile) {
    // The library kept in the file's directory: the server, when its library.ini names one.
    try {
        return CheckLibrary(OpenLibraryInDirectory(QFileInfo(libraryFile).path()));
    } catch (const DbError &e) {
        return {e.description()};
    }
}
