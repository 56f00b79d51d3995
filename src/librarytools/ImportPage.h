#pragma once
// 导入图书 / 导入读者: a school's file (.xlsx, .xls, CSV, MARC for books) brought in by library-admin
// import's own function. The first rows shown at once, 检查 lists every problem (sortable, saved
// as .xlsx), 导入 stores all or, ticked, the good rows; 取消 stores nothing.

#include "transfer/Records.h"

#include <QWidget>

class CommandRun;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class WorkBar;

class ImportPage : public QWidget {
    Q_OBJECT
  public:
    explicit ImportPage(RecordKind kind, QWidget *parent = nullptr);

    QLineEdit *importFile;
    QPushButton *chooseImportFile;
    QComboBox *importEncoding;
    QComboBox *marcFormat;  // books only
    QLineEdit *numberFrom;  // books only: where a MARC file keeps the book numbers ("905b")
    QTableWidget *previewTable;
    QLabel *previewNote;
    QPushButton *checkButton;
    QCheckBox *skipBad;
    QPushButton *importButton;
    QTableWidget *problemTable;
    QPushButton *saveProblems;
    QPlainTextEdit *importResult;
    CommandRun *run;
    WorkBar *work;

    // The file chosen: its first rows are shown.
    void setFile(const QString &path);
    // 检查 (nothing stored) and 导入, on the command's thread.
    void check();
    void importRows();
    // The problems as a workbook; false, said, when it cannot be written.
    bool saveProblemsTo(const QString &path);

  private:
    void runImport(bool checkOnly);
    RecordKind kind_;
};
