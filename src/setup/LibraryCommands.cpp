// library-admin create, check and backup.

#include "setup/LibraryCommands.h"

#include "db/Schema.h"
#include "db/Store.h"
#include "platform/FileAccess.h"
#include "setup/AdminConsole.h"
#include "setup/Backup.h"
#include "setup/LibraryCheck.h"
#include "setup/LibraryCreation.h"
#include "setup/LibraryLocation.h"
#include "setup/NewFiles.h"
#include "setup/ServerAuthority.h"
#include "setup/ServerCommands.h"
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

}  // namespace

int CreateCommand(const QStringList &args) {
    NewLibrary library;
    QString passwordFile;
    QStringList rest;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--demo")) {
            library.demo = true;
        } else if (args[i] == QStringLiteral("--password-file")) {
            if (++i == args.size() || args[i].isEmpty())
                return UsageError();
            passwordFile = args[i];
        } else {
            rest << args[i];
        }
    }
    std::optional<LibraryLocation> location = TakeLibraryLocation(rest);
    if (!location || !rest.isEmpty())
        return UsageError();
    try {
        location = WithServerOfDirectory(*location);
    } catch (const DbError &e) {
        std::cerr << "library-admin: " << e.description().toStdString() << "\n";
        return kExitFailure;
    }
    if (sodium_init() < 0) {
        std::cerr << "library-admin: 密码库无法启动。\n";
        return kExitFailure;
    }
    if (!ReadAdministratorPassword(library.administratorPassword, passwordFile))
        return kExitFailure;
    if (library.demo)
        library.ordinaryPassword = RandomPassword();
    if (location->isServer())
        return CreateOnServer(*location, library);
    try {
        CreateLibrary(location->directory, library);
    } catch (const DbError &e) {
        std::cerr << "library-admin: " << e.description().toStdString() << "\n";
        return kExitFailure;
    }
    std::cout << QStringLiteral("已建立图书馆 %1。").arg(location->describe()).toStdString() << "\n";
    if (library.demo)
        std::cout << kOrdinaryDemoAccount.toStdString() << " / " << library.ordinaryPassword.toStdString()
                  << "\n";
    return kExitSuccess;
}

int CheckCommand(const QStringList &args) {
    QStringList rest = args;
    const std::optional<LibraryLocation> location = TakeLibraryLocation(rest);
    if (!location || !rest.isEmpty())
        return UsageError();
    QStringList problems;
    LibraryLocation shown = *location;
    try {
        // A user the library's group shuts out is told so, before its settings are read.
        if (const auto refusal = platform::GroupRefusalOf(shown.describe());
            refusal && !location->isServer()) {
            std::cout << GroupRefusalText(shown.describe(), *refusal).toStdString() << "\n";
            return kExitFailure;
        }
        shown = WithServerOfDirectory(*location);
        if (!shown.isServer()) {
            const QString networkWarning = NetworkStorageWarning(shown.describe());
            if (!networkWarning.isEmpty())
                std::cout << networkWarning.toStdString() << "\n";
        }
        const ConnectionPtr conn = OpenLibraryAt(shown);
        problems = CheckLibrary(conn);
        if (conn->onServer())
            problems << ServerAuthorityProblems(conn);
        if (!shown.isServer()) {
            for (const LeftoverFile &leftover : LeftoverFilesIn(shown.directory))
                problems << QStringLiteral(
                                "%1 是一次没有完成的备份或搬迁留下的文件（写它的进程 %2 已经结束），"
                                "可以删除；下一次 backup 或 move 写到这个目录时会删除它。")
                                .arg(QDir::toNativeSeparators(leftover.path))
                                .arg(leftover.pid);
        }
    } catch (const DbError &e) {
        problems << e.description();
    }
    for (const QString &problem : problems)
        std::cout << problem.toStdString() << "\n";
    if (!problems.isEmpty()) {
        std::cout << QStringLiteral("发现 %1 个问题。").arg(problems.size()).toStdString() << "\n";
        return kExitFailure;
    }
    std::cout << QStringLiteral("%1：没有发现问题。").arg(shown.describe()).toStdString() << "\n";
    return kExitSuccess;
}

int BackupCommand(const QStringList &args) {
    QStringList rest = args;
    const std::optional<LibraryLocation> location = TakeLibraryLocation(rest);
    if (!location || rest.size() != 1)
        return UsageError();
    QString target = rest[0];
    if (QFileInfo(target).isDir())
        target = QDir(target).filePath(Schema::FileName);
    try {
        const LibraryLocation source = WithServerOfDirectory(*location);
        if (source.isServer())
            BackupServerLibrary(source, target);
        else
            BackupLibrary(source.describe(), target);
    } catch (const DbError &e) {
        std::cerr << "library-admin: " << e.description().toStdString() << "\n";
        return kExitFailure;
    }
    std::cout << QStringLiteral("已备份到 %1，备份通过了完整性检查。")
                     .arg(QDir::toNativeSeparators(target))
                     .toStdString()
              << "\n";
    return kExitSuccess;
}
