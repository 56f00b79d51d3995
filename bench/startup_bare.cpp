// The start-up reference: a bare Qt program that shows one empty main window. Given "--text", the
// window shows one line of Chinese text, which makes Qt load its fonts as any window with text must.

#include "StartupProbe.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    bench::ReportWhenShown(QStringLiteral("bare"));
    QMainWindow window;
    window.setObjectName(QStringLiteral("bare"));
    if (app.arguments().contains(QStringLiteral("--text")))
        window.setCentralWidget(new QLabel(QStringLiteral("图书管理系统")));
    window.show();
    return app.exec();
}
