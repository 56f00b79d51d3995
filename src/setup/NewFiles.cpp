/*
 * Gives a library file its final name only when its content is complete and on the disk. The
 * constructor clears leftovers and picks a temporary path, the caller writes there and closes its
 * connections, and PutInPlace publishes the result. The destructor removes whatever is still under
 * the temporary name, so leaving early by an exception needs no cleanup.
 */
#include "setup/NewFiles.h"

#include "db/Errors.h"
#include "db/sqlite/SqliteKeptConnections.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

// ".libary.mdb.4711.new-wal" yields process 4711. Files of a process still running are left out,
// as it may be writing them.
QList<LeftoverFile> LeftoverFilesIn(const QString &directory) {
    static const QRegularExpression name(u"^\\..+\\.([0-9]{1,10})\\.new(-journal|-wal|-shm)?$"_s);
    QList<LeftoverFile> found;
    const QDir dir(directory);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        const QRegularExpressionMatch match = name.match(entry.fileName());
        if (!match.hasMatch())
            continue;
        const qint64 pid = match.captured(1).toLongLong();
        if (platform::ProcessIsGone(pid))
            found << LeftoverFile{dir.filePath(entry.fileName()), pid};
    }
    return found;
}

namespace {

QString SyncFailure(const QString &path) {
    // Saved first, before another call can change errno.
    const int error = errno;
    const QString cause = error == ENOSPC ? u"磁盘已满"_s
                          : error == EIO  ? u"磁盘读写出错"_s
                                          : QString::fromLocal8Bit(std::strerror(error));
    return u"无法把文件 %1 写到磁盘上（%2）。"_s.arg(QDir::toNativeSeparators(path), cause);
}

}  // namespace

NewFile::NewFile(const QString &target, const platform::FileAccess &access, int errorNumber)
    : target_(target), access_(access), errorNumber_(errorNumber) {
    // exists() follows links and is false for a dangling one, hence the second test.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        throw DbError(u"文件 %1 已经存在，不会被覆盖。"_s.arg(target), errorNumber);
    const QFileInfo info(target);
    const QDir dir = info.absoluteDir();
    if (!dir.exists())
        throw DbError(u"目录 %1 不存在。"_s.arg(info.absolutePath()), errorNumber);
    for (const LeftoverFile &leftover : LeftoverFilesIn(dir.path()))
        QFile::remove(leftover.path);
    temporary_ = dir.filePath(u".%1.%2.new"_s.arg(info.fileName()).arg(QCoreApplication::applicationPid()));
    // A leftover bearing this process's own number was skipped above, since that process is
    // running.
    Remove();
}

NewFile::~NewFile() {
    Remove();
}

void NewFile::PutInPlace() {
    // Its log written into it and gone, so that the renamed file holds all of it.
    ReleaseKeptConnections(temporary_);
    platform::GiveAccess(temporary_, access_);
    if (!platform::SyncToDisk(temporary_))
        throw DbError(SyncFailure(target_), errorNumber_);
    if (!platform::PublishNewFile(temporary_, target_))
        throw DbError(u"无法建立文件 %1。"_s.arg(target_), errorNumber_);
    Remove();
    // Until its directory is on the disk, the name may be lost with the power.
    if (!platform::SyncToDisk(QFileInfo(target_).absolutePath())) {
        // Composed before the removal, which could overwrite errno.
        const QString failure = SyncFailure(target_);
        QFile::remove(target_);
        throw DbError(failure, errorNumber_);
    }
}

void NewFile::Remove() {
    ReleaseKeptConnections(temporary_);
    QFile::remove(temporary_);
    for (const char *log : {"-journal", "-wal", "-shm"})
        QFile::remove(temporary_ + QLatin1StringView(log));
}
