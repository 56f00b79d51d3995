// Reading the administrator's password from standard input or a terminal.

#include "setup/AdminConsole.h"

#include "platform/Platform.h"

#include <iostream>
#include <string>

namespace {

// One line of standard input, without its line end.
bool ReadLine(std::string &line) {
    if (!std::getline(std::cin, line))
        return false;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

bool ReadPassword(const QString &account, bool twiceFromInput, QString &password) {
    std::string first;
    if (!platform::StandardInputIsConsole()) {
        if (!ReadLine(first)) {
            std::cerr << "library-admin: no password on standard input\n";
            return false;
        }
        std::string second;
        if (twiceFromInput && (!ReadLine(second) || first != second)) {
            std::cerr << "library-admin: the password is read twice, on two lines that agree\n";
            return false;
        }
    } else {
        std::string second;
        if (!platform::ReadHiddenLine(("Password for " + account.toStdString() + ": ").c_str(), first) ||
            !platform::ReadHiddenLine("Repeat the password: ", second))
            return false;
        if (first != second) {
            std::cerr << "library-admin: the two passwords differ\n";
            return false;
        }
    }
    password = QString::fromStdString(first);
    return true;
}

}  // namespace

bool ReadAdministratorPassword(QString &password) {
    return ReadPassword(QStringLiteral("administrator"), false, password);
}

bool ReadNewPassword(const QString &account, QString &password) {
    return ReadPassword(account, true, password);
}
