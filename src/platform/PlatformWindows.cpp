// Windows: the console API, drive types, MoveFileEx, file rights and known folders.

#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>
#include <tuple>

namespace platform {

namespace {

// What the commands write in UTF-8, handed to a console as UTF-16 (WriteConsoleW): readable
// whatever the console's code page. Whole lines at a time, and never half a character.
class ConsoleBuffer : public std::streambuf {
  public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {}

    int sync() override {
        std::size_t complete = pending_.size();
        for (std::size_t back = 1; back <= 3 && back <= pending_.size(); ++back) {
            const auto c = static_cast<unsigned char>(pending_[pending_.size() - back]);
            if ((c & 0xC0) == 0x80)
                continue;
            const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (length > back)
                complete = pending_.size() - back;
            break;
        }
        const std::wstring text = QString::fromUtf8(pending_.data(), qsizetype(complete)).toStdWString();
        DWORD written = 0;
        WriteConsoleW(console_, text.data(), DWORD(text.size()), &written, nullptr);
        pending_.erase(0, complete);
        return 0;
    }

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        pending_.push_back(traits_type::to_char_type(c));
        if (c == '\n')
            sync();
        return c;
    }
    std::streamsize xsputn(const char *text, std::streamsize count) override {
        pending_.append(text, std::size_t(count));
        if (pending_.find('\n') != std::string::npos)
            sync();
        return count;
    }

  private:
    HANDLE console_;
    std::string pending_;
};

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

void FlushConsoleStreams() {
    std::cout.flush();
    std::cerr.flush();
}

std::wstring Wide(const QString &text) {
    return text.toStdWString();
}

}  // namespace

// Windows writes no core file of its own; a crash report is the user's choice in its settings.
void KeepOutOfCoreDumps() {}

void PrepareConsole() {
    // Pipes and files get the bytes as written, as on Linux: UTF-8, and no CR put before each LF
    // (an exported CSV has its own CR LF). The console buffers live as long as the program; the
    // streams are flushed into them when it ends.
    bool console = false;
    for (const auto &[handle, stream, file] : {std::tuple{STD_OUTPUT_HANDLE, &std::cout, stdout},
                                               std::tuple{STD_ERROR_HANDLE, &std::cerr, stderr}}) {
        if (IsConsole(GetStdHandle(handle))) {
            stream->rdbuf(new ConsoleBuffer(GetStdHandle(handle)));
            console = true;
        } else {
            _setmode(_fileno(file), _O_BINARY);
        }
    }
    if (console)
        std::atexit(FlushConsoleStreams);
}

void PrepareOffscreenPainting() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's offscreen platform on Windows reads fonts from a directory of its own; the system's
    // are where Chinese Windows keeps Microsoft YaHei and SimSun.
    if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR")) {
        wchar_t windows[MAX_PATH];
        const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
        if (length > 0 && length < MAX_PATH)
            qputenv(
                "QT_QPA_FONTDIR",
                (QString::fromWCharArray(windows, int(length)) + QStringLiteral("\\Fonts")).toLocal8Bit());
    }
}

bool StandardInputIsConsole() {
    // _isatty() also says yes for NUL; only a console has a console mode.
    return IsConsole(GetStdHandle(STD_INPUT_HANDLE));
}

bool ReadHiddenLine(const char *prompt, std::string &line) {
    std::cerr << prompt << std::flush;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    if (!GetConsoleMode(input, &saved)) {
        const bool ok = bool(std::getline(std::cin, line));
        if (ok && !line.empty() && line.back() == '\r')
            line.pop_back();
        return ok;
    }
    SetConsoleMode(input, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~DWORD(ENABLE_ECHO_INPUT));
    // Read as UTF-16, so any character typed arrives whatever the console's code page.
    std::wstring typed;
    bool ended = false;
    for (;;) {
        wchar_t buffer[256];
        DWORD count = 0;
        if (!ReadConsoleW(input, buffer, DWORD(std::size(buffer)), &count, nullptr) || count == 0) {
            ended = true;
            break;
        }
        typed.append(buffer, count);
        if (typed.find(L'\n') != std::wstring::npos)
            break;
    }
    SetConsoleMode(input, saved);
    std::cerr << "\n";
    const std::size_t end = typed.find_first_of(L"\r\n");
    if (end != std::wstring::npos)
        typed.resize(end);
    else if (ended && typed.empty())
        return false;
    line = QString::fromStdWString(typed).toStdString();
    SecureZeroMemory(typed.data(), typed.size() * sizeof(wchar_t));
    return true;
}

