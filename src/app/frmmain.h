#pragma once

#include <QMainWindow>

class QMdiArea;

// The main window (not yet built beyond an empty frame).
class frmmain : public QMainWindow {
    Q_OBJECT
  public:
    explicit frmmain(QWidget *parent = nullptr);
    // Creates the main window, runs its load and shows it.
    static frmmain *Start();

  private:
    QMdiArea *mdiArea_;
};
