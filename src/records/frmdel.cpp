#include "records/frmdel.h"

frmdel::frmdel(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmdel"));
    setWindowTitle(QStringLiteral("删除书籍或读者"));
}