QByteArray Utf8FileName(const QString &path) {
    return QDir::toNativeSeparators(path).toUtf8();
}

namespace {

// The ANSI code page's bytes of `text`; empty where a character has none there.
QByteArray AnsiBytes(const QString &text) {
    if (GetACP() == CP_UTF8)
        return text.toUtf8();
    const std::wstring wide = text.toStdWString();
    const int count = static_cast<int>(wide.size());
    BOOL lost = FALSE;
    const int size =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), count, nullptr, 0, nullptr, &lost);
    if (size <= 0 || lost)
        return {};
    QByteArray bytes(size, Qt::Uninitialized);
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), count, bytes.data(), size, nullptr,
                            &lost) != size ||
        lost)
        return {};
    return bytes;
}

}  // namespace

QByteArray NarrowFileName(const QString &path) {
    const QFileInfo info(path);
    const QByteArray whole = AnsiBytes(QDir::toNativeSeparators(info.absoluteFilePath()));
    if (!whole.isEmpty())
        return whole;
    // A folder named in characters the code page lacks: its short name, where the volume keeps one.
    const std::wstring folder = QDir::toNativeSeparators(info.absolutePath()).toStdWString();
    const DWORD size = GetShortPathNameW(folder.c_str(), nullptr, 0);
    if (size == 0)
        return {};
    std::wstring shortFolder(size, L'\0');
    const DWORD length = GetShortPathNameW(folder.c_str(), shortFolder.data(), size);
    if (length == 0 || length >= size)
        return {};
    shortFolder.resize(length);
    return AnsiBytes(
        QDir::toNativeSeparators(QDir(QString::fromStdWString(shortFolder)).filePath(info.fileName())));
}

QString NewFileStem(const QString &, qint64 pid) {
    return QStringLiteral(".library-output.%1").arg(pid);
}

QString NetworkFileSystem(const QString &path) {
    const QString full = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (full.startsWith(QStringLiteral("\\\\?\\UNC\\"), Qt::CaseInsensitive))
        return QStringLiteral("网络共享 \\\\%1").arg(full.mid(8).section(u'\\', 0, 1));
    if (full.startsWith(QStringLiteral("\\\\")) && !full.startsWith(QStringLiteral("\\\\?\\")) &&
        !full.startsWith(QStringLiteral("\\\\.\\")))
        return QStringLiteral("网络共享 \\\\%1").arg(full.mid(2).section(u'\\', 0, 1));
    QString drive = full;
    if (drive.startsWith(QStringLiteral("\\\\?\\")))
        drive = drive.mid(4);
    if (drive.size() < 2 || drive[1] != u':')
        return {};
    const QString root = drive.left(2) + u'\\';
    if (GetDriveTypeW(Wide(root).c_str()) == DRIVE_REMOTE)
        return QStringLiteral("网络驱动器 %1").arg(drive.left(2).toUpper());
    return {};
}

