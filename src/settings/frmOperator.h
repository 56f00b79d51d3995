#pragma once

#include <QWidget>

// "操作用户管理< 系统管理员 >" window (not yet built: an empty placeholder).
class frmOperator : public QWidget {
    Q_OBJECT
public:
    explicit frmOperator(QWidget *parent = nullptr);
};
