#include "settings/FrmEdit.h"

FrmEdit::FrmEdit(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FrmEdit"));
    setWindowTitle(QStringLiteral("修改密码"));
}
