#include "queries/frmreaderbrw.h"

frmreaderbrw::frmreaderbrw(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmreaderbrw"));
    setWindowTitle(QStringLiteral("读者查找"));
}
