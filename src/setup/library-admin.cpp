// library-admin: makes and looks after the library. Each command lives in a file of its own; this
// table only finds it.

#include "db/sqlite/SqliteKeptConnections.h"
#include "notices/QtWarnings.h"
#include "platform/Platform.h"
#include "setup/BuildInfo.h"
#include "setup/CatalogueCommands.h"
#include "setup/FetchCommands.h"
#include "setup/LibraryCommands.h"
#include "setup/ServerCommands.h"
#include "setup/TransferCommands.h"
#include "setup/Usage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>

#include <iostream>
#include <memory>

namespace {

struct AdminCommand {
    const char *name;
    int (*run)(const QStringList &args);
};

constexpr AdminCommand kCommands[] = {
    {"create", CreateCommand},       {"check", CheckCommand},
    {"backup", BackupCommand},       {"move", MoveCommand},
    {"import", ImportCommand},       {"export", ExportCommand},
    {"report", ReportCommand},       {"labels", LabelsCommand},
    {"stocktake", StocktakeCommand}, {"password", PasswordCommand},
    {"upgrade", UpgradeCommand},     {"restore", RestoreCommand},
    {"fetch", FetchCommand},         {"web-catalogue", WebCatalogueCommand},
};

}  // namespace

int main(int argc, char *argv[]) {
    platform::KeepOutOfCoreDumps();
    KeepQtWarningsOffStandardError();
    // The report paints text, which needs Qt's font database: a GUI application, on no screen.
    std::unique_ptr<QCoreApplication> app;
    if (argc > 1 && (qstrcmp(argv[1], "report") == 0 || qstrcmp(argv[1], "labels") == 0 ||
                     qstrcmp(argv[1], "stocktake") == 0)) {
        platform::PrepareOffscreenPainting();
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    platform::PrepareConsole();
    // Qt's own messages (a file's error, say) in Chinese like the rest.
    platform::LoadQtTranslations();
    QStringList args = app->arguments().mid(1);
    if (args.isEmpty())
        return UsageError(QString(), QStringLiteral("缺少命令。"));
    const QString name = args.takeFirst();
    if (name == QStringLiteral("--help") || name == QStringLiteral("-h")) {
        std::cout << UsageText().toStdString();
        return kExitSuccess;
    }
    if (name == QStringLiteral("--version") && args.isEmpty()) {
        std::cout << "library-admin（图书管理系统）" LIBRARY_VERSION "\n";
        for (const QString &line : LibraryVersions())
            std::cout << "  " << line.toStdString() << '\n';
        return kExitSuccess;
    }
    for (const AdminCommand &command : kCommands) {
        if (name == QLatin1String(command.name)) {
            const int code = command.run(args);
            // Each file it wrote or looked after is left whole: its log emptied into it.
            ReleaseKeptConnections();
            return code;
        }
    }
    if (name == QStringLiteral("--version"))
        return UsageError(QString(), QStringLiteral("--version 后面不能再有参数。"));
    return UsageError(QString(), name.startsWith(u'-') ? QStringLiteral("没有选项“%1”。").arg(name)
                                                       : QStringLiteral("没有命令“%1”。").arg(name));
}
