#include "records/frmaddreader.h"

frmaddreader::frmaddreader(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmaddreader"));
    setWindowTitle(QStringLiteral("建立用户"));
}
