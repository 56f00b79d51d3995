// Renders the program's windows on a demo library into PNG pictures, as an operator sees them:
// the real windows and message boxes, driven through their controls by name, grabbed offscreen.
//   library-screenshots LIBRARY_DIR OUT_DIR      the administrator's password on standard input
// Stops with a message, and exit status 1, when a window or control it needs is not there.

#include "app/Shell.h"
#include "app/frmmain.h"
#include "core/Clock.h"
#include "core/OpenLibrary.h"
#include "db/Schema.h"
#include "notices/QtMessagePresenter.h"

#include "ScreenshotSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <iostream>
#include <string>

using namespace Qt::Literals::StringLiterals;

namespace {

QString gOutDir;

QWidget *TopLevel(const QString &name) {
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->objectName() == name)
            return w;
    }
    Stop(u"the window %1 is not open"_s.arg(name));
}

void Choose(QWidget *window, const QString &comboName, const QString &entry) {
    auto *combo = Find<QComboBox>(window, comboName);
    const int index = combo->findText(entry, Qt::MatchExactly);
    if (index < 0)
        Stop(u"%1 has no entry %2"_s.arg(comboName, entry));
    combo->setCurrentIndex(index);
}

// The window takes the input, as the operator's window would: its focused field shows its focus
// ring. Offscreen, activation arrives when the platform gets round to it; the pictures must not
// depend on whether it did.
void Activate(QWidget *window) {
    if (!window->isWindow() || !window->isEnabled() || QApplication::activeWindow() == window)
        return;
    window->activateWindow();
    for (int i = 0; i < 100 && QApplication::activeWindow() != window; ++i) {
        Settle();
        QThread::msleep(10);
    }
}

// A top-level window as a desktop would frame it: offscreen windows have no decoration of their own.
const int kTitleBar = 30;
const QPoint kFrameOffset(1, kTitleBar);  // where a window's own pixels start in its framed picture

QImage Framed(QWidget *window) {
    Activate(window);
    const int bar = kTitleBar;
    const QPixmap content = window->grab();
    const QSize size = content.deviceIndependentSize().toSize();
    // At the screen's own pixels (QT_SCALE_FACTOR=1.5 gives a picture half as large again).
    const qreal ratio = content.devicePixelRatio();
    QImage framed((QSizeF(size + QSize(2, bar + 1)) * ratio).toSize(), QImage::Format_RGB32);
    framed.setDevicePixelRatio(ratio);
    framed.fill(QColor(0x8a, 0x96, 0xa3));
    QPainter p(&framed);
    p.fillRect(QRect(1, 1, size.width(), bar - 1), QColor(0xe3, 0xe8, 0xee));
    window->windowIcon().paint(&p, QRect(8, 7, 16, 16));
    QFont font = window->font();
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x22, 0x2b, 0x36));
    p.drawText(QRect(30, 1, size.width() - 40, bar - 1), Qt::AlignVCenter | Qt::AlignLeft,
               window->windowTitle());
    p.drawPixmap(1, bar, content);
    return framed;
}

// `front` over `back`, centred across and at `height` (a fraction) down, as a dialog over its window.
QImage Over(QImage back, const QImage &front, double height = 0.5) {
    QPainter p(&back);
    const QSizeF backSize = back.deviceIndependentSize(), frontSize = front.deviceIndependentSize();
    const QPoint at(int(backSize.width() - frontSize.width()) / 2,
                    int((backSize.height() - frontSize.height()) * height));
    p.fillRect(QRectF(at + QPoint(4, 4), frontSize), QColor(0, 0, 0, 60));
    p.drawImage(at, front);
    return back;
}

void Save(const QImage &picture, const QString &name) {
    SavePicture(picture, gOutDir, name + u".png"_s);
}

void Trigger(frmmain *main, const QString &action) {
    Find<QAction>(main, action)->trigger();
    Settle();
}

