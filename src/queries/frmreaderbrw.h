#pragma once

#include <QWidget>

// "读者查找" window (not yet built: an empty placeholder).
class frmreaderbrw : public QWidget {
    Q_OBJECT
public:
    explicit frmreaderbrw(QWidget *parent = nullptr);
};
