#pragma once
// What the pages that write a file share: the save dialog that starts in the folder used last, and
// the 打开 / 打开所在文件夹 buttons for the file written.

#include <QWidget>

class QLabel;
class QPushButton;

// The save dialog in the folder a page last saved into (remembered between runs); empty when
// the librarian cancels.
QString AskSaveFile(QWidget *parent, const QString &caption, const QString &suggestedName,
                    const QString &filter);
// The folder a file was last saved into, and remembering a new one.
QString LastFolder();
void RememberFolderOf(const QString &file);

class SavedFile : public QWidget {
    Q_OBJECT
  public:
    explicit SavedFile(QWidget *parent = nullptr);
    // The line says what was written; the buttons open it.
    void written(const QString &said, const QString &file);
    void clear();

    QLabel *said;
    QPushButton *openFile;
    QPushButton *openFolder;

  private:
    QString file_;
};
