#pragma once

#include <QWidget>

// "借阅情况" window (not yet built: an empty placeholder).
class frmlendbook : public QWidget {
    Q_OBJECT
public:
    explicit frmlendbook(QWidget *parent = nullptr);
};
