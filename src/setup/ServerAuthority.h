#pragma once
// The server's side of the operators' authority: the library's two groups, what each may do to
// the tables, and the functions through which administrators manage accounts. Run by the
// library's owner (which needs CREATEROLE) when a library is made on the server, moved there or
// brought over from the shared desks' role.

#include "db/Store.h"

#include <QString>
#include <QStringList>

// Makes the two groups and the account functions, revokes the database and the tables from
// PUBLIC and grants each group its part. Inside the caller's transaction; refuses when either
// group exists already (a library of the same name left its roles behind).
void InstallServerAuthority(const ConnectionPtr &conn);

// Makes (or makes again) the web catalogue's view and its group, which may read that view and
// nothing else. Create, move and upgrade run it after InstallServerAuthority; for a library made
// before the catalogue, its own command. Inside the caller's transaction.
void InstallCatalogueAccess(const ConnectionPtr &conn);

// Makes each admin row's account a role without a usable password (the file's hashes cannot
// become server passwords) and sets every Password to ServerAccounts::NoSecret. Returns the
// accounts, which need `library-admin password`.
QStringList MakeRolesWithoutPasswords(const ConnectionPtr &conn);

// The shared desks' role of earlier versions.
inline const QString kSharedDesksRole = QStringLiteral("library_desks");
// Whether the library's two groups exist on its server.
bool ServerAuthorityInstalled(const ConnectionPtr &conn);
// Whether the shared desks' role still holds a right on the library's accounts.
bool SharedDesksRoleRemains(const ConnectionPtr &conn);
// What `check --server` tells of the library's authority: the groups missing, the shared role
// still there; each names the command that mends it.
QStringList ServerAuthorityProblems(const ConnectionPtr &conn);
// Revokes everything the shared desks' role held in the library and drops it when nothing else
// on the server holds it back.
void RetireSharedDesksRole(const ConnectionPtr &conn);
