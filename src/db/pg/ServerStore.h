#pragma once
// The library on a PostgreSQL server: opening it by libpq service name, and writing a new one into
// an empty database. (Tests: tests/support/TestLibrary builds its fixtures on the server named by
// the environment variable LIBRARY_TEST_PGSERVICE, found in the service file PGSERVICEFILE.)

#include "db/Connection.h"
#include "db/Schema.h"

#include <QString>

// Whether this build has the server store (LIBRARY_WITH_POSTGRESQL); without it every function
// below fails with a message that says so.
bool ServerStoreAvailable();

// Opens the library on the server that the libpq service names. The service is looked up in the
// pg_service.conf in `serviceDirectory` (the program's directory unless told otherwise) and else in
// libpq's standard service files; host, port, database, user, TLS mode and the password file come
// only from there. Fails with NotALibrary, naming the service, when the server cannot be reached,
// refuses the login, or its database holds no library.
ConnectionPtr OpenServerLibrary(const QString &service,
                                const QString &serviceDirectory = SettingsDirectory());
// The library at a location resolved already (its keywords found then).
ConnectionPtr OpenServerLibrary(const StoreLocation &location);
// The keywords libpq connects to the service with: the service's own, from the pg_service.conf
// in `serviceDirectory` (read by the rules of the settings beside the program) or else the
// user's, whichever file holds it taken the same way, and the program's own where they must be
// or where the service leaves them out.
QList<std::pair<QByteArray, QByteArray>> ServerKeywords(const QString &service,
                                                        const QString &serviceDirectory);
// The same connection without the library check, to write a library into an empty database.
ConnectionPtr OpenServerDatabase(const QString &service,
                                 const QString &serviceDirectory = SettingsDirectory());

class OperatorCredentials;
// The library as the operator of these credentials: the server checks the password. A refused
// login fails with StoreErrors::LoginRefused (the server does not tell an unknown role from a wrong
// password), every other failure as OpenServerLibrary's.
ConnectionPtr OpenServerLibraryAs(const QString &service, const QString &serviceDirectory,
                                  const OperatorCredentials &as);
ConnectionPtr OpenServerLibraryAs(const StoreLocation &location, const OperatorCredentials &as);
// The database the service names, as libpq resolves it (the service file, then libpq's defaults);
// empty when the service cannot be resolved. The library's roles carry its name.
QString ServerDatabaseName(const QString &service, const QString &serviceDirectory = SettingsDirectory());

// The SCRAM-SHA-256 verifier of a role's password, made on this computer with libpq (the clear text
// never reaches the server). `conn` is any connection to the server.
QString ServerPasswordVerifier(const ConnectionPtr &conn, const QString &role, const char *password);
// Lets go of the sessions kept for later connections, so that the next one logs in afresh.
void CloseKeptServerSessions();

// How long the desk waits for the server to answer a statement, or to take it: a server that stops
// answering while its connection stays up (a hung backend, a network device swallowing the bytes)
// fails the command as a lost connection at the deadline, and the next command connects anew. A
// session with a statement_timeout of its own waits that long and a margin instead. Zero, the
// default, waits as long as the server takes (library-admin's long statements).
inline constexpr int kDeskAnswerDeadlineMs = 30000;
void SetServerAnswerDeadline(int milliseconds);

// Writes the library's functions, tables, indexes and meta row on the connection, inside the
// caller's open Transaction (so that the rule row and the first account can join it). Refuses a
// database that already holds any of the library's tables.
void CreateServerSchema(const ConnectionPtr &conn);
// Runs statements of the server's own dialect as they are, several separated by ';' (no bound
// values, no translation): for what only the server has, such as GRANTs.
void RunServerScript(const ConnectionPtr &conn, const QString &sql);
// CreateServerSchema in a transaction of its own.
void CreateServerLibrary(const ConnectionPtr &conn);
