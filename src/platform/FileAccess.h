#pragma once
// Who may read and write the library files library-admin writes, and the client programs it
// starts: Unix modes, groups and the umask on Linux (FileAccessLinux.cpp). On Windows a new file
// takes its folder's access, so these keep nothing and change nothing (FileAccessWindows.cpp).

#include <QString>

#include <optional>

class QProcess;

namespace platform {

// A file's permission bits (read and write only) and its group.
struct FileAccess {
    unsigned mode = 0600;
    std::optional<unsigned> group;
};

// The access of the existing file `path`: its read and write bits and its group.
FileAccess AccessOf(const QString &path);

// The access of a new library file in `directory`: in a directory its group may write (an
// installed library's, its staff's), read-write for the owner and that group; elsewhere the
// owner's alone.
FileAccess NewLibraryAccessIn(const QString &directory);

// Gives `path` the access. Where the group cannot be given, the group loses its rights too; where
// the file system keeps no modes (a USB stick's FAT), the file stays as the system made it.
void GiveAccess(const QString &path, const FileAccess &access);

// While it lives, every file this process creates, its client programs' included, is its owner's
// alone, whatever the user's umask; the file gets its real access only once it is complete.
class OwnerOnlyNewFiles {
  public:
    OwnerOnlyNewFiles();
    ~OwnerOnlyNewFiles();
    OwnerOnlyNewFiles(const OwnerOnlyNewFiles &) = delete;
    OwnerOnlyNewFiles &operator=(const OwnerOnlyNewFiles &) = delete;

  private:
    unsigned saved_;
};

// What tells one file from another that later takes its name (a restore, a move), and whether it
// was changed since: its device and inode; its mode and owners; its size and times (nanoseconds).
// Empty where it cannot be told (Windows holds an open file's name).
struct FileIdentity {
    unsigned long long device = 0, inode = 0;
    unsigned mode = 0, owner = 0, group = 0;
    long long size = 0, modified = 0, changed = 0;
    bool sameFile(const FileIdentity &other) const { return device == other.device && inode == other.inode; }
    bool operator==(const FileIdentity &) const = default;
};
std::optional<FileIdentity> IdentityOf(const QString &path);

// Whether no process with this id runs any more (a process of another user still runs).
bool ProcessIsGone(qint64 pid);

// The process about to be started is killed when this one ends, however it ends.
void EndWithThisProcess(QProcess &process);

// How the system answers a look-up of `path`: 0 when it is there, otherwise its own error code
// (errno on Linux, GetLastError() on Windows).
int LookUpFailure(const QString &path);
// Whether a system error code says that nothing is there, or that this user may not reach it.
bool IsMissingCode(int code);
bool IsAccessDeniedCode(int code);

// Why this user may not open the library file `path`, when it is because the file (or its
// directory) belongs to a group the user's login lacks.
struct GroupRefusal {
    QString user;
    QString group;
    bool joinedSinceLogin = false;  // the group lists the user; the login began before that
    bool directoryShut = false;     // the directory itself may not be entered
};
std::optional<GroupRefusal> GroupRefusalOf(const QString &path);

}  // namespace platform
