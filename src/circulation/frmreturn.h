#pragma once

#include <QWidget>

// "还书操作" window (not yet built: an empty placeholder).
class frmreturn : public QWidget {
    Q_OBJECT
public:
    explicit frmreturn(QWidget *parent = nullptr);
};