bool PublishNewFile(const QString &temporary, const QString &target) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
    return MoveFileExW(Wide(QDir::toNativeSeparators(temporary)).c_str(),
                       Wide(QDir::toNativeSeparators(target)).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool SwapInFile(const QString &replacement, const QString &target, const QString &keptAs) {
    if (!QFileInfo::exists(target))
        return PublishNewFile(replacement, target);
    return ReplaceFileW(Wide(QDir::toNativeSeparators(target)).c_str(),
                        Wide(QDir::toNativeSeparators(replacement)).c_str(),
                        Wide(QDir::toNativeSeparators(keptAs)).c_str(), REPLACEFILE_IGNORE_MERGE_ERRORS,
                        nullptr, nullptr) != 0;
}

namespace {
// A byte far beyond any library's end and SQLite's own lock bytes: locking it takes nothing from
// the engine.
constexpr DWORD kHoldOffsetHigh = 0x7FFFFFFF;
}  // namespace

LibraryHold::LibraryHold(const QString &libraryDirectory, Kind kind) {
    const HANDLE file = CreateFileW(
        Wide(QDir::toNativeSeparators(QDir(libraryDirectory).filePath(QStringLiteral("libary.mdb")))).c_str(),
        GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // Without a library there is nothing a desk could have open.
        held_ = kind == Kind::Alone;
        return;
    }
    handle_ = reinterpret_cast<qintptr>(file);
    OVERLAPPED at{};
    at.OffsetHigh = kHoldOffsetHigh;
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (kind == Kind::Alone ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    held_ = LockFileEx(file, flags, 0, 1, 0, &at) != 0;
}

LibraryHold::~LibraryHold() {
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

qint64 ThreadProcessorTime() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0;
    const auto ticks = [](const FILETIME &t) {
        return (qint64(t.dwHighDateTime) << 32) | qint64(t.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) * 100;  // in 100 ns ticks
}

bool SyncToDisk(const QString &path) {
    // A directory's entries reach the disk with MOVEFILE_WRITE_THROUGH; only files are flushed.
    if (QFileInfo(path).isDir())
        return true;
    const HANDLE file = CreateFileW(Wide(QDir::toNativeSeparators(path)).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool flushed = FlushFileBuffers(file) != 0;
    CloseHandle(file);
    return flushed;
}

namespace {

// The user this program runs as. An elevated administrator's new files belong to the
// Administrators group, with the user's own right beside it.
bool IsThisUser(PSID who) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    alignas(TOKEN_USER) unsigned char buffer[256];
    DWORD size = 0;
    const bool same = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
                      EqualSid(who, reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid);
    CloseHandle(token);
    return same;
}

}  // namespace

bool ReadableByOthers(const QString &path) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring name = Wide(QDir::toNativeSeparators(path));
    if (GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return true;
    // No list of rights at all lets everyone in.
    bool others = dacl == nullptr;
    const DWORD reading = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
    for (DWORD i = 0; !others && dacl && i < dacl->AceCount; ++i) {
        void *entry = nullptr;
        if (!GetAce(dacl, i, &entry))
            continue;
        const auto *header = static_cast<ACE_HEADER *>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
            continue;
        auto *allowed = static_cast<ACCESS_ALLOWED_ACE *>(entry);
        if ((allowed->Mask & reading) == 0)
            continue;
        const PSID who = &allowed->SidStart;
        others =
            !(EqualSid(who, owner) || IsThisUser(who) || IsWellKnownSid(who, WinLocalSystemSid) ||
              IsWellKnownSid(who, WinBuiltinAdministratorsSid) || IsWellKnownSid(who, WinCreatorOwnerSid));
    }
    LocalFree(descriptor);
    return others;
}

QString ResolveBuildDirectory(const QString &directory) {
    static const struct {
        QStringView name;
        const KNOWNFOLDERID &folder;
    } known[] = {{u"%ProgramData%", FOLDERID_ProgramData}, {u"%ProgramFiles%", FOLDERID_ProgramFiles}};
    for (const auto &[name, folder] : known) {
        if (!directory.startsWith(name, Qt::CaseInsensitive))
            continue;
        PWSTR place = nullptr;
        QString resolved;
        if (SHGetKnownFolderPath(folder, 0, nullptr, &place) == S_OK)
            resolved =
                QDir::fromNativeSeparators(QString::fromWCharArray(place)) + directory.mid(name.size());
        CoTaskMemFree(place);
        return resolved;
    }
    return directory;
}

QString QtTranslationsDirectory() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
}

QString FullHelpPointer(const QString &) {
    return QStringLiteral("详细说明见程序所在文件夹里的 README.txt");
}

void YieldProcessorToOthers() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
}

}  // namespace platform
