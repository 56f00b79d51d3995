#include "queries/frmlendbook.h"

frmlendbook::frmlendbook(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmlendbook"));
    setWindowTitle(QStringLiteral("借阅情况"));
}
