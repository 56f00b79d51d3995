#pragma once
// The base of every working window: built by its constructor, loaded by the code that shows it,
// told each time it becomes the active child of the main window.

#include <QWidget>

class WorkingWindow : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;

    // Reads what the window shows when it opens; runs once, before it is first shown. The
    // constructor only builds the controls: no reading, no boxes.
    virtual void Form_Load() {}
    // The window became the active child, with its maximised size by then.
    virtual void Form_Activate() {}
};
