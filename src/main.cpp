#include "app/frmmain.h"
#include "notices/QtMessagePresenter.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QtMessagePresenter messageBoxes;
    SetMessagePresenter(&messageBoxes);
    // The main window's load is the start-up; the program ends when its last window has closed.
    if (!frmmain::Start())
        return EXIT_FAILURE;
    return app.exec();
}
