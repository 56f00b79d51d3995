#include "app/Shell.h"

#include "app/FrmLogin.h"
#include "app/frmmain.h"
#include "core/OpenLibrary.h"
#include "db/Store.h"
#include "db/pg/ServerStore.h"
#include "forms/FormSupport.h"
#include "platform/Platform.h"

#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

QPointer<frmmain> gMain;
QPointer<FrmLogin> gLogin;

// An open desk holds its library file, so that no restore swaps it underneath (shared: any number
// of desks). Taken once the start-up has found the library, kept until the program ends.
void HoldTheLibrary() {
    static std::unique_ptr<platform::LibraryHold> hold;
    const StoreLocation location = ProgramStoreLocation();
    if (hold || location.onServer())
        return;
    hold = std::make_unique<platform::LibraryHold>(QFileInfo(location.filePath).absolutePath(),
                                                   platform::LibraryHold::Kind::Shared);
}

// Builds the main window's commands and shows it behind the login window, once.
void ShowMainWindow() {
    if (!gMain || gMain->tb)
        return;
    gMain->BuildCommands();
    // The main window fills the screen, as a desk program's main window does.
    gMain->showMaximized();
    // The login window stays in front of the main window that appears behind it, and keeps the
    // keyboard: on Windows the main window's showing took both.
    if (gLogin) {
        gLogin->raise();
        gLogin->activateWindow();
    }
}

// Shows the main window at the turn of the event loop after the login window's first paint.
class AfterFirstPaint : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint) {
            QTimer::singleShot(0, &ShowMainWindow);
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }
};

void OnLoginPassed() {
    frmmain *main = gMain;
    if (!main) {
        main = Shell::Start();  // the main window was closed during a re-login: it starts afresh
    } else if (!main->tb) {
        ShowMainWindow();  // a login that passed before the main window was shown
    } else if (!main->isVisible()) {
        main->show();
    }
    // On the server the rules are read now, as the operator who logged in; the window stays
    // disabled until they are.
    main->ReadRulesLeftForLogin();
    main->setEnabled(true);
    // The keyboard goes back to the main window the login held it in front of.
    main->activateWindow();
}

void OnLoginAbandoned() {
    if (gMain)
        gMain->Unload();
}

}  // namespace

namespace Shell {

frmmain *Start(MainWindowShown shown) {
    // The window's thread never waits on a server that stopped answering for longer than this.
    SetServerAnswerDeadline(kDeskAnswerDeadlineMs);
    // Until its load has passed, the window is the shell's to let go.
    auto window = std::make_unique<frmmain>();
    window->Form_Load();
    HoldTheLibrary();
    gMain = window.release();
    QObject::connect(gMain, &frmmain::reloginRequested, gMain, &ShowLogin);
    ShowLogin();
    if (shown == MainWindowShown::AtOnce) {
        ShowMainWindow();
    } else {
        gLogin->installEventFilter(new AfterFirstPaint(gLogin));
        // Should the login window never paint (a screen that shows nothing), the main window
        // still comes.
        QTimer::singleShot(500, gMain, &ShowMainWindow);
    }
    return gMain;
}

frmmain *MainWindow() {
    return gMain;
}

FrmLogin *LoginWindow() {
    return gLogin;
}

FrmLogin *ShowLogin() {
    if (!gLogin) {
        gLogin = new FrmLogin;
        gLogin->Form_Load();
        FitTextsToFont(gLogin);
        QObject::connect(gLogin, &FrmLogin::loginPassed, gLogin, &OnLoginPassed);
        QObject::connect(gLogin, &FrmLogin::loginAbandoned, gLogin, &OnLoginAbandoned);
    }
    gLogin->show();
    gLogin->raise();
    gLogin->activateWindow();
    return gLogin;
}

}  // namespace Shell
