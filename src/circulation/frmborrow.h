#pragma once

#include <QWidget>

// "借书操作" window (not yet built: an empty placeholder).
class frmborrow : public QWidget {
    Q_OBJECT
public:
    explicit frmborrow(QWidget *parent = nullptr);
};
