#include "transfer/HandedInFile.h"

#include "transfer/FileErrors.h"
#include "transfer/TransferError.h"

#include <QDir>
#include <QFileInfo>

void OpenHandedInFile(QFile &file, const QString &path) {
    file.setFileName(path);
    if (!QFileInfo(path).isFile())
        throw TransferError(QStringLiteral("找不到文件 %1。").arg(QDir::toNativeSeparators(path)));
    if (!file.open(QIODevice::ReadOnly))
        throw TransferError(
            QStringLiteral("文件 %1 打不开（%2）。")
                .arg(QDir::toNativeSeparators(path), FileErrorText(file.error(), file.errorString())));
    if (file.size() > kMaxFileBytes)
        throw TransferError(QStringLiteral("文件 %1 有 %2 MB，超过了 %3 MB 的上限。")
                                .arg(QDir::toNativeSeparators(path))
                                .arg(file.size() >> 20)
                                .arg(kMaxFileBytes >> 20));
}
