// library-admin create, check, backup and restore.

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
#include "setup/Restore.h"
#include "setup/ServerAuthority.h"
#include "setup/ServerCommands.h"
#include "setup/Usage.h"

#include <QDir>
#include <QFileInfo>

#include <sodium.h>

namespace {

// The alphabet omits l, o, I, O, 0 and 1, which are easily misread when copied by hand. It has 56
// characters; sizeof counts the closing zero as well, hence the minus one, and the index drawn
// runs from 0 to 55. randombytes_uniform draws without favouring some characters, as a plain
// remainder would. Call sodium_init first.
QString RandomPassword() {
    const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString password;
    for (int i = 0; i < 12; ++i)
        password += QLatin1Char(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
    return password;
}

// The exit code follows the list: one problem is enough for a failure, and the sentence that
// nothing was found is printed just for an empty list.
int TellProblems(const QStringList &problems, const QString &checked) {
    for (const QString &problem : problems)
        PrintLine(problem);
    if (!problems.isEmpty()) {
        PrintLine(QStringLiteral("发现 %1 个问题。").arg(problems.size()));
        return kExitFailure;
    }
    PrintLine(QStringLiteral("%1：没有发现问题。").arg(checked));
    return kExitSuccess;
}

}  // namespace

// Options are taken out first and what remains must be exactly the library's location. The
// password is asked for after the location has been resolved, so a mistyped command fails before
// anyone has to enter one.
int CreateCommand(const QStringList &args) {
    NewLibrary library;
    QString passwordFile;
    QStringList rest;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--demo")) {
            library.demo = true;
        } else if (args[i] == QStringLiteral("--password-file")) {
            // Steps on to the option's value. The size is compared before args[i] is read, so the
            // option as the last argument gives the usage error and not a read past the end.
            if (++i == args.size() || args[i].isEmpty())
                return UsageError(QStringLiteral("create"),
                                  QStringLiteral("--password-file 后面缺少文件名。"));
            passwordFile = args[i];
        } else {
            rest << args[i];
        }
    }
    const QStringList given = rest;
    std::optional<LibraryLocation> location = TakeLibraryLocation(rest);
    if (!location)
        return UsageError(QStringLiteral("create"), MissingLibraryReason(given));
    if (!rest.isEmpty())
        return UsageError(QStringLiteral("create"), LeftOverReason(rest));
    try {
        // A directory may stand for a library on a server. This must be settled before isServer()
        // is asked below, or such a library would be created as a file.
        location = WithServerOfDirectory(*location);
    } catch (const DbError &e) {
        return Failure(e.description());
    }
    // sodium_init gives 0 on success and 1 when it has run before, so only a negative value is a
    // failure. It has to come before RandomPassword draws from the library.
    if (sodium_init() < 0) {
        return Failure(QStringLiteral("密码库无法启动。"));
    }
    if (!ReadAdministratorPassword(library.administratorPassword, passwordFile))
        return kExitFailure;
    if (library.demo)
        library.ordinaryPassword = RandomPassword();
    // CreateOnServer supplies the exit code itself; the messages below are for a library file.
    if (location->isServer())
        return CreateOnServer(*location, library);
    try {
        CreateLibrary(location->directory, library);
    } catch (const DbError &e) {
        return Failure(e.description());
    }
    PrintLine(QStringLiteral("已建立图书馆 %1。").arg(location->describe()));
    // The ordinary account's password was drawn at random in this run, so it is printed for the
    // operator to note down.
    if (library.demo)
        PrintLine(kOrdinaryDemoAccount + QStringLiteral(" / ") + library.ordinaryPassword);
    return kExitSuccess;
}

// A backup file, a library in a directory and one on a server all come through here, and database
// errors end up as problems in the report. `shown` starts as the location given and is replaced
// once the directory's server settings have been read. If reading them fails, it still holds the
// directory, and the search for leftover files below can go on.
LibraryCheckReport CheckLibraryAt(const LibraryLocation &location) {
    LibraryCheckReport report;
    LibraryLocation shown = location;
    report.shownName = shown.describe();
    // A backup file is checked as the file it is, whatever directory it lies in.
    if (!location.isServer() && QFileInfo(location.directory).isFile()) {
        report.shownName = QDir::toNativeSeparators(location.directory);
        // The overload for a path opens the file directly, so the group, network and leftover
        // checks that belong to an installed library are skipped.
        report.problems = CheckLibrary(location.directory);
        return report;
    }
    try {
        // A user the library's group shuts out is told so, before its settings are read.
        if (const auto refusal = platform::GroupRefusalOf(shown.describe());
            refusal && !location.isServer()) {
            // `problems` stays empty on this way out although nothing was examined, so a caller
            // must look at groupRefusal before taking an empty list for a good result.
            report.groupRefusal = GroupRefusalText(shown.describe(), *refusal);
            return report;
        }
        shown = WithServerOfDirectory(location);
        report.shownName = shown.describe();
        // The network warning concerns file locks, which a library on a server does not rely on.
        if (!shown.isServer()) {
            const QString networkWarning = NetworkStorageWarning(shown.describe());
            if (!networkWarning.isEmpty())
                report.warnings << networkWarning;
        }
        const ConnectionPtr conn = OpenLibraryAt(shown);
        // Assigns the list, so whatever is to be added, such as the server's authority problems,
        // has to come after it.
        report.problems = CheckLibrary(conn);
        if (conn->onServer())
            report.problems << ServerAuthorityProblems(conn);
    } catch (const DbError &e) {
        report.problems << e.description();
    }
    // Also beside a library that cannot be opened: a move killed halfway leaves only its new file.
    if (!shown.isServer() && !shown.directory.isEmpty()) {
        for (const LeftoverFile &leftover : LeftoverFilesIn(shown.directory))
            report.problems << QStringLiteral(
                                   "%1 是一次没有完成的备份或搬迁留下的文件（写它的进程 %2 已经结束），"
                                   "可以删除；下一次 backup 或 move 写到这个目录时会删除它。")
                                   .arg(QDir::toNativeSeparators(leftover.path))
                                   .arg(leftover.pid);
    }
    return report;
}

