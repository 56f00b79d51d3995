// The program's own start-up, exactly as its main() runs it, until the login window has painted.
// It runs from a copy beside the benchmark's library file, which it finds as the program does.

#include "StartupProbe.h"

#include "app/Shell.h"
#include "notices/QtMessagePresenter.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    bench::ReportWhenShown(QStringLiteral("FrmLogin"));
    QtMessagePresenter messageBoxes;
    SetMessagePresenter(&messageBoxes);
    Shell::Start(Shell::MainWindowShown::AfterLoginPainted);
    return app.exec();
}
