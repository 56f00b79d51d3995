#include "AdminRun.h"

#include <QFile>
#include <QProcess>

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
    if (!process.waitForStarted(10000))
        return run;
    process.write(input);
    process.closeWriteChannel();
    run.finished = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit;
    if (!run.finished)
        process.kill();
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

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
