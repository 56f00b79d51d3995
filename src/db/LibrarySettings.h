#pragma once
// The optional library.ini beside the program, whose only use is to name the server store, and
// the rules every settings file beside the program is read by.

#include <QByteArray>
#include <QString>

#include <optional>

namespace LibrarySettings {
inline const QString FileName = QStringLiteral("library.ini");
// libpq's service file, looked for beside the program before the user's standard one.
inline const QString ServiceFileName = QStringLiteral("pg_service.conf");
// No settings file is larger; a larger one is no settings file.
inline constexpr qint64 MaxFileSize = 64 * 1024;
// Why a password found beside the program is refused, and where each one goes instead.
inline const QString PasswordNotHere = QStringLiteral(
    "密码不能写在这里，请删去它：各台电脑上，操作员在登录窗口输入自己的密码；library-admin "
    "所用的服务的主人密码只放在运行 library-admin 的电脑上 libpq 的密码文件（.pgpass）里。");
}  // namespace LibrarySettings

// The bytes of the settings file at `path`; nullopt when nothing at all has that name. Anything
// else named so is a readable regular file of at most MaxFileSize, opened without waiting (a pipe
// never holds start-up), or a failure with NotALibrary that says what it is instead: a link to
// nothing, a link loop, a directory, a special file, unreadable, too large.
std::optional<QByteArray> ReadSettingsFile(const QString &path);

// The libpq service that the directory's library.ini names ("[store] engine=postgresql",
// "service=..."); nullopt without an ini, or with engine=sqlite: the library file then is the
// store. An ini that ReadSettingsFile refuses, holds a line that is no setting, names no engine or
// another one, lacks the service or holds any other key (a password above all: those live in
// libpq's password file) fails with NotALibrary. Values are taken whole, commas and semicolons
// included.
std::optional<QString> ServerServiceIn(const QString &directory);
