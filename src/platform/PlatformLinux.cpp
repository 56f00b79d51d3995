// Linux: termios, statfs, link() and fsync().

#include "platform/Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <iostream>

namespace platform {

void KeepOutOfCoreDumps() {
    (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void PrepareConsole() {}

// Qt picks its platform plugin from this variable when the application object is created, so
// setting it later has no effect. A value already set is replaced.
void PrepareOffscreenPainting() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
}

bool StandardInputIsConsole() {
    return isatty(STDIN_FILENO) != 0;
}

bool ReadHiddenLine(const char *prompt, std::string &line) {
    std::cerr << prompt << std::flush;
    termios saved{};
    // Fails when input is a pipe or file; the line is then read without touching terminal
    // settings.
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= tcflag_t(~ECHO);
        // TCSAFLUSH also drops input typed but not yet read, so keys pressed before the echo went
        // off are not part of the line.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // A last line without a line end still counts; false comes only when nothing was left to read.
    const bool ok = bool(std::getline(std::cin, line));
    if (terminal)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The operator's Enter was not echoed, so the cursor is moved on here.
    std::cerr << "\n";
    return ok;
}

QByteArray Utf8FileName(const QString &path) {
    return QFile::encodeName(path);
}

QByteArray NarrowFileName(const QString &path) {
    return QFile::encodeName(path);
}

QString NewFileStem(const QString &fileName, qint64 pid) {
    return QStringLiteral(".%1.%2").arg(fileName).arg(pid);
}

QString NetworkFileSystem(const QString &path) {
    // The nearest part of the path that exists tells the file system a new file would land on.
    QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    // For /mnt/share/new/a.db with only /mnt/share present, the walk stops at /mnt/share. The root
    // ends it in any case.
    while (!info.exists() && !info.isRoot())
        info = QFileInfo(info.absolutePath());
    struct statfs fs {};
    // A failed query gives the same empty answer as a local disk.
    if (statfs(QFile::encodeName(info.absoluteFilePath()).constData(), &fs) != 0)
        return {};
    // The kernel's magic numbers of the network file systems (linux/magic.h and the file systems).
    switch (static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFUL) {
        // The mask above keeps the low 32 bits, so a value with its top bit set, like this one,
        // still matches where f_type is a signed type and gets sign-extended.
        case 0xFF534D42UL:  // cifs
        case 0xFE534D42UL:  // smb3
        case 0x517BUL:      // smbfs
            return QStringLiteral("CIFS/SMB");
        case 0x6969UL:
            return QStringLiteral("NFS");
        case 0x5346414FUL:
            return QStringLiteral("AFS");
        case 0x01021997UL:
            return QStringLiteral("9P");
        case 0x00C36400UL:
            return QStringLiteral("Ceph");
        default:
            return {};
    }
}

// Both names must lie on one file system, or link() fails. Afterwards they name the same file, and
// removing `temporary` is left to the caller.
bool PublishNewFile(const QString &temporary, const QString &target) {
    // link() refuses an existing target, where rename() would replace it.
    return ::link(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) == 0;
}

bool SwapInFile(const QString &replacement, const QString &target, const QString &keptAs) {
    if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink())
        return PublishNewFile(replacement, target);
    // The old file gets its second name first; the rename then replaces the first name at once.
    if (::link(QFile::encodeName(target).constData(), QFile::encodeName(keptAs).constData()) != 0)
        return false;
    return ::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(target).constData()) == 0;
}

// The directory's flock: it survives the library file's renames, and unlike a POSIX lock on the
// file its release never drops the locks SQLite holds on the file in this process.
LibraryHold::LibraryHold(const QString &libraryDirectory, Kind kind) {
    const int fd =
        ::open(QFile::encodeName(libraryDirectory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    handle_ = fd;
    held_ = ::flock(fd, (kind == Kind::Alone ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
}

LibraryHold::~LibraryHold() {
    if (handle_ >= 0)
        ::close(int(handle_));
}

qint64 ThreadProcessorTime() {
    timespec now{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
        return 0;
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool SyncToDisk(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

bool ReadableByOthers(const QString &path) {
    struct stat status {};
    if (stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    // Group rights count as well: 0640 gives true, 0600 false.
    return (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

QString ResolveBuildDirectory(const QString &directory) {
    return directory;
}

QString QtTranslationsDirectory() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

QString FullHelpPointer(const QString &program) {
    return QStringLiteral("详细说明见手册页：man %1").arg(program);
}

void YieldProcessorToOthers() {
    const sched_param none{};
    // Per thread on Linux, despite the name; failing leaves the thread as it was.
    sched_setscheduler(0, SCHED_IDLE, &none);
}

}  // namespace platform
