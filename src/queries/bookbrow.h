#pragma once

#include <QWidget>

// "图书查询" window (not yet built: an empty placeholder).
class bookbrow : public QWidget {
    Q_OBJECT
public:
    explicit bookbrow(QWidget *parent = nullptr);
};
