/*
 * Drives the real shell windows from a test: it clears what an earlier test left, logs in through
 * the login window's own fields and button, and finds menu items and windows by object name.
 * Windows that close may only be queued for deletion, so those queued deletions are run before the
 * state is judged. Whole sessions can also run inside the event loop, with timed steps and a time
 * limit.
 */
#include "ShellFixture.h"

#include "db/OperatorCredentials.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

void FlushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void ResetShell() {
    FlushDeletes();
    // Deleting one window may destroy another in the list; its QPointer then turns null, and
    // deleting null does nothing.
    QList<QPointer<QWidget>> windows;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!w->parentWidget())
            windows << w;
    }
    for (const QPointer<QWidget> &w : windows)
        delete w.data();
    FlushDeletes();
    // The state is reset after the windows are gone, so their destructors still run against the
    // old one.
    gdeclar = AppState{};
    SetCurrentOperatorCredentials(nullptr);
}

QStringList VisibleWindows() {
    QStringList names;
    for (const QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && !w->parentWidget() && !(w->windowType() == Qt::Popup))
            names << w->objectName();
    }
    names.sort();
    return names;
}

void TypeLogin(const QString &name, const QString &password) {
    FrmLogin *login = Shell::LoginWindow();
    QVERIFY(login);
    login->txtUserName->setText(name);
    login->txtPassword->setText(password);
    login->cmdOK->click();
    FlushDeletes();
}

frmmain *StartAndLogin(const QString &name, const QString &password) {
    frmmain *main = Shell::Start();
    if (!main || !Shell::LoginWindow())
        return nullptr;
    TypeLogin(name, password);
    // A passed login shows in two ways: the login window is gone and the main window is enabled.
    if (Shell::LoginWindow() || !main->isEnabled())
        return nullptr;
    return main;
}

QAction *MenuItem(const frmmain *main, const QString &name) {
    for (QAction *menu : main->menuBar()->actions()) {
        for (QAction *item : menu->menu()->actions()) {
            if (item->objectName() == name)
                return item;
        }
    }
    return nullptr;
}

QStringList ChildWindows(const frmmain *main) {
    QStringList names;
    for (const QMdiSubWindow *sub : main->mdiArea()->subWindowList())
        names << sub->widget()->objectName();
    names.sort();
    return names;
}

QMdiSubWindow *ChildWindow(const frmmain *main, const QString &objectName) {
    for (QMdiSubWindow *sub : main->mdiArea()->subWindowList()) {
        if (sub->widget()->objectName() == objectName)
            return sub;
    }
    return nullptr;
}

Ending RunUntilProgramEnds(const QList<std::function<void()>> &steps) {
    Ending ending;
    // Timers left when the program ends die with their context instead of running later.
    auto *context = new QObject;
    for (int i = 0; i < steps.size(); ++i) {
        // Steps fire 50 ms apart, so three of them start at about 50, 100 and 150 ms. Each is
        // counted before it runs, so the step that ends the program is included.
        QTimer::singleShot(50 * (i + 1), context, [&ending, step = steps[i]] {
            ++ending.stepsRun;
            step();
        });
    }
    // Exit code 99 marks the time limit, as only code 0 counts as the program having ended.
    QTimer::singleShot(3000, context, [] { QCoreApplication::exit(99); });
    ending.ended = QCoreApplication::exec() == 0;
    ending.visibleAtEnd = VisibleWindows();
    delete context;
    return ending;
}
