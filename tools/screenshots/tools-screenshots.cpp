// Renders 图书馆工具's login and each of its pages on a demo library into PNG pictures, the real
// windows driven through their controls by name, grabbed offscreen.
//   library-tools-screenshots LIBRARY_DIR OUT_DIR [SUFFIX]   the administrator's password on stdin
// SUFFIX ends each picture's name ("-1.5x" for a run with QT_SCALE_FACTOR=1.5). Stops with a
// message, and exit status 1, when a window or control it needs is not there.

#include "core/Clock.h"
#include "core/OpenLibrary.h"
#include "db/Schema.h"
#include "librarytools/BackupPage.h"
#include "librarytools/CommandRun.h"
#include "librarytools/ExportPage.h"
#include "librarytools/GuiThreadMessages.h"
#include "librarytools/ImportPage.h"
#include "librarytools/ReportPage.h"
#include "librarytools/ToolPages.h"
#include "librarytools/ToolsLogin.h"
#include "librarytools/ToolsWindow.h"
#include "notices/QtMessagePresenter.h"
#ifdef LIBRARY_WITH_CATALOGUE
#include "librarytools/LabelsPage.h"
#include "librarytools/StocktakePage.h"
#endif

#include "ScreenshotSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <iostream>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace {

// Logs in through the real dialog, then opens the tools window and takes its pages in the order
// ToolPages() gives, bringing those it knows by type into a state worth picturing. Library
// directory, clock and message presenter are set before the first window exists, and the window is
// built only once the login is accepted. Commands started on a page are waited for, up to 30
// seconds each, so their results are in the picture. Both strings come from the arguments and are
// read by Save.
QString gOutDir, gSuffix;

// As a desktop would frame the window: offscreen windows have no decoration of their own.
QImage Framed(QWidget *window) {
    // The bar takes 30 units above the content and the border one unit on the other sides: content
    // of 980 by 640 gives 982 by 671, which at a ratio of 1.5 is an image of 1473 by 1007 pixels.
    const int bar = 30;
    const QPixmap content = window->grab();
    const QSize size = content.deviceIndependentSize().toSize();
    const qreal ratio = content.devicePixelRatio();
    QImage framed((QSizeF(size + QSize(2, bar + 1)) * ratio).toSize(), QImage::Format_RGB32);
    // Set before the painter opens, so that all coordinates below are in logical units whatever
    // the scale.
    framed.setDevicePixelRatio(ratio);
    framed.fill(QColor(0x8a, 0x96, 0xa3));
    QPainter p(&framed);
    p.fillRect(QRect(1, 1, size.width(), bar - 1), QColor(0xe3, 0xe8, 0xee));
    QFont font = window->font();
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x22, 0x2b, 0x36));
    p.drawText(QRect(12, 1, size.width() - 24, bar - 1), Qt::AlignVCenter | Qt::AlignLeft,
               window->windowTitle());
    p.drawPixmap(1, bar, content);
    return framed;
}

void Save(const QImage &picture, const QString &name) {
    SavePicture(picture, gOutDir, name + gSuffix + u".png"_s);
}

// The pictures' library and files live in temporary folders; the window shows them where a school
// has them. Only what is shown changes, just before the picture is taken.
void ShowPlausiblePaths(QWidget *window, const QList<std::pair<QString, QString>> &places) {
    // Takes its text by value and edits the copy. The pairs apply in order, each to the result of
    // the one before, and replace every occurrence.
    const auto plausible = [&](QString text) {
        for (const auto &[actual, shown] : places)
            text.replace(QDir::toNativeSeparators(actual), shown);
        return text;
    };
    // findChildren goes down through all levels and takes hidden widgets too, so a text changed
    // for one picture stays changed for the next.
    for (QLabel *label : window->findChildren<QLabel *>())
        label->setText(plausible(label->text()));
    for (QLineEdit *field : window->findChildren<QLineEdit *>())
        field->setText(plausible(field->text()));
    for (QPlainTextEdit *text : window->findChildren<QPlainTextEdit *>())
        text->setPlainText(plausible(text->toPlainText()));
}

