// Reading the administrator's password from standard input or a terminal.

#include "setup/AdminConsole.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>

namespace {

bool ReadLine(std::string &line) {
    return bool(std::getline(std::cin, line));
}

// Asks without echo on a terminal.
bool AskHidden(const char *prompt, std::string &answer) {
    std::cerr << prompt << std::flush;
    termios saved{};
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    quiet.c_lflag &= tcflag_t(~ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    const bool ok = ReadLine(answer);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << "\n";
    return ok;
}

}  // namespace

bool ReadAdministratorPassword(QString &password) {
    std::string first;
    if (!isatty(STDIN_FILENO)) {
        if (!ReadLine(first)) {
            std::cerr << "library-admin: no password on standard input\n";
            return false;
        }
        if (!first.empty() && first.back() == '\r')
            first.pop_back();
    } else {
        std::string second;
        if (!AskHidden("Password for administrator: ", first) || !AskHidden("Repeat the password: ", second))
            return false;
        if (first != second) {
            std::cerr << "library-admin: the two passwords differ\n";
            return false;
        }
    }
    password = QString::fromStdString(first);
    return true;
}
