// Windows: file attributes, file ids, _commit, MoveFileEx and _dup2.

#include "platform/FileKinds.h"

#include <QDir>
#include <QFileInfo>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace platform {

namespace {

std::wstring Wide(const QString &path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

}  // namespace

std::optional<QString> SpecialFileKind(const QString &path) {
    const QFileInfo info(path);
    // A name that does not exist gives nothing, just as a regular file does.
    if (!info.exists() || info.isFile())
        return std::nullopt;
    if (info.isDir())
        return QStringLiteral("文件夹");
    return QStringLiteral("设备");
}

bool OpenRegularFileForReading(QFile &file, const QString &path) {
    if (!QFileInfo(path).isFile())
        return false;
    file.setFileName(path);
    return file.open(QIODevice::ReadOnly);
}

bool SameFile(const QString &a, const QString &b) {
    auto id = [](const QString &path, BY_HANDLE_FILE_INFORMATION &info) {
        // An access of 0 asks for attributes only, so a file that others are using can still be
        // examined. FILE_FLAG_BACKUP_SEMANTICS is what allows a directory to be opened.
        const HANDLE h =
            CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        const bool ok = GetFileInformationByHandle(h, &info) != 0;
        CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    // The file index comes in two halves and is unique only within its volume, so all three
    // numbers must agree. A name that cannot be opened makes the answer false.
    return id(a, ia) && id(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

Qt::CaseSensitivity FileNameCase() {
    return Qt::CaseInsensitive;
}

bool SyncOpenFile(int handle) {
    return _commit(handle) == 0;
}

bool SyncOpenFileData(int handle) {
    // There is no data-only form here, so this does the same work as SyncOpenFile.
    return _commit(handle) == 0;
}

qint64 OpenFileSize(int handle) {
    // The 64-bit form keeps sizes of 2 GB and more right.
    struct _stat64 st {};
    return _fstat64(handle, &st) == 0 ? qint64(st.st_size) : -1;
}

bool ReplaceWithNewFile(const QString &temporary, const QString &target) {
    // Copying is not allowed by the flags, so a target on another volume fails instead of being
    // written piece by piece. MOVEFILE_WRITE_THROUGH makes the call return only once the move is
    // on the disk.
    if (MoveFileExW(Wide(temporary).c_str(), Wide(target).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
        return true;
    // MoveFileExW does not set errno, which the caller reads: a denied access becomes EACCES, any
    // other failure EIO.
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
}

QuietStandardError::QuietStandardError() {
    // Empties the buffer while it still leads to the real standard error.
    std::fflush(stderr);
    saved_ = _dup(_fileno(stderr));
    const int null = _open("NUL", _O_WRONLY);
    // Both descriptors are needed: without the saved one, standard error could not be brought
    // back.
    if (saved_ >= 0 && null >= 0)
        _dup2(null, _fileno(stderr));
    if (null >= 0)
        _close(null);
}

QuietStandardError::~QuietStandardError() {
    // What was written meanwhile goes to NUL, not to the restored standard error.
    std::fflush(stderr);
    if (saved_ >= 0) {
        _dup2(saved_, _fileno(stderr));
        _close(saved_);
    }
}

}  // namespace platform