int CheckCommand(const QStringList &args) {
    QStringList rest = args;
    const std::optional<LibraryLocation> location = TakeLibraryLocation(rest);
    if (!location)
        return UsageError(QStringLiteral("check"), MissingLibraryReason(args));
    if (!rest.isEmpty())
        return UsageError(QStringLiteral("check"), LeftOverReason(rest));
    // Warnings are printed but leave the exit code alone: a library on a network drive without
    // problems still ends in success. A group refusal is a failure, and returning there keeps
    // TellProblems from announcing that nothing was found.
    const LibraryCheckReport report = CheckLibraryAt(*location);
    for (const QString &warning : report.warnings)
        PrintLine(warning);
    if (!report.groupRefusal.isEmpty()) {
        PrintLine(report.groupRefusal);
        return kExitFailure;
    }
    return TellProblems(report.problems, report.shownName);
}

// The library's location is taken out first; exactly one argument, the destination, must then
// remain.
int BackupCommand(const QStringList &args) {
    QStringList rest = args;
    const std::optional<LibraryLocation> location = TakeLibraryLocation(rest);
    if (!location)
        return UsageError(QStringLiteral("backup"), MissingLibraryReason(args));
    if (rest.isEmpty())
        return UsageError(QStringLiteral("backup"), QStringLiteral("缺少备份写到哪里（DEST）。"));
    // Picks what to complain about. If the first argument starts with a dash, it is itself
    // unexpected and the list is passed from there; otherwise it is the destination and the
    // surplus starts at the second. For "a b" the message is given "b".
    if (rest.size() != 1 || rest[0].startsWith(u'-'))
        return UsageError(QStringLiteral("backup"),
                          LeftOverReason(rest.mid(rest[0].startsWith(u'-') ? 0 : 1)));
    QString target = rest[0];
    // An existing directory as destination means a file in it under the library's usual name; any
    // other path is taken as the file to write.
    if (QFileInfo(target).isDir())
        target = QDir(target).filePath(Schema::FileName);
    try {
        // The server settings are read before choosing the way of backing up, since a directory
        // may lead to a library on a server.
        const LibraryLocation source = WithServerOfDirectory(*location);
        if (source.isServer())
            BackupServerLibrary(source, target);
        else
            BackupLibrary(source.describe(), target);
    } catch (const DbError &e) {
        return Failure(e.description());
    }
    PrintLine(QStringLiteral("已备份到 %1，备份通过了完整性检查。").arg(QDir::toNativeSeparators(target)));
    return kExitSuccess;
}

// The order of the arguments matters: BACKUP first, then DIR. BACKUP is taken off before
// TakeLibraryLocation sees the list, so it cannot be mistaken for the library's directory.
int RestoreCommand(const QStringList &args) {
    QStringList rest = args;
    if (rest.size() < 2)
        return UsageError(QStringLiteral("restore"), QStringLiteral("要写备份文件 BACKUP 和目录 DIR。"));
    if (rest[0].isEmpty() || rest[0].startsWith(u'-'))
        return UsageError(QStringLiteral("restore"), LeftOverReason(rest.mid(0, 1)));
    const QString backup = rest.takeFirst();
    const QStringList given = rest;
    const std::optional<LibraryLocation> location = TakeLibraryLocation(rest);
    if (!location)
        return UsageError(QStringLiteral("restore"), MissingLibraryReason(given));
    if (location->isServer())
        return UsageError(QStringLiteral("restore"),
                          QStringLiteral("restore 只恢复到目录 DIR，不恢复到服务器（--server）。"));
    if (!rest.isEmpty())
        return UsageError(QStringLiteral("restore"), LeftOverReason(rest));
    return TellingFailures([&]() -> int {
        // The refusal of --server above catches a server named on the command line; this one
        // catches a directory whose settings point to a server. It needs those settings read,
        // which can fail, so it stands inside TellingFailures. It comes before RestoreLibrary, so
        // no file is put into such a directory.
        if (WithServerOfDirectory(*location).isServer())
            return Failure(QStringLiteral("%1 的图书馆在服务器上；restore 只恢复图书馆文件。服务器上的图书馆"
                                          "请用数据库服务器自己的备份恢复，或者用 move 从备份文件搬过去。")
                               .arg(QDir::toNativeSeparators(location->directory)));
        const RestoreOutcome outcome = RestoreLibrary(backup, location->directory);
        PrintLine(QStringLiteral("已把备份 %1 恢复为图书馆 %2。")
                      .arg(QDir::toNativeSeparators(backup), QDir::toNativeSeparators(outcome.library)));
        // An empty keptAs means there is no earlier library to report.
        if (!outcome.keptAs.isEmpty())
            PrintLine(
                QStringLiteral("原来的图书馆保留为 %1。").arg(QDir::toNativeSeparators(outcome.keptAs)));
        return kExitSuccess;
    });
}
