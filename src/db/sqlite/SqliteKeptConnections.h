#pragma once
// The library file's connections outlive the commands that open them: a command's connection is
// let go when it ends, but its SQLite connection is kept for the next command on the same file, so
// that a loan costs one sync of the log and not the opening, checking and closing of the file.
// A kept connection serves the next command only while it is as a new one would be: its file still
// the one at the path, as readable as it was, and nothing left open or failed on it; otherwise it
// is closed and the file opened afresh, failing as any new connection fails.

#include <QString>

#include <memory>

class Engine;

// An engine on the library file at the path: a kept connection of that file, or a new one.
std::unique_ptr<Engine> OpenKeptSqlite(const QString &filePath);

// Closes the kept connections not in use on the file at the path (on every file when empty), so
// that the file alone holds the library: before it is renamed, copied or removed.
void ReleaseKeptConnections(const QString &filePath = {});