// Clicks `button`; the message box it shows is pictured over `back` and answered with its default
// button. Returns the box's text.
QString ClickAndPictureTheBox(QPushButton *button, QWidget *back, const QString &name) {
    QString text;
    QTimer::singleShot(200, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            Stop(u"no message box after "_s + button->objectName());
        text = box->text();
        // Below the window's fields, which the box would hide when centred.
        Save(Over(Framed(back), Framed(box), 0.9), name);
        (box->defaultButton() ? box->defaultButton() : box->buttons().value(0))->click();
    });
    button->click();
    Settle();
    return text;
}

}  // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // A caret that blinks is drawn or not by the moment of the grab: it stays drawn.
    QApplication::setCursorFlashTime(0);
    if (argc != 3)
        Stop(u"usage: library-screenshots LIBRARY_DIR OUT_DIR"_s);
    gOutDir = QString::fromLocal8Bit(argv[2]);
    std::string password;
    std::getline(std::cin, password);
    QtMessagePresenter boxes;
    SetMessagePresenter(&boxes);
    SetLibraryDirectoryForTesting(QString::fromLocal8Bit(argv[1]));
    // The loan the pictures make is dated by the library, not by the moment of the run, so that the
    // same library gives the same pictures: five minutes after the file was last written.
    const QDateTime written = QFileInfo(LibraryFilePath()).lastModified();
    const QDateTime moment = written.addSecs(300 - written.time().second());
    SetClockForTesting([moment] { return moment; });

    frmmain *main = Shell::Start();
    if (!main)
        Stop(u"the program did not start"_s);
    Settle();
    // Wide enough for the book grid's columns; the program itself opens at its own size.
    main->resize(1000, 660);
    Settle();

    QWidget *login = TopLevel(u"FrmLogin"_s);
    Find<QLineEdit>(login, u"txtUserName"_s)->setText(u"administrator"_s);
    Find<QLineEdit>(login, u"txtPassword"_s)->setText(QString::fromStdString(password));
    Settle();
    Save(Over(Framed(main), Framed(login)), u"login"_s);
    Find<QPushButton>(login, u"cmdOK"_s)->click();
    Settle();
    if (!main->isEnabled())
        Stop(u"the login did not pass"_s);
    {
        // With the query menu dropped down under its title.
        auto *menu = Find<QMenu>(main, u"search"_s);
        const QRect title = main->menuBar()->actionGeometry(menu->menuAction());
        const QPoint under = main->menuBar()->mapTo(main, title.bottomLeft());
        menu->popup(main->mapToGlobal(under));
        Settle();
        QImage picture = Framed(main);
        QPainter(&picture).drawPixmap(under + kFrameOffset, menu->grab());
        menu->hide();
        Save(picture, u"main"_s);
    }

    Trigger(main, u"borrow"_s);
    QWidget *borrow = Find<QWidget>(main, u"frmborrow"_s);
    Find<QLineEdit>(borrow, u"Text1"_s)->setText(u"S2023001"_s);
    Find<QLineEdit>(borrow, u"Text2"_s)->setText(u"I246-001"_s);
    Settle();
    const QString answer = ClickAndPictureTheBox(Find<QPushButton>(borrow, u"borrow"_s), main, u"borrow"_s);
    if (answer != u"借阅成功")
        Stop(u"the loan was refused: "_s + answer);

    Trigger(main, u"book"_s);
    QWidget *books = Find<QWidget>(main, u"bookbrow"_s);
    Choose(books, u"Combo2"_s, u"作者"_s);
    Find<QRadioButton>(books, u"Option1"_s)->setChecked(true);
    Find<QPushButton>(books, u"Command2"_s)->click();
    Settle();
    Save(Framed(main), u"booksearch"_s);

    Trigger(main, u"info"_s);
    Save(Framed(main), u"lendbook"_s);

    Trigger(main, u"title"_s);
    Save(Framed(main), u"help"_s);

    Trigger(main, u"addadmin"_s);
    Save(Framed(TopLevel(u"frmOperator"_s)), u"operator"_s);
    return EXIT_SUCCESS;
}
