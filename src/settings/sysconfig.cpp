#include "settings/sysconfig.h"

sysconfig::sysconfig(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sysconfig"));
    setWindowTitle(QStringLiteral("规则设置"));
}
