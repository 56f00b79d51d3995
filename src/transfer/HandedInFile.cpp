/*
 * Checks the path first, then opens the file and measures it, throwing a TransferError at the
 * first failure, so a normal return leaves `file` open and within the limit.
 */
#include "transfer/HandedInFile.h"

#include "platform/FileKinds.h"
#include "transfer/FileErrors.h"
#include "transfer/TransferError.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

void OpenHandedInFile(QFile &file, const QString &path) {
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    // exists() follows links, so a link whose target is gone also lands here.
    if (!info.exists())
        throw TransferError(info.isSymLink()
                                ? QStringLiteral("文件 %1 是一个链接，指向的文件不存在。").arg(shown)
                                : QStringLiteral("找不到文件 %1。").arg(shown));
    if (const std::optional<QString> kind = platform::SpecialFileKind(path))
        throw TransferError(QStringLiteral("%1 是一个%2，不是可以读入的文件。").arg(shown, *kind));
    if (!platform::OpenRegularFileForReading(file, path)) {
        // Saved before the message is built, since those calls may change errno.
        const int error = errno;
        // errno is the fallback for when QFile recorded no error itself.
        throw TransferError(QStringLiteral("文件 %1 打不开（%2）。")
                                .arg(shown, file.error() != QFileDevice::NoError
                                                ? FileErrorText(file.error(), file.errorString())
                                                : ErrnoText(error)));
    }
    // Asks the opened file, not the path; exactly 536870912 bytes (512 MB) still passes.
    if (file.size() > kMaxFileBytes)
        throw TransferError(QStringLiteral("文件 %1 有 %2 MB，超过了 %3 MB 的上限。")
                                .arg(QDir::toNativeSeparators(path))
                                .arg(file.size() >> 20)
                                .arg(kMaxFileBytes >> 20));
}
