#pragma once

#include <QWidget>

// "添加图书" window (not yet built: an empty placeholder).
class frmbook : public QWidget {
    Q_OBJECT
public:
    explicit frmbook(QWidget *parent = nullptr);
};
