#pragma once
// The one owner of the start-up and re-login flow. The main window and the login window know
// nothing of each other: the login window tells that a login passed or was abandoned, the main
// window that a re-login was asked for, and the shell acts on it.

class FrmLogin;
class frmmain;

namespace Shell {

enum class MainWindowShown {
    AtOnce,
    // Once the login window has painted: its menus, toolbar and first showing do not hold up the
    // window the operator acts on first. The program starts so.
    AfterLoginPainted,
};

// Creates the main window and runs its load (the program's start-up), shows it and puts the login
// window before it. Returns the main window; a failing start-up ends the program.
frmmain *Start(MainWindowShown shown = MainWindowShown::AtOnce);
// The main window while it is loaded.
frmmain *MainWindow();
// The login window open now, if any.
FrmLogin *LoginWindow();
// Shows the login window: a new one (its load sets the grade to Pending) or the one open now.
FrmLogin *ShowLogin();

}  // namespace Shell
