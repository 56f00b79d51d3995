// Windows: the console API, drive types and MoveFileEx.

#include "platform/Platform.h"

#include <QDir>
#include <QFileInfo>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace platform {

namespace {

UINT gSavedOutputCodePage = 0;

void RestoreOutputCodePage() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (gSavedOutputCodePage != 0)
        SetConsoleOutputCP(gSavedOutputCodePage);
}

std::wstring Wide(const QString &text) {
    return text.toStdWString();
}

}  // namespace

void PrepareConsole() {
    // The commands write UTF-8, as on Linux; a console shows it once its code page is UTF-8. Pipes
    // and files get the same bytes either way.
    const UINT current = GetConsoleOutputCP();
    if (current == 0 || current == CP_UTF8)
        return;
    if (SetConsoleOutputCP(CP_UTF8)) {
        gSavedOutputCodePage = current;
        std::atexit(RestoreOutputCodePage);
    }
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
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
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

void SyncToDisk(const QString &path) {
    // A directory's entries reach the disk with MOVEFILE_WRITE_THROUGH; only files are flushed.
    if (QFileInfo(path).isDir())
        return;
    const HANDLE file = CreateFileW(Wide(QDir::toNativeSeparators(path)).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    FlushFileBuffers(file);
    CloseHandle(file);
}

}  // namespace platform
