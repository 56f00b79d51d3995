#pragma once

#include "forms/WorkingWindow.h"

class QGroupBox;
class QLabel;

// "帮助主题": a fixed guide to the system, its frame kept in the middle of the window.
class frmabout : public WorkingWindow {
    Q_OBJECT
  public:
    explicit frmabout(QWidget *parent = nullptr);

    QWidget *Picture1;
    QGroupBox *Frame1;
    QList<QLabel *> labels;  // Label1 .. Label13, top to bottom

  public Q_SLOTS:
    void Form_Resize();

  protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
};
