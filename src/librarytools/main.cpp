// 图书馆工具: the librarian's tools, on the desk's library and accounts.

#include "db/OperatorCredentials.h"
#include "librarytools/GuiThreadMessages.h"
#include "librarytools/ToolsLogin.h"
#include "librarytools/ToolsWindow.h"
#include "notices/QtMessagePresenter.h"
#include "notices/QtWarnings.h"
#include "platform/Platform.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    platform::KeepOutOfCoreDumps();
    KeepQtWarningsOffStandardError();
    QApplication app(argc, argv);
    // Where the pages remember the folder last saved into.
    QCoreApplication::setOrganizationName(QStringLiteral("school-library"));
    QCoreApplication::setApplicationName(QStringLiteral("library-tools"));
    platform::LoadQtTranslations();
    QtMessagePresenter messageBoxes;
    GuiThreadMessages messages(&messageBoxes);
    SetMessagePresenter(&messages);
    int code = 0;
    {
        ToolsLogin login;
        if (login.exec() == QDialog::Accepted) {
            ToolsWindow window;
            window.show();
            code = app.exec();
        }
    }
    // The administrator's server password is wiped before the program ends.
    SetCurrentOperatorCredentials(nullptr);
    return code;
}
