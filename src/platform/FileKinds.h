#pragma once
// What a name on the disk is and whether two names are one file, and the last steps of writing a
// file out: its bytes to the disk, and its name given over whatever had it. Unix's stat, fsync and
// rename (FileKindsLinux.cpp); Windows' attributes, FlushFileBuffers and MoveFileEx
// (FileKindsWindows.cpp).

#include <QFile>
#include <QString>

#include <optional>

namespace platform {

// What an existing name that is not a regular file is (following links), in words for the
// operator: "文件夹", "命名管道（FIFO）", "设备", "套接字"; nothing for a regular file or a name
// that does not exist.
std::optional<QString> SpecialFileKind(const QString &path);

// Opens `path` for reading when it is a regular file, never waiting (a pipe's open waits for a
// writer); false when it cannot be opened or is no regular file by the time it is.
bool OpenRegularFileForReading(QFile &file, const QString &path);

// Whether both names exist and are one file (a hard link or a symbolic one included).
bool SameFile(const QString &a, const QString &b);

// Whether the file system tells names apart by letter case.
Qt::CaseSensitivity FileNameCase();

// Writes what the system still holds of the open file `handle` (a C file descriptor) to the
// disk; false, with errno set, when it could not.
bool SyncOpenFile(int handle);

// The same for a file only appended to: its data and its size, not its times (fdatasync), so
// cheap enough for every line of a log.
bool SyncOpenFileData(int handle);

// The size of the open file `handle` on the disk; -1 when it cannot be told.
qint64 OpenFileSize(int handle);

// Gives the finished file `temporary` the name `target` in one step, over a regular file that
// had it; false, with errno set, when it could not.
bool ReplaceWithNewFile(const QString &temporary, const QString &target);

// While it lives, the C libraries' complaints on standard error (libxlsxwriter's "[ERROR]…"
// lines) go nowhere: the program tells the failure in its own words.
class QuietStandardError {
  public:
    QuietStandardError();
    ~QuietStandardError();
    QuietStandardError(const QuietStandardError &) = delete;
    QuietStandardError &operator=(const QuietStandardError &) = delete;

  private:
    int saved_ = -1;
};

}  // namespace platform
