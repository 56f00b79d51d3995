#pragma once
// What the shell's tests share: a fresh application state, the real windows and a way to log in
// through the login window.

#include "app/FrmLogin.h"
#include "app/Shell.h"
#include "app/frmmain.h"
#include "core/gdeclar.h"

#include <QStringList>

#include <functional>

class QMdiSubWindow;

// Deletes every window the previous test left and resets the application state.
void ResetShell();

// The object names of the top-level windows the operator can see, sorted. Empty: the program ends.
QStringList VisibleWindows();

// Types into the login window open now and presses its OK button.
void TypeLogin(const QString &name, const QString &password);

// Starts the program and logs in through the login window; fails the test when it does not pass.
frmmain *StartAndLogin(const QString &name, const QString &password);

// The main window's menu item of that object name, or null.
QAction *MenuItem(const frmmain *main, const QString &name);

// The object names of the working windows inside the main window, sorted.
QStringList ChildWindows(const frmmain *main);
QMdiSubWindow *ChildWindow(const frmmain *main, const QString &objectName);

// Runs the deletions that closing windows left pending.
void FlushDeletes();

// Runs the steps inside the application's event loop, one per turn, as the operator would, until
// the program ends (its last window closed) or a few seconds pass.
struct Ending {
    bool ended = false;
    int stepsRun = 0;          // the steps given before the program ended
    QStringList visibleAtEnd;  // the windows visible when it ended
};
Ending RunUntilProgramEnds(const QList<std::function<void()>> &steps);
