#pragma once
// The operator accounts on the server store. There each account is a login role of the server, a
// member of one of the library's two groups (the operators', the administrators'), and the server
// checks its password; the admin table keeps the account's row for the windows, its Password no
// usable secret. Roles belong to the whole server, so a library's carry its database's name.

#include "db/Store.h"

#include <QString>

class OperatorCredentials;

namespace ServerAccounts {

// What the admin table's Password holds on the server: a value no entry ever matches, on the
// server or, carried into a file, there.
inline const QString NoSecret = QStringLiteral("$argon2id$held-by-the-server");

// The server takes no empty password (libpq cannot send one): a refusal, with this reason.
inline const QString kEmptyPasswordRefused =
    QStringLiteral("数据库服务器不接受空密码：请输入一个密码，它不能为空，也不能只有空格。");

// A role name as the server keeps it: the text itself when it fits in 63 bytes, else "#" and the
// start of its SHA-256 (the server would cut it short, and two long names could meet).
QString FitRoleName(const QString &name);
// A database's name as the server keeps it: cut to 63 bytes at the end of a character, as the
// server cuts a longer one it is given.
QString ServerIdentifier(const QString &name);
// One part of a role name with the separators escaped ("%" as "%25", ":" as "%3A", "/" as "%2F"),
// so that a database and an account, or a group, join into one name only one way.
QString RoleNamePart(const QString &part);
// Every role name of the library in `database` (the server's library_role does the same):
// "database" + `separator` + `rest`, both parts escaped, fitted to the server.
QString LibraryRoleName(const QString &database, QChar separator, const QString &rest);
// The role of an account: ':' and the name with A-Z in lower case, so that it is found
// letter-case-blind as the account's row is.
QString OperatorRole(const QString &database, const QString &account);
// A group of the library: '/' and the group's own name ("operators", "administrators", …).
QString LibraryGroup(const QString &database, const QString &group);
QString OperatorsGroup(const QString &database);
QString AdministratorsGroup(const QString &database);
// The web catalogue's group, '/' and "catalogue": it reads the books and the loans' due times
// through one view, and nothing else.
QString CatalogueGroup(const QString &database);
// That view, in the library's schema.
inline const QString CatalogueView = QStringLiteral("catalogue_books");

// Whether the program's library is on the server (its library.ini names one).
bool ProgramLibraryOnServer();

// The account's row as the operators' group may read it (its name and grade, never its Password).
Recordset FindAccount(const ConnectionPtr &conn, const QString &name);
// Every account's name and grade, in the order the accounts were added.
Recordset AllAccounts(const ConnectionPtr &conn);

// Makes the account: its role in the group of its grade ("0" the administrators', else the
// operators'), with the password's verifier, or with no usable password when `password` is null,
// and its admin row. Throws DbError when the server refuses (the caller is no administrator, the
// role exists).
void AddAccount(const ConnectionPtr &conn, const QString &account, const char *password,
                const QString &grade);
// Sets an account's password (an administrator's, or the library owner's right).
void SetAccountPassword(const ConnectionPtr &conn, const QString &account, const char *password);
// Sets the password of the role `conn` logged in as.
void SetOwnPassword(const ConnectionPtr &conn, const char *password);
// Deletes the account's rows and drops its role.
void DropAccount(const ConnectionPtr &conn, const QString &account);

}  // namespace ServerAccounts
