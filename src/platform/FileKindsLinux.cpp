// Linux: stat, fsync, rename and dup2.

#include "platform/FileKinds.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {

std::optional<QString> SpecialFileKind(const QString &path) {
    struct stat st {};
    // stat follows links, so a link is judged by its target, and a dangling one counts as missing.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return std::nullopt;
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("文件夹");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("命名管道（FIFO）");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("设备");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("套接字");
    return QStringLiteral("特殊文件");
}

bool OpenRegularFileForReading(QFile &file, const QString &path) {
    // O_NONBLOCK lets a pipe's open return without a writer, O_NOCTTY keeps a terminal from
    // becoming the controlling one, and O_CLOEXEC keeps the descriptor out of started programs.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    file.setFileName(path);
    // The type is asked of the open descriptor, not of the name, which could have passed to
    // another file meanwhile. Once the file is known to be regular, O_NONBLOCK is taken off again.
    // On success the QFile owns the descriptor.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool SameFile(const QString &a, const QString &b) {
    struct stat sa {
    }, sb{};
    // Inode numbers are unique only within one device, so both are compared.
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

Qt::CaseSensitivity FileNameCase() {
    return Qt::CaseSensitive;
}

bool SyncOpenFile(int handle) {
    return ::fsync(handle) == 0;
}

bool SyncOpenFileData(int handle) {
    return ::fdatasync(handle) == 0;
}

qint64 OpenFileSize(int handle) {
    struct stat st {};
    return ::fstat(handle, &st) == 0 ? qint64(st.st_size) : -1;
}

bool ReplaceWithNewFile(const QString &temporary, const QString &target) {
    // rename cannot cross file systems, so the temporary file must lie on the target's. It does
    // not write the contents to the disk: SyncOpenFile comes before it.
    return std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) == 0;
}

QuietStandardError::QuietStandardError() {
    // Text already buffered still goes to the real standard error.
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // If either descriptor is missing, standard error stays as it was.
    if (saved_ >= 0 && null >= 0)
        ::dup2(null, STDERR_FILENO);
    if (null >= 0)
        ::close(null);
}

QuietStandardError::~QuietStandardError() {
    // Complaints still buffered go to /dev/null before the real standard error returns.
    std::fflush(stderr);
    if (saved_ >= 0) {
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
}

}  // namespace platform
