#include "settings/frmOperator.h"

frmOperator::frmOperator(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmOperator"));
    setWindowTitle(QStringLiteral("操作用户管理< 系统管理员 >"));
}
