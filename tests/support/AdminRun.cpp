/*
 * Runs the command-line program to its end and hands back its exit code and both output streams as
 * text, and reads and writes whole files for tests. A run goes through start, input, wait and
 * collection in that order, and each way it can fail is logged before the result is returned.
 */
#include "AdminRun.h"

#include <QFile>
#include <QProcess>

using namespace Qt::StringLiterals;

QStringList AdminRun::outLines() const {
    return out.split(u'\n', Qt::SkipEmptyParts);
}

AdminRun RunAdmin(const QStringList &args, const QByteArray &input, const std::function<void()> &childSetup) {
    QProcess process;
#ifdef Q_OS_UNIX
    if (childSetup)
        process.setChildProcessModifier(childSetup);
#else
    Q_ASSERT(!childSetup);
#endif
    process.start(QStringLiteral(LIBRARY_ADMIN), args);
    AdminRun run;
    // A run that fails leaves its command, how it ended and what it said in the test's log: the
    // test's own message then has the reason beside it.
    const auto logFailure = [&](const char *how) {
        qInfo("library-admin %s: %s, exit code %d; standard error:\n%s", qPrintable(args.join(u' ')), how,
              run.exitCode, qPrintable(run.err));
    };
    // Without a start there is nothing to collect: the caller gets exit code -1, finished false
    // and empty output.
    if (!process.waitForStarted(10000)) {
        logFailure(qPrintable(u"did not start ("_s + process.errorString() + u')'));
        return run;
    }
    process.write(input);
    process.closeWriteChannel();
    // A crash counts as not finished, so callers can tell it from a program that chose a nonzero
    // exit code.
    run.finished = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit;
    if (!run.finished)
        process.kill();
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    if (!run.finished)
        logFailure(process.exitStatus() == QProcess::CrashExit ? "crashed" : "did not finish in 60 s");
    else if (run.exitCode != 0)
        logFailure("failed");
    return run;
}

// A file that can't be opened gives the same empty result as an empty file.
QByteArray ReadFileBytes(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void WriteFileBytes(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}
