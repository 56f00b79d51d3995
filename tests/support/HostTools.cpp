/*
 * Runs tools of the host system for tests, both from a native build and from a Windows build under
 * Wine. Natively a QProcess does it all. Under Wine a shell script on the host runs the tool, and
 * input, output and exit code pass through files in a temporary directory. Program names and paths
 * are therefore first turned into ones the host understands.
 */
#include "HostTools.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

#ifdef Q_OS_WIN
// Wine's own export: the Unix name of a Windows one, allocated on the process heap.
using UnixFileName = char *(__cdecl *)(const wchar_t *);

// Null on real Windows, where kernel32 lacks this export; HostProgram takes that to mean there are
// no host tools.
UnixFileName WineUnixFileName() {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<UnixFileName>(
                        reinterpret_cast<void *>(GetProcAddress(kernel, "wine_get_unix_file_name")))
                  : nullptr;
}

QByteArray ReadWhole(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
#endif

}  // namespace

QString HostProgram(const QString &name) {
#ifdef Q_OS_WIN
    if (!WineUnixFileName())
        return {};
    // Only the file name counts here: "/opt/x/tool" is looked up as Z:/usr/bin/tool.
    const QString program = QStringLiteral("Z:/usr/bin/") + QFileInfo(name).fileName();
    return QFileInfo(program).isFile() ? program : QString();
#else
    if (QFileInfo(name).isAbsolute())
        return QFileInfo(name).isExecutable() ? name : QString();
    return QStandardPaths::findExecutable(name);
#endif
}

QString HostFileName(const QString &path) {
#ifdef Q_OS_WIN
    const UnixFileName unixName = WineUnixFileName();
    if (!unixName)
        return path;
    const std::wstring wide = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
    char *name = unixName(wide.c_str());
    if (!name)
        return path;
    const QString result = QString::fromUtf8(name);
    // The name was allocated by Wine, so it is freed on the process heap, and only after the
    // QString has its own copy.
    HeapFree(GetProcessHeap(), 0, name);
    return result;
#else
    return path;
#endif
}

HostRun RunHostTool(const QString &name, const QStringList &args, const QByteArray &input, int timeoutMs) {
    HostRun run;
#ifdef Q_OS_WIN
    QTemporaryDir dir;
    const QString program = HostProgram(name);
    if (!dir.isValid() || program.isEmpty())
        return run;
    const QString script = dir.filePath(QStringLiteral("run.sh")), in = dir.filePath(QStringLiteral("in")),
                  out = dir.filePath(QStringLiteral("out")), err = dir.filePath(QStringLiteral("err")),
                  status = dir.filePath(QStringLiteral("status"));
    QFile file(script);
    // The script takes four file names, shifts them away and runs the rest as the command. The
    // exit code is written to a side file and renamed last, so once `status` exists it holds the
    // whole number and the tool's output is complete.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write("in=$1 out=$2 err=$3 status=$4\nshift 4\n\"$@\" <\"$in\" >\"$out\" 2>\"$err\"\n"
                   "echo $? >\"$status.part\" && mv \"$status.part\" \"$status\"\n") < 0)
        return run;
    file.close();
    QFile inputFile(in);
    if (!inputFile.open(QIODevice::WriteOnly) || inputFile.write(input) != input.size())
        return run;
    inputFile.close();
    // The order must match the script: its own path, then in, out, err and status, then the
    // program and its arguments.
    QStringList shellArgs{HostFileName(script), HostFileName(in),     HostFileName(out),
                          HostFileName(err),    HostFileName(status), HostFileName(program)};
    shellArgs << args;
    if (!QProcess::startDetached(QStringLiteral("Z:/bin/sh"), shellArgs))
        return run;
    const QDeadlineTimer deadline(timeoutMs);
    // The detached shell is not waited on directly; the appearance of `status` is the sign that it
    // is done.
    while (!QFileInfo::exists(status)) {
        if (deadline.hasExpired())
            return run;
        QThread::msleep(20);
    }
    run.finished = true;
    run.exitCode = ReadWhole(status).trimmed().toInt();
    run.out = ReadWhole(out);
    run.err = ReadWhole(err);
#else
    QProcess process;
    process.start(name, args);
    process.write(input);
    process.closeWriteChannel();
    run.finished = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
#endif
    return run;
}
