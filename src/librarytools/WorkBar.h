#pragma once
// The line under a page while its command runs: what it does, a bar with the rows or pages done,
// and 取消.

#include <QWidget>

class CommandRun;
class QLabel;
class QProgressBar;
class QPushButton;

class WorkBar : public QWidget {
    Q_OBJECT
  public:
    // `unit` names what is counted: "行", "页".
    WorkBar(CommandRun *run, QWidget *parent = nullptr);
    // Shows the bar for a command that starts now.
    void begin(const QString &what, const QString &unit);

    QLabel *text;
    QProgressBar *bar;
    QPushButton *cancelButton;

  private:
    QString what_, unit_;
};
