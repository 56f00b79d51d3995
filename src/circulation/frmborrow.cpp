#include "circulation/frmborrow.h"

frmborrow::frmborrow(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmborrow"));
    setWindowTitle(QStringLiteral("借书操作"));
}