// "BackupPage" pictured as "tools-backup".
QString PictureName(const QWidget *page) {
    QString name = page->objectName();
    // Drops the four letters of "Page", so an object name must end in it: "ImportBooksPage" gives
    // "tools-importbooks". Two pages with one name would overwrite each other's picture.
    name.chop(4);
    return u"tools-"_s + name.toLower();
}

}  // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setCursorFlashTime(0);
    if (argc != 3 && argc != 4)
        Stop(u"usage: library-tools-screenshots LIBRARY_DIR OUT_DIR [SUFFIX]"_s);
    gOutDir = QString::fromLocal8Bit(argv[2]);
    if (argc == 4)
        gSuffix = QString::fromLocal8Bit(argv[3]);
    std::string password;
    std::getline(std::cin, password);
    QtMessagePresenter boxes;
    // Both presenters are declared before the windows, so they outlive them.
    GuiThreadMessages messages(&boxes);
    SetMessagePresenter(&messages);
    SetLibraryDirectoryForTesting(QString::fromLocal8Bit(argv[1]));
    const QDateTime written = QFileInfo(LibraryFilePath()).lastModified();
    // Five minutes on, with the seconds taken off: a file written at 14:20:37 gets 263 seconds
    // more, which is 14:25:00.
    const QDateTime moment = written.addSecs(300 - written.time().second());
    SetClockForTesting([moment] { return moment; });

    ToolsLogin login;
    login.show();
    Find<QLineEdit>(&login, u"txtUserName"_s)->setText(u"administrator"_s);
    Find<QLineEdit>(&login, u"txtPassword"_s)->setText(QString::fromStdString(password));
    Settle();
    Save(Framed(&login), u"tools-login"_s);
    Find<QPushButton>(&login, u"cmdOK"_s)->click();
    // The dialog is shown without exec(), and click() runs its slots before returning, so the
    // result can be read at once.
    if (login.result() != QDialog::Accepted)
        Stop(u"the login did not pass"_s);

    ToolsWindow window;
    window.resize(980, 640);
    window.show();
    Settle();
    QTemporaryDir work;
    for (const ToolPage &entry : ToolPages()) {
        QWidget *page = window.showPage(entry.title);
        if (auto *backup = qobject_cast<BackupPage *>(page)) {
            backup->backupFolder->setText(QDir::toNativeSeparators(u"/media/usb"_s));
            // The spy must exist before the click, or an early signal would be missed.
            QSignalSpy ended(backup->run, &CommandRun::finished);
            backup->checkButton->click();
            if (!ended.wait(30000))
                Stop(u"the check did not end"_s);
        }
        // The pages that run a command, once it has run.
        auto waitFor = [](CommandRun *run) {
            // The spy starts listening only here, after the command was started, so finished must
            // arrive later through the event loop; a signal already sent would leave this waiting
            // until it stops the program.
            QSignalSpy ended(run, &CommandRun::finished);
            if (!ended.wait(30000))
                Stop(u"a page's command did not end"_s);
        };
        // One class serves both import pages; the object name tells which sample to write.
        if (auto *importing = qobject_cast<ImportPage *>(page)) {
            // A class list with two mistakes, checked.
            const bool books = page->objectName() == u"ImportBooksPage";
            const QString file = work.filePath(books ? u"新书.csv"_s : u"新生名单.csv"_s);
            QFile csv(file);
            if (!csv.open(QIODevice::WriteOnly))
                Stop(u"cannot write "_s + file);
            // The book sample leaves one category empty and uses TP312-102 twice; the reader
            // sample has one row without a name and one with a space after 男.
            csv.write(
                books ? "图书编号,ISBN,书名,作者,出版社,分类\nTP312-101,978-7-111-54742-6,C++ Primer,Lippman,"
                        "电子工业出版社,计算机\nTP312-102,978-7-302-33064-6,数据结构,严蔚敏,清华大学出版社,\n"
                        "TP312-102,978-7-115-42802-8,算法导论,Cormen,机械工业出版社,计算机\n"
                      : "借书证号,姓名,班级,性别,身份\nS2027001,陈一,高一(3)班,男,学生\nS2027002,林二,"
                        "高一(3)班,女,学生\nS2027003,,高一(3)班,女,学生\nS2027004,赵四,高一(3)班,男 ,学生\n");
            // Closing flushes the buffer, so the command reads the whole file.
            csv.close();
            // Choosing the file and checking it share one run object, so the first must end before
            // the second begins.
            importing->setFile(file);
            waitFor(importing->run);
            importing->check();
            waitFor(importing->run);
        }
        if (auto *exporting = qobject_cast<ExportPage *>(page)) {
            exporting->exportTo(work.filePath(exporting->suggestedName()));
            waitFor(exporting->run);
        }
        if (auto *report = qobject_cast<ReportPage *>(page)) {
            report->reportTo(work.filePath(u"报告.pdf"_s));
            waitFor(report->run);
        }
#ifdef LIBRARY_WITH_CATALOGUE
        if (auto *labels = qobject_cast<LabelsPage *>(page)) {
            labels->startAt->setValue(4);
            labels->previewButton->click();
        }
        if (auto *stocktake = qobject_cast<StocktakePage *>(page)) {
            // Replaced before the first scan, so that calling it does nothing here.
            stocktake->alert = [] {};
            if (!stocktake->startNew(work.filePath(u"盘点-三楼.txt"_s)))
                Stop(u"the stocktake did not start"_s);
            // Seven scans of six numbers: I247-002 comes twice.
            for (const QString &number : {u"I247-001"_s, u"I247-002"_s, u"I246-001"_s, u"K204-001"_s,
                                          u"X-0001"_s, u"I247-002"_s, u"O13-001"_s})
                stocktake->takeScan(number);
        }
#endif
        // Done after the page's work, which needs the real paths. They are made absolute because a
        // relative argument such as "lib" would match those letters in any text.
        ShowPlausiblePaths(
            &window, {{QDir(QString::fromLocal8Bit(argv[1])).absolutePath(), u"/var/lib/school-library"_s},
                      {QDir(work.path()).absolutePath(), u"/home/zhanglaoshi/文档"_s}});
        Settle();
        Save(Framed(&window), PictureName(page));
    }
    return EXIT_SUCCESS;
}
