// Reading the administrator's password from standard input or a terminal.

#include "setup/AdminConsole.h"

#include "platform/Platform.h"

#include <iostream>
#include <string>

namespace {

bool ReadLine(std::string &line) {
    return bool(std::getline(std::cin, line));
}

}  // namespace

bool ReadAdministratorPassword(QString &password) {
    std::string first;
    if (!platform::StandardInputIsConsole()) {
        if (!ReadLine(first)) {
            std::cerr << "library-admin: no password on standard input\n";
            return false;
        }
        if (!first.empty() && first.back() == '\r')
            first.pop_back();
    } else {
        std::string second;
        if (!platform::ReadHiddenLine("Password for administrator: ", first) ||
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
