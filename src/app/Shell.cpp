#include "app/Shell.h"

#include "app/FormSupport.h"
#include "app/FrmLogin.h"
#include "app/frmmain.h"

#include <QPointer>

#include <memory>

namespace {

QPointer<frmmain> gMain;
QPointer<FrmLogin> gLogin;

void OnLoginPassed() {
    frmmain *main = gMain;
    if (!main)
        main = Shell::Start();  // the main window was closed during a re-login: it starts afresh
    else if (!main->isVisible())
        main->show();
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

frmmain *Start() {
    // Until its load has passed, the window is the shell's to let go.
    auto window = std::make_unique<frmmain>();
    window->Form_Load();
    gMain = window.release();
    QObject::connect(gMain, &frmmain::reloginRequested, gMain, &ShowLogin);
    ShowLogin();
    // The main window fills the screen, as a desk program's main window does.
    gMain->showMaximized();
    // The login window stays in front of the main window that appears behind it, and keeps the
    // keyboard: on Windows the main window's showing took both.
    gLogin->raise();
    gLogin->activateWindow();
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
