// Linux: stat, chmod, chown, the umask, kill(pid, 0) and the parent-death signal.

#include "platform/FileAccess.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

namespace platform {

namespace {

// Masks out the execute, set-id and sticky bits: a file of mode 0755 gives 0644.
constexpr unsigned kReadWrite = 0666;

// Asks for the groups this process runs with, fixed at login, not those the account files list
// now. The effective group is compared first because getgroups need not include it. If the list
// cannot be read, the answer is false.
bool InGroup(gid_t group) {
    if (getegid() == group)
        return true;
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(std::size_t(count > 0 ? count : 0));
    if (count > 0 && getgroups(count, groups.data()) == count) {
        for (gid_t g : groups) {
            if (g == group)
                return true;
        }
    }
    return false;
}

}  // namespace

FileAccess AccessOf(const QString &path) {
    struct stat st {};
    // A file that cannot be examined gives the default access: 0600 and no group.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {unsigned(st.st_mode) & kReadWrite, unsigned(st.st_gid)};
}

std::optional<FileIdentity> IdentityOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    const auto nanoseconds = [](const timespec &t) {
        return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
    };
    // Device and inode are enough for sameFile; the rest lets == notice a change made in place.
    // The change time moves even when a program sets the modification time back.
    return FileIdentity{static_cast<unsigned long long>(st.st_dev),
                        static_cast<unsigned long long>(st.st_ino),
                        unsigned(st.st_mode),
                        unsigned(st.st_uid),
                        unsigned(st.st_gid),
                        static_cast<long long>(st.st_size),
                        nanoseconds(st.st_mtim),
                        nanoseconds(st.st_ctim)};
}

FileAccess NewLibraryAccessIn(const QString &directory) {
    struct stat st {};
    // A directory of mode 0775 gives 0660 and the directory's group; one of mode 0755, or one that
    // cannot be examined, gives 0600.
    if (::stat(QFile::encodeName(directory).constData(), &st) == 0 && (st.st_mode & S_IWGRP))
        return {0660, unsigned(st.st_gid)};
    return {0600, std::nullopt};
}

void GiveAccess(const QString &path, const FileAccess &access) {
    const QByteArray name = QFile::encodeName(path);
    unsigned mode = access.mode & kReadWrite;
    // The group is set before the mode, so the file is never opened to the group it had before. An
    // owner of -1 leaves the owner as it is. If the group is refused, 0660 becomes 0600.
    if (access.group && ::chown(name.constData(), uid_t(-1), gid_t(*access.group)) != 0)
        mode &= ~0077U;
    // A failure leaves the file as private as it was made.
    (void)::chmod(name.constData(), mode_t(mode));
}

// umask returns the mask it replaces, which the destructor puts back. The mask belongs to the
// whole process, so other threads' files are affected too, and nested objects must end in reverse
// order.
OwnerOnlyNewFiles::OwnerOnlyNewFiles() : saved_(::umask(077)) {}

OwnerOnlyNewFiles::~OwnerOnlyNewFiles() {
    ::umask(mode_t(saved_));
}

bool ProcessIsGone(qint64 pid) {
    // kill takes 0 and negative ids for process groups, and an id too large for pid_t would be cut
    // to another one: 4294967297 would become 1.
    if (pid <= 0 || pid != qint64(pid_t(pid)))
        return false;
    // Signal 0 only checks. EPERM means the process runs under another user, so ESRCH alone counts
    // as gone.
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

void EndWithThisProcess(QProcess &process) {
    const pid_t parent = getpid();
    // The modifier runs in the child between fork and exec, so it must be set before the process
    // starts. The parent's id is taken beforehand, for the child to compare with.
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent ended before the signal was asked for.
        if (getppid() != parent)
            _exit(127);
    });
}

int LookUpFailure(const QString &path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? 0 : errno;
}

bool IsMissingCode(int code) {
    // ENOTDIR: a part of the path that should be a directory is a file, so nothing lies below it.
    return code == ENOENT || code == ENOTDIR;
}

bool IsAccessDeniedCode(int code) {
    return code == EACCES || code == EPERM;
}

std::optional<GroupRefusal> GroupRefusalOf(const QString &path) {
    if (geteuid() == 0)
        return std::nullopt;
    const QByteArray file = QFile::encodeName(path);
    const QByteArray directory = QFile::encodeName(QFileInfo(path).absolutePath());
    struct stat st {};
    // The directory shuts out first; a file that can be seen may still refuse.
    const bool directoryShut = ::access(directory.constData(), X_OK) != 0;
    if (directoryShut) {
        // Without the group's right to enter, membership would not help, so the group is not the
        // reason.
        if (::stat(directory.constData(), &st) != 0 || !(st.st_mode & S_IXGRP))
            return std::nullopt;
    } else if (::stat(file.constData(), &st) != 0 || ::access(file.constData(), R_OK | W_OK) == 0 ||
               (st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
        return std::nullopt;
    }
    // This login already has the group, so something else refused it.
    if (InGroup(st.st_gid))
        return std::nullopt;
    // Both look-ups return static storage that a later look-up may overwrite, so the names are
    // copied into the result.
    const group *g = getgrgid(st.st_gid);
    const passwd *user = getpwuid(geteuid());
    if (!g || !user)
        return std::nullopt;
    GroupRefusal refusal;
    refusal.user = QString::fromLocal8Bit(user->pw_name);
    refusal.group = QString::fromLocal8Bit(g->gr_name);
    // A group's member list need not name users who have it as their primary group, so that is
    // compared separately.
    refusal.joinedSinceLogin = user->pw_gid == st.st_gid;
    refusal.directoryShut = directoryShut;
    for (char **member = g->gr_mem; member && *member; ++member) {
        if (qstrcmp(*member, user->pw_name) == 0)
            refusal.joinedSinceLogin = true;
    }
    return refusal;
}

}  // namespace platform
