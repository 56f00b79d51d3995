#include "transfer/OutputFile.h"

#include "platform/FileKinds.h"
#include "platform/Platform.h"
#include "transfer/FileErrors.h"
#include "transfer/TransferError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace {

// The absolute name the links of `path` come to; the name itself where a link loops.
QString FollowedName(const QString &path) {
    QString name = QFileInfo(path).absoluteFilePath();
    for (int hop = 0; hop < 40; ++hop) {
        const QFileInfo info(name);
        if (!info.isSymLink())
            break;
        name = info.symLinkTarget();
    }
    // The folder as the system resolves it: a name through a linked folder is the same file.
    const QFileInfo info(QDir::cleanPath(name));
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName());
}

bool NamesOneFile(const QString &a, const QString &b) {
    return platform::SameFile(a, b) ||
           QString::compare(FollowedName(a), FollowedName(b), platform::FileNameCase()) == 0;
}

}  // namespace

void CheckOutputName(const QString &target, const QStringList &keepOut) {
    const QString shown = QDir::toNativeSeparators(target);
    for (const QString &own : keepOut) {
        if (NamesOneFile(target, own))
            throw TransferError(QStringLiteral("不能写到 %1：这个名字指向图书馆自己的文件 %2。")
                                    .arg(shown, QDir::toNativeSeparators(own)));
    }
    if (const std::optional<QString> kind = platform::SpecialFileKind(target))
        throw TransferError(QStringLiteral("不能写到 %1：这是一个%2，不是普通文件。").arg(shown, *kind));
}

OutputFile::OutputFile(const QString &target, const QStringList &keepOut)
    : target_(target), keepOut_(keepOut) {
    CheckOutputName(target_, keepOut_);
    const QFileInfo info(target_);
    const QDir dir = info.absoluteDir();
    const QString stem = platform::NewFileStem(info.fileName(), QCoreApplication::applicationPid());
    for (int attempt = 0;; ++attempt) {
        file_.setFileName(dir.filePath(attempt == 0 ? stem + QStringLiteral(".new")
                                                    : QStringLiteral("%1.%2.new").arg(stem).arg(attempt)));
        // A new name only: never a file or a link someone put there.
        if (file_.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        const QFileInfo taken(file_.fileName());
        if (!(taken.exists() || taken.isSymLink()) || attempt >= 100)
            throw TransferError(QStringLiteral("无法写入文件 %1（%2）。")
                                    .arg(QDir::toNativeSeparators(target_),
                                         FileErrorText(file_.error(), file_.errorString())));
    }
}

OutputFile::~OutputFile() {
    if (!placed_) {
        file_.close();
        QFile::remove(file_.fileName());
    }
}

QString OutputFile::handOver() {
    file_.close();
    return file_.fileName();
}

void OutputFile::fail(const QString &cause) const {
    throw TransferError(
        QStringLiteral("无法写入文件 %1（%2）。").arg(QDir::toNativeSeparators(target_), cause));
}

void OutputFile::failWriting() const {
    fail(FileErrorText(file_.error(), file_.errorString()));
}

void OutputFile::write(const QByteArray &bytes) {
    if (file_.write(bytes) != bytes.size())
        failWriting();
}

void OutputFile::putInPlace() {
    // A library that wrote by name closed what it opened; the file is opened again to sync it,
    // for writing (nothing is written): Windows flushes no handle that may only read.
    const bool written = file_.isOpen();
    if (!written && !file_.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        failWriting();
    if (written && !file_.flush())
        failWriting();
    const qint64 expected = written ? file_.pos() : file_.size();
    if (!platform::SyncOpenFile(file_.handle()))
        fail(ErrnoText(errno));
    const qint64 onDisk = platform::OpenFileSize(file_.handle());
    file_.close();
    if (onDisk != expected || onDisk <= 0)
        fail(QStringLiteral("写到磁盘上的只有 %1 字节，应有 %2 字节").arg(onDisk).arg(expected));
    // Looked at again: the name may have become something else meanwhile.
    CheckOutputName(target_, keepOut_);
    if (!platform::ReplaceWithNewFile(file_.fileName(), target_))
        fail(ErrnoText(errno));
    placed_ = true;
    if (!platform::SyncToDisk(QFileInfo(target_).absolutePath())) {
        const int error = errno;
        QFile::remove(target_);
        fail(ErrnoText(error));
    }
}
