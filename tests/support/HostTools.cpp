#include "HostTools.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#ifdef Q_OS_WIN
namespace {

// Wine's own export: the Unix name of a Windows one, allocated on the process heap.
using UnixFileName = char *(__cdecl *)(const wchar_t *);

UnixFileName WineUnixFileName() {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    return kernel ? reinterpret_cast<UnixFileName>(
                        reinterpret_cast<void *>(GetProcAddress(kernel, "wine_get_unix_file_name")))
                  : nullptr;
}

}  // namespace
#endif

QString HostProgram(const QString &name) {
#ifdef Q_OS_WIN
    if (!WineUnixFileName())
        return {};
    const QString program = QStringLiteral("Z:/usr/bin/") + QFileInfo(name).fileName();
    return QFileInfo(program).isFile() ? program : QString();
#else
    return name;
#endif
}

QString HostFileName(const QString &path) {
#ifdef Q_OS_WIN
    const UnixFileName unixName = WineUnixFileName();
    if (!unixName)
        return path;
    const std::wstring wide = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
    char *name = unixName(wide.c_str());
    if (!name)
        return path;
    const QString result = QString::fromUtf8(name);
    HeapFree(GetProcessHeap(), 0, name);
    return result;
#else
    return path;
#endif
}
