#pragma once
// 导出: a list of the library (books, readers, loans, the overdue loans) as a workbook or CSV.

#include <QWidget>

class CommandRun;
class QComboBox;
class QPushButton;
class SavedFile;
class WorkBar;

class ExportPage : public QWidget {
    Q_OBJECT
  public:
    explicit ExportPage(QWidget *parent = nullptr);

    QComboBox *exportKind;
    QComboBox *exportFormat;
    QPushButton *exportButton;
    SavedFile *saved;
    CommandRun *run;
    WorkBar *work;

    // The file name offered for the chosen list and format, with today's date.
    QString suggestedName() const;
    // Writes the chosen list to `file` (the save dialog's answer) on the command's thread.
    void exportTo(const QString &file);
};
