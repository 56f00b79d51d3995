#pragma once
// 报告: the printable report (the counts, the overdue loans class by class, the collection by
// category) as a PDF, page by page beside a bar and 取消.

#include <QWidget>

class CommandRun;
class QPushButton;
class SavedFile;
class WorkBar;

class ReportPage : public QWidget {
    Q_OBJECT
  public:
    explicit ReportPage(QWidget *parent = nullptr);

    QPushButton *reportButton;
    SavedFile *saved;
    CommandRun *run;
    WorkBar *work;

    // Writes the report to `file` on the command's thread; a cancelled one leaves no file.
    void reportTo(const QString &file);
};
