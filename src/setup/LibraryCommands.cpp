// library-admin create, check and backup.

#include "setup/LibraryCommands.h"

#include "db/Schema.h"
#include "db/Store.h"
#include "setup/AdminConsole.h"
#include "setup/Backup.h"
#include "setup/LibraryCheck.h"
#include "setup/LibraryCreation.h"
#include "setup/Usage.h"

#include <QDir>
#include <QFileInfo>

#include <sodium.h>

#include <iostream>

namespace {

QString RandomPassword() {
    const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString password;
    for (int i = 0; i < 12; ++i)
        password += QLatin1Char(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
    return password;
}

QString LibraryFileIn(const QString &directory) {
    return QDir(directory).filePath(Schema::FileName);
}

}  // namespace

int CreateCommand(const QStringList &args) {
    NewLibrary library;
    QString directory;
    for (const QString &arg : args) {
        if (arg == QStringLiteral("--demo"))
            library.demo = true;
        else if (arg.startsWith(u'-') || !directory.isEmpty())
            return UsageError();
        else
            directory = arg;
    }
    if (directory.isEmpty())
        return UsageError();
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
    std::cout << "created " << QDir::toNativeSeparators(directory + u'/' + Schema::FileName).toStdString()
              << "\n";
    if (library.demo)
        std::cout << kOrdinaryDemoAccount.toStdString() << " / " << library.ordinaryPassword.toStdString()
                  << "\n";
    return 0;
}

int CheckCommand(const QStringList &args) {
    if (args.size() != 1)
        return UsageError();
    const QString file = LibraryFileIn(args[0]);
    const QString networkWarning = NetworkStorageWarning(file);
    if (!networkWarning.isEmpty())
        std::cout << networkWarning.toStdString() << "\n";
    const QStringList problems = CheckLibrary(file);
    for (const QString &problem : problems)
        std::cout << problem.toStdString() << "\n";
    if (!problems.isEmpty()) {
        std::cout << QStringLiteral("发现 %1 个问题。").arg(problems.size()).toStdString() << "\n";
        return 1;
    }
    std::cout << QStringLiteral("%1：没有发现问题。").arg(QDir::toNativeSeparators(file)).toStdString()
              << "\n";
    return 0;
}

int BackupCommand(const QStringList &args) {
    if (args.size() != 2)
        return UsageError();
    QString target = args[1];
    if (QFileInfo(target).isDir())
        target = QDir(target).filePath(Schema::FileName);
    try {
        BackupLibrary(LibraryFileIn(args[0]), target);
    } catch (const DbError &e) {
        std::cerr << "library-admin: " << e.description().toStdString() << "\n";
        return 1;
    }
    std::cout << QStringLiteral("已备份到 %1，备份通过了完整性检查。")
                     .arg(QDir::toNativeSeparators(target))
                     .toStdString()
              << "\n";
    return 0;
}
