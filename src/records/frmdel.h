#pragma once

#include <QWidget>

// "删除书籍或读者" window (not yet built: an empty placeholder).
class frmdel : public QWidget {
    Q_OBJECT
public:
    explicit frmdel(QWidget *parent = nullptr);
};
