// The start-up reference: a bare Qt program that shows one empty main window.

#include "StartupProbe.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    bench::ReportWhenShown(QStringLiteral("bare"));
    QMainWindow window;
    window.setObjectName(QStringLiteral("bare"));
    window.show();
    return app.exec();
}
