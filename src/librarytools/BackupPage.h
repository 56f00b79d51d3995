#pragma once
// 备份与检查: a backup into a chosen folder, the library's check, and a backup put back.

#include "setup/LibraryLocation.h"

#include <QWidget>

#include <optional>

class CommandRun;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class WorkBar;

class BackupPage : public QWidget {
    Q_OBJECT
  public:
    explicit BackupPage(QWidget *parent = nullptr);

    QLineEdit *backupFolder;
    QPushButton *chooseBackupFolder;
    QPushButton *backupButton;
    QLineEdit *ownerService;  // on the server: the owner's service, as library-admin uses it
    QPushButton *checkButton;
    QPushButton *checkBackupButton;
    QPlainTextEdit *checkResults;
    QLineEdit *restoreFile;
    QPushButton *chooseRestoreFile;
    QPushButton *restoreButton;
    CommandRun *run;
    WorkBar *work;

    // The backup's file in `folder`: the library's name with today's date, never an existing one.
    static QString BackupFileIn(const QString &folder);

  public Q_SLOTS:
    void backUp();
    void checkLibrary();
    void checkBackupFile(const QString &path);
    void restore();

  private:
    // The owner's service as typed, where this computer has it; otherwise says what is missing.
    std::optional<LibraryLocation> ownerLocation() const;
    void showReport(const QStringList &lines);
    void setBusy(bool busy);
    bool onServer_;
};
