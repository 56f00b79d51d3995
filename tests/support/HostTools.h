#pragma once
// The Linux tools the tests check a file with (yaz-marcdump, poppler's pdftotext and pdftoppm,
// zbarimg, Python's xlwt). Under Wine they are this machine's own, started by their Unix path
// (Wine starts a Unix program as a child), and a file goes to them under its Unix name: the
// Windows program writes or reads the file, the Linux tool checks it beside it. Wine tells no
// Unix child's exit code: a check reads what the tool wrote.

#include <QString>

// The program to start for the tool `name` (or /usr/bin/NAME): `name` itself on Linux; under
// Wine the machine's /usr/bin/NAME; empty on a Windows without Wine, or where the machine lacks it.
QString HostProgram(const QString &name);

// `path` as the tool is given it: itself on Linux; under Wine its Unix name.
QString HostFileName(const QString &path);
