#pragma once
// The Linux tools the tests check a file with (yaz-marcdump, poppler's pdftotext and pdftoppm,
// zbarimg, gnumeric's ssconvert, Python's xlwt). Under Wine they are this machine's own, started by
// their Unix path (Wine starts a Unix program as a child of its own, with no handle to wait on and
// no exit code: a shell beside it writes the code into a file once the tool has ended), and a file
// goes to them under its Unix name: the Windows program writes or reads the file, the Linux tool
// checks it beside it.

#include <QByteArray>
#include <QString>
#include <QStringList>

// The program to start for the tool `name` (or /usr/bin/NAME): found on the PATH on Linux; under
// Wine the machine's /usr/bin/NAME; empty on a Windows without Wine, or where the machine lacks it.
QString HostProgram(const QString &name);

// `path` as the tool is given it: itself on Linux; under Wine its Unix name.
QString HostFileName(const QString &path);

struct HostRun {
    bool finished = false;  // ended within the time, by itself
    int exitCode = -1;
    QByteArray out, err;
};

// Runs the tool `name` with `args` (file names already HostFileName's), `input` on its standard
// input, for at most `timeoutMs`.
HostRun RunHostTool(const QString &name, const QStringList &args, const QByteArray &input = {},
                    int timeoutMs = 120000);
