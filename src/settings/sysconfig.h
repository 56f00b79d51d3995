#pragma once

#include <QWidget>

// "规则设置" window (not yet built: an empty placeholder).
class sysconfig : public QWidget {
    Q_OBJECT
public:
    explicit sysconfig(QWidget *parent = nullptr);
};
