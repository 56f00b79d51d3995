// Windows: a new file takes its folder's access; only the process checks have work to do.

#include "platform/FileAccess.h"

#include <QProcess>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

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
    if (pid <= 0 || pid > qint64(MAXDWORD))
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return ended;
}

void EndWithThisProcess(QProcess &) {}

std::optional<GroupRefusal> GroupRefusalOf(const QString &) {
    return std::nullopt;
}

}  // namespace platform
