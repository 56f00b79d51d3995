// library-admin: makes and looks after the library. Each command lives in a file of its own; this
// table only finds it.

#include "platform/Platform.h"
#include "setup/LibraryCommands.h"
#include "setup/Usage.h"

#include <QCoreApplication>
#include <QStringList>

#include <iostream>

namespace {

struct AdminCommand {
    const char *name;
    int (*run)(const QStringList &args);
};

constexpr AdminCommand kCommands[] = {
    {"create", CreateCommand},
    {"check", CheckCommand},
    {"backup", BackupCommand},
};

}  // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    platform::PrepareConsole();
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return UsageError();
    const QString name = args.takeFirst();
    if (name == QStringLiteral("--help") || name == QStringLiteral("-h")) {
        std::cout << UsageText().toStdString();
        return kExitSuccess;
    }
    for (const AdminCommand &command : kCommands) {
        if (name == QLatin1String(command.name))
            return command.run(args);
    }
    return UsageError();
}
