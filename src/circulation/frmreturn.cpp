#include "circulation/frmreturn.h"

frmreturn::frmreturn(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmreturn"));
    setWindowTitle(QStringLiteral("还书操作"));
}
