/*
 * Asks where a file is to be saved and shows what was written there. The folder functions keep one
 * setting that AskSaveFile() reads before the dialog and renews after it. The widget ties its two
 * buttons to file_: written() sets the path and enables them, clear() empties it and disables
 * them, so a click always has a path to open.
 */
#include "librarytools/SavedFile.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kLastFolder = u"lastFolder"_s;
}

QString LastFolder() {
    const QString folder = QSettings().value(kLastFolder).toString();
    // A remembered folder that has since been deleted, or whose drive is gone, is passed over for
    // the documents folder.
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void RememberFolderOf(const QString &file) {
    // Only the folder is kept: for /home/a/x.pdf the setting becomes /home/a.
    QSettings().setValue(kLastFolder, QFileInfo(file).absolutePath());
}

QString AskSaveFile(QWidget *parent, const QString &caption, const QString &suggestedName,
                    const QString &filter) {
    const QString file =
        QFileDialog::getSaveFileName(parent, caption, QDir(LastFolder()).filePath(suggestedName), filter);
    // The folder is remembered as soon as a name is chosen, whether or not the file is written
    // later; a cancelled dialog leaves the setting alone.
    if (!file.isEmpty())
        RememberFolderOf(file);
    return file;
}

SavedFile::SavedFile(QWidget *parent)
    : QWidget(parent),
      said(new QLabel(this)),
      openFile(new QPushButton(u"打开"_s, this)),
      openFolder(new QPushButton(u"打开所在文件夹"_s, this)) {
    said->setObjectName(u"writtenText"_s);
    said->setWordWrap(true);
    openFile->setObjectName(u"openFile"_s);
    openFolder->setObjectName(u"openFolder"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(said, 1);
    layout->addWidget(openFile);
    layout->addWidget(openFolder);
    connect(openFile, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(file_)); });
    connect(openFolder, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(file_).absolutePath())); });
    clear();
}

void SavedFile::written(const QString &text, const QString &file) {
    file_ = file;
    said->setText(text);
    openFile->setEnabled(true);
    openFolder->setEnabled(true);
}

void SavedFile::clear() {
    file_.clear();
    said->clear();
    openFile->setEnabled(false);
    openFolder->setEnabled(false);
}
