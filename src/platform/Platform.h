#pragma once
// The few things Linux and Windows do differently: the console, where a file lies and how a
// finished file gets its name. One implementation per system (PlatformLinux.cpp,
// PlatformWindows.cpp); nothing else in the program asks which system it runs on.

#include <QByteArray>
#include <QString>

#include <string>

namespace platform {

// Keeps the process out of core dumps (and other users' debuggers), which would hold the passwords
// typed into it. Called first, before any password is read.
void KeepOutOfCoreDumps();

// Lets the console show the Chinese text a command prints.
void PrepareConsole();

// Lets a program without windows paint text (into a PDF, say): Qt's offscreen platform, with the
// system's own fonts. Called before the application object exists.
void PrepareOffscreenPainting();

// Whether standard input is an interactive terminal or console (and not a pipe, file or NUL).
bool StandardInputIsConsole();

// Writes prompt to standard error and reads one line from the terminal without echo. The line
// comes without its line end, in UTF-8. False when the input has ended.
bool ReadHiddenLine(const char *prompt, std::string &line);

// The name of a file for the C libraries that take UTF-8 names on every system (SQLite,
// libxlsxwriter); on Windows they hand it on to the wide-character API.
QByteArray Utf8FileName(const QString &path);
// The name of a file for a C library that opens it with the C runtime's narrow fopen (libxlsxwriter
// as MinGW builds it): UTF-8 on Linux; on Windows the ANSI code page's bytes, the folders in their
// short (8.3) form where that code page lacks a character. Empty when there is no such name.
QByteArray NarrowFileName(const QString &path);
// The start of the temporary name a new file is written under beside its target: with the target's
// own name on Linux; ASCII on Windows, so that NarrowFileName always finds the file.
QString NewFileStem(const QString &fileName, qint64 pid);

// The kind of network file system `path` (a file or directory, which need not exist yet) lies on,
// in words for the operator ("网络驱动器 N:", "NFS"); empty on a disk of the computer's own.
QString NetworkFileSystem(const QString &path);

// Gives the finished file `temporary` the name `target`, in one step, and never over a file that
// already has that name. `temporary` may still exist afterwards under its own name.
bool PublishNewFile(const QString &temporary, const QString &target);

// Puts the finished file `replacement` in the place of `target` in one step; the file that was
// there keeps its contents under the name `keptAs`, which must not exist yet. Without a `target`
// it is PublishNewFile.
bool SwapInFile(const QString &replacement, const QString &target, const QString &keptAs);

// A hold on the library kept in a directory, tried once and never waited for. Every open desk
// program holds its library shared; a restore needs it alone, so it never swaps a library that a
// desk has open. Released when the object goes.
class LibraryHold {
  public:
    enum class Kind { Shared, Alone };
    LibraryHold(const QString &libraryDirectory, Kind kind);
    ~LibraryHold();
    LibraryHold(const LibraryHold &) = delete;
    LibraryHold &operator=(const LibraryHold &) = delete;
    bool held() const { return held_; }

  private:
    qintptr handle_ = -1;
    bool held_ = false;
};

// Writes what the system still holds of a file, or of a directory's entries, to the disk; false
// when the system could not.
bool SyncToDisk(const QString &path);

// Processor time the calling thread has used, in nanoseconds: what a piece of work cost,
// whatever else the machine runs meanwhile.
qint64 ThreadProcessorTime();

// Whether anyone but the file's owner (and the system's administrators) may read it.
bool ReadableByOthers(const QString &path);

// A directory the build chose may begin with %ProgramData% or %ProgramFiles%, folders whose place
// only the running Windows knows; they are replaced by that place. Other directories, and every
// directory on Linux, come back as they are.
QString ResolveBuildDirectory(const QString &directory);

// The directory holding Qt's own translations (qtbase_zh_CN.qm): Qt's on Linux, the
// `translations` folder beside the program on Windows.
QString QtTranslationsDirectory();

// Where a command-line program's full help is, as its --help ends: the manual page on Linux, the
// README.txt beside the programs on Windows.
QString FullHelpPointer(const QString &program);

// Installs Qt's own Chinese texts (the edit fields' context menu, the standard dialogs' buttons,
// the file errors) in the running application. False when they are not there.
bool LoadQtTranslations();

// Gives the calling thread the processor only when no program of normal priority wants it, so that
// a service's busy threads never slow a desk down. On Linux the threads it starts afterwards are
// the same (they inherit it); on Windows only the calling thread.
void YieldProcessorToOthers();

}  // namespace platform
