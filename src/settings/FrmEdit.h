#pragma once

#include <QWidget>

// "修改密码" window (not yet built: an empty placeholder).
class FrmEdit : public QWidget {
    Q_OBJECT
public:
    explicit FrmEdit(QWidget *parent = nullptr);
};
