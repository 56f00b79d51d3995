#include "app/Shell.h"
#include "db/OperatorCredentials.h"
#include "notices/QtMessagePresenter.h"
#include "platform/Platform.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    platform::KeepOutOfCoreDumps();
    QApplication app(argc, argv);
    // Qt's own texts (context menus, standard buttons) in Chinese like the program's.
    platform::LoadQtTranslations();
    QtMessagePresenter messageBoxes;
    SetMessagePresenter(&messageBoxes);
    // The main window's load is the start-up (a failure ends the program there); the program ends
    // when its last window has closed.
    Shell::Start(Shell::MainWindowShown::AfterLoginPainted);
    const int code = app.exec();
    // The operator's server password is wiped before the program ends.
    SetCurrentOperatorCredentials(nullptr);
    return code;
}
