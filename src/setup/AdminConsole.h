#pragma once
// What the library-admin commands need of the terminal: the administrator's password.

#include <QString>

// Reads the administrator's password: the first line of `passwordFile` where one is named (the file
// is deleted afterwards, whatever the outcome), else one line of standard input, or asked twice
// without echo on a terminal. Says why on standard error and returns false when there is none.
bool ReadAdministratorPassword(QString &password, const QString &passwordFile = {});
// A new password for the account named: asked twice without echo on a terminal, else two lines of
// standard input, which must agree.
bool ReadNewPassword(const QString &account, QString &password);
