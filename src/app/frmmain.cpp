#include "app/frmmain.h"

#include <QMdiArea>

frmmain::frmmain(QWidget *parent) : QMainWindow(parent), mdiArea_(new QMdiArea(this)) {
    setObjectName(QStringLiteral("frmmain"));
    setWindowTitle(QStringLiteral("图书管理系统"));
    setCentralWidget(mdiArea_);
}

frmmain *frmmain::Start() {
    auto *window = new frmmain;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}
