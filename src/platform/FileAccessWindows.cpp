// Windows: a new file takes its folder's access; only the process checks have work to do.

#include "platform/FileAccess.h"

#include <QProcess>

#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

// The default access is only a placeholder here: GiveAccess ignores it.
FileAccess AccessOf(const QString &) {
    return {};
}

std::optional<FileIdentity> IdentityOf(const QString &) {
    return std::nullopt;
}

FileAccess NewLibraryAccessIn(const QString &) {
    return {};
}

void GiveAccess(const QString &, const FileAccess &) {}

OwnerOnlyNewFiles::OwnerOnlyNewFiles() : saved_(0) {}

OwnerOnlyNewFiles::~OwnerOnlyNewFiles() = default;

bool ProcessIsGone(qint64 pid) {
    // A process id is a DWORD; a larger number would be cut to another process's id.
    if (pid <= 0 || pid > qint64(MAXDWORD))
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    // OpenProcess gives this error for an id that no process has; any other, such as a denied
    // access, does not show that it has ended.
    if (!process)
        return GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    // An ended process can still be opened while someone holds a handle to it, so its exit code
    // decides. If that cannot be read, it counts as running.
    const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return ended;
}

void EndWithThisProcess(QProcess &) {}

int LookUpFailure(const QString &path) {
    // Kept in a variable so that freeing the name cannot come between the failed call and
    // GetLastError().
    const std::wstring name = path.toStdWString();
    if (GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES)
        return 0;
    return int(GetLastError());
}

bool IsMissingCode(int code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME;
}

bool IsAccessDeniedCode(int code) {
    // A sharing violation means another program has the file open in a way that shuts this one
    // out.
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
}

std::optional<GroupRefusal> GroupRefusalOf(const QString &) {
    return std::nullopt;
}

}  // namespace platform
