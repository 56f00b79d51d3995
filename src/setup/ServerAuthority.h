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
// Whether the library's two groups exist on its server (by today's names).
bool ServerAuthorityInstalled(const ConnectionPtr &conn);
// Whether they exist by today's names or by the earlier, unescaped ones.
bool ServerAuthorityPresent(const ConnectionPtr &conn);
// What upgrade would change in a library that has its groups, to bring it to this version: the
// groups' and the roles' names, the functions, the books' triggers, a login role without a
// password. Empty when it is as this version makes it.
QStringList ServerAuthorityOutOfDate(const ConnectionPtr &conn);
struct AuthorityUpgrade {
    QStringList lines;            // what was done, as told to the administrator
    QStringList renamedGroups;    // the groups' new names (the pg_hba.conf lines name them)
    QStringList withoutPassword;  // accounts given a role with no password
};
// Does it, inside the caller's transaction; refuses when an account's role name is taken by a
// role that is not the library's.
AuthorityUpgrade BringServerAuthorityUpToDate(const ConnectionPtr &conn);
// Roles carrying the library's group names that are not its groups (a login, a power of their own,
// the administrators' group outside the operators').
QStringList ServerAuthorityImpostors(const ConnectionPtr &conn);
// Whether the shared desks' role still holds a right on the library's accounts.
bool SharedDesksRoleRemains(const ConnectionPtr &conn);
// What `check --server` tells of the library's authority: the groups missing, the shared role
// still there; each names the command that mends it.
QStringList ServerAuthorityProblems(const ConnectionPtr &conn);
// Revokes everything the shared desks' role held in the library and drops it when nothing else
// on the server holds it back.
void RetireSharedDesksRole(const ConnectionPtr &conn);
