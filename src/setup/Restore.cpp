#include "setup/Restore.h"

#include "core/Clock.h"
#include "core/OpenLibrary.h"
#include "db/Schema.h"
#include "db/Store.h"
#include "db/sqlite/SqliteKeptConnections.h"
#include "platform/FileAccess.h"
#include "platform/Platform.h"
#include "setup/Backup.h"
#include "setup/LibraryCheck.h"
#include "setup/NewFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The error number of every refusal: the file could not be put in place.
constexpr int kRestoreRefused = 14;  // SQLITE_CANTOPEN

QString Shown(const QString &path) {
    return QDir::toNativeSeparators(path);
}

// "libary.mdb.before-restore-2024-09-01", or with "-2", "-3" … for a second restore that day.
QString KeptName(const QDir &dir) {
    const QString base =
        u"%1.before-restore-%2"_s.arg(Schema::FileName, Now().date().toString(u"yyyy-MM-dd"_s));
    QString name = base;
    for (int n = 2; QFileInfo::exists(dir.filePath(name)) || QFileInfo(dir.filePath(name)).isSymLink(); ++n)
        name = u"%1-%2"_s.arg(base).arg(n);
    return dir.filePath(name);
}

// A journal a crash left beside the library is rolled back into it now, as the next desk would:
// it must never meet the restored file. A library too damaged to open is replaced as it is.
void RollBackLeftJournal(const QString &library) {
    if (!QFileInfo::exists(library))
        return;
    try {
        OpenLibraryConnection(library);
    } catch (const DbError &) {
    }
}

// Whether another program is halfway through a transaction on the library: in write-ahead mode it
// leaves no journal to be seen, so the write lock is asked for, without waiting.
bool BeingWritten(const QString &library) {
    if (!QFileInfo::exists(library))
        return false;
    ConnectionPtr conn;
    try {
        conn = OpenLibraryConnection(library);
    } catch (const DbError &) {
        return false;  // a library too damaged to open is replaced as it is
    }
    sqlite3_busy_timeout(conn->handle(), 0);
    try {
        Transaction probe(conn);
    } catch (const DbError &e) {
        if ((e.number() & 0xff) != SQLITE_BUSY)
            return false;
        // The log is the writer's to write into the file: this connection closes leaving it.
        sqlite3_db_config(conn->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        return true;
    }
    sqlite3_busy_timeout(conn->handle(), 5000);
    return false;
}

}  // namespace

RestoreOutcome RestoreLibrary(const QString &backupFile, const QString &directory) {
    const QFileInfo backup(backupFile);
    if (!backup.isFile())
        throw DbError(u"备份文件 %1 不存在或不是普通文件。"_s.arg(Shown(backupFile)), kRestoreRefused);
    const QDir dir(directory);
    if (!dir.exists())
        throw DbError(u"目录 %1 不存在。"_s.arg(Shown(directory)), kRestoreRefused);
    const QString library = dir.filePath(Schema::FileName);
    if (QFileInfo(library).canonicalFilePath() == backup.canonicalFilePath())
        throw DbError(u"%1 就是图书馆本身，不是备份。"_s.arg(Shown(backupFile)), kRestoreRefused);

    const QStringList problems = CheckLibrary(backupFile);
    if (!problems.isEmpty())
        throw DbError(
            u"备份文件 %1 没有通过检查，没有恢复：\n%2"_s.arg(Shown(backupFile), problems.join(u'\n')),
            kRestoreRefused);

    RollBackLeftJournal(library);
    const platform::LibraryHold alone(directory, platform::LibraryHold::Kind::Alone);
    if (!alone.held())
        throw DbError(
            u"图书馆 %1 正在使用：有借还书的程序打开着它。请先在每一台电脑上退出图书管理系统，"
            "再恢复。"_s.arg(Shown(library)),
            kRestoreRefused);
    if (QFileInfo::exists(library + u"-journal"_s) || BeingWritten(library))
        throw DbError(u"图书馆 %1 正在被写入，没有恢复；请等它写完再试。"_s.arg(Shown(library)),
                      kRestoreRefused);
    // This program's own connection closed, its log written into the file and gone.
    ReleaseKeptConnections(library);

    const platform::FileAccess access =
        QFileInfo::exists(library) ? platform::AccessOf(library) : platform::NewLibraryAccessIn(directory);
    // Named as every library file library-admin writes while it is unfinished, so that check names
    // one a crash left and the next run removes it.
    for (const LeftoverFile &leftover : LeftoverFilesIn(directory))
        QFile::remove(leftover.path);
    const QString temporary =
        dir.filePath(u".%1.%2.new"_s.arg(Schema::FileName).arg(QCoreApplication::applicationPid()));
    struct Removed {
        QString path;
        ~Removed() {
            QFile::remove(path);
            QFile::remove(path + u"-journal"_s);
        }
    } removed{temporary};
    {
        const platform::OwnerOnlyNewFiles ownerOnly;
        QFile::remove(temporary);
        CopyCheckedLibrary(backupFile, temporary);
    }
    platform::GiveAccess(temporary, access);
    // A copy the disk did not take is never put in the library's place.
    if (!platform::SyncToDisk(temporary))
        throw DbError(u"无法把恢复的图书馆写到磁盘上（磁盘读写出错），图书馆没有改变。"_s, kRestoreRefused);

    RestoreOutcome outcome;
    outcome.library = library;
    const bool replacing = QFileInfo::exists(library);
    if (replacing)
        outcome.keptAs = KeptName(dir);
    // The old file's write-ahead log goes with it; its shared-memory index is only ever rebuilt.
    const QString wal = library + u"-wal"_s, shm = library + u"-shm"_s;
    if (replacing && QFileInfo::exists(wal) && !QFile::rename(wal, outcome.keptAs + u"-wal"_s))
        throw DbError(u"无法把 %1 移到一边，没有恢复。"_s.arg(Shown(wal)), kRestoreRefused);
    QFile::remove(wal);
    QFile::remove(shm);
    if (!platform::SwapInFile(temporary, library, outcome.keptAs))
        throw DbError(u"无法把备份放到 %1 的位置，图书馆没有改变。"_s.arg(Shown(library)), kRestoreRefused);
    platform::SyncToDisk(directory);
    return outcome;
}

QStringList RestoreLines(const QString &backupFile, const RestoreOutcome &outcome) {
    QStringList lines{u"已把备份 %1 恢复为图书馆 %2。"_s.arg(Shown(backupFile), Shown(outcome.library))};
    if (!outcome.keptAs.isEmpty())
        lines << u"原来的图书馆保留为 %1。"_s.arg(Shown(outcome.keptAs));
    return lines;
}
