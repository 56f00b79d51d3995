// library-admin: makes and looks after the library file.
//   library-admin create [--demo] DIR
//   library-admin check DIR
//   library-admin backup DIR DEST

#include "db/Schema.h"
#include "db/Store.h"
#include "setup/Backup.h"
#include "setup/LibraryCheck.h"
#include "setup/LibraryCreation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

int Usage() {
    std::cerr << "usage: library-admin create [--demo] DIR\n"
                 "       library-admin check DIR\n"
                 "       library-admin backup DIR DEST\n"
                 "  create   writes DIR/libary.mdb with the account 'administrator'; its password is read\n"
                 "           from standard input (asked twice on a terminal)\n"
                 "  --demo   adds a small demo library and an ordinary account 'staff'\n"
                 "  check    checks DIR/libary.mdb: the file's integrity, the readers' book counts, the\n"
                 "           books' status against the loans, loans of unknown books or readers;\n"
                 "           prints each problem and exits with 1 when there is one\n"
                 "  backup   copies DIR/libary.mdb to DEST (a new file, or a directory to hold\n"
                 "           libary.mdb), safely while the program is in use, and verifies the copy\n";
    return 2;
}

bool ReadLine(std::string &line) {
    return bool(std::getline(std::cin, line));
}

// Asks without echo on a terminal.
bool AskHidden(const char *prompt, std::string &answer) {
    std::cerr << prompt << std::flush;
    termios saved{};
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= tcflag_t(~ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    const bool ok = ReadLine(answer);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << "\n";
    return ok;
}

bool ReadAdministratorPassword(QString &password) {
    std::string first;
    if (!isatty(STDIN_FILENO)) {
        if (!ReadLine(first)) {
            std::cerr << "library-admin: no password on standard input\n";
            return false;
        }
        if (!first.empty() && first.back() == '\r')
            first.pop_back();
    } else {
        std::string second;
        if (!AskHidden("Password for administrator: ", first) || !AskHidden("Repeat the password: ", second))
            return false;
        if (first != second) {
            std::cerr << "library-admin: the two passwords differ\n";
            return false;
        }
    }
    password = QString::fromStdString(first);
    return true;
}

QString RandomPassword() {
    const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString password;
    for (int i = 0; i < 12; ++i)
        password += QLatin1Char(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
    return password;
}

int Create(const QStringList &args) {
    NewLibrary library;
    QString directory;
    for (const QString &arg : args) {
        if (arg == QStringLiteral("--demo"))
            library.demo = true;
        else if (arg.startsWith(u'-') || !directory.isEmpty())
            return Usage();
        else
            directory = arg;
    }
    if (directory.isEmpty())
        return Usage();
    if (sodium_init() < 0) {
        std::cerr << "library-admin: the password library could not start\n";
        return 1;
    }
    if (!ReadAdministratorPassword(library.administratorPassword))
        return 1;
    if (library.demo)
        library.ordinaryPassword = RandomPassword();
    try {
        CreateLibrary(directory, library);
    } catch (const DbError &e) {
        std::cerr << "library-admin: " << e.description().toStdString() << "\n";
        return 1;
    }
    std::cout << "created " << directory.toStdString() << "/libary.mdb\n";
    if (library.demo)
        std::cout << kOrdinaryDemoAccount.toStdString() << " / " << library.ordinaryPassword.toStdString()
                  << "\n";
    return 0;
}

QString LibraryFileIn(const QString &directory) {
    return QDir(directory).filePath(Schema::FileName);
}

int Check(const QStringList &args) {
    if (args.size() != 1)
        return Usage();
    const QString file = LibraryFileIn(args[0]);
    const QStringList problems = CheckLibrary(file);
    for (const QString &problem : problems)
        std::cout << problem.toStdString() << "\n";
    if (!problems.isEmpty()) {
        std::cout << QStringLiteral("发现 %1 个问题。").arg(problems.size()).toStdString() << "\n";
        return 1;
    }
    std::cout << QStringLiteral("%1：没有发现问题。").arg(file).toStdString() << "\n";
    return 0;
}

int Backup(const QStringList &args) {
    if (args.size() != 2)
        return Usage();
    QString target = args[1];
    if (QFileInfo(target).isDir())
        target = QDir(target).filePath(Schema::FileName);
    try {
        BackupLibrary(LibraryFileIn(args[0]), target);
    } catch (const DbError &e) {
        std::cerr << "library-admin: " << e.description().toStdString() << "\n";
        return 1;
    }
    std::cout << QStringLiteral("已备份到 %1，备份通过了完整性检查。").arg(target).toStdString() << "\n";
    return 0;
}

}  // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return Usage();
    const QString command = args.takeFirst();
    if (command == QStringLiteral("create"))
        return Create(args);
    if (command == QStringLiteral("check"))
        return Check(args);
    if (command == QStringLiteral("backup"))
        return Backup(args);
    return Usage();
}
