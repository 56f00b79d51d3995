#pragma once
// The optional library.ini beside the program, whose only use is to name the server store.

#include <QString>

#include <optional>

namespace LibrarySettings {
inline const QString FileName = QStringLiteral("library.ini");
// libpq's service file, looked for beside the program before the user's standard one.
inline const QString ServiceFileName = QStringLiteral("pg_service.conf");
}  // namespace LibrarySettings

// The libpq service that the directory's library.ini names ("[store] engine=postgresql",
// "service=..."); nullopt without an ini, or with engine=sqlite: the library file then is the
// store. An ini that cannot be read, names another engine, lacks the service or holds any other
// key (a password above all: those live in libpq's password file) fails with NotALibrary.
std::optional<QString> ServerServiceIn(const QString &directory);
