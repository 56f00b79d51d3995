#include "queries/bookbrow.h"

bookbrow::bookbrow(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("bookbrow"));
    setWindowTitle(QStringLiteral("图书查询"));
}
