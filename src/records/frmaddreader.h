#pragma once

#include <QWidget>

// "建立用户" window (not yet built: an empty placeholder).
class frmaddreader : public QWidget {
    Q_OBJECT
public:
    explicit frmaddreader(QWidget *parent = nullptr);
};
