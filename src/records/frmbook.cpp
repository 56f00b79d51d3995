#include "records/frmbook.h"

frmbook::frmbook(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmbook"));
    setWindowTitle(QStringLiteral("添加图书"));
}
