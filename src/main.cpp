#include "app/frmmain.h"
#include "notices/QtMessagePresenter.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QtMessagePresenter messageBoxes;
    SetMessagePresenter(&messageBoxes);
    frmmain::Start();
    return app.exec();
}
