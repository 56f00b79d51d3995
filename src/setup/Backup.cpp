#include "setup/Backup.h"

#include "core/OpenLibrary.h"
#include "db/Store.h"
#include "db/sqlite/SqliteKeptConnections.h"
#include "platform/Platform.h"
#include "setup/NewFiles.h"

#include <QDeadlineTimer>
#include <QDir>

#include <optional>

#include <sqlite3.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// A desk holding the write lock for longer than this makes the backup give up.
constexpr int kBusyWaitMs = 30000;

QString EngineMessage(sqlite3 *db) {
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
}

// Opened as the program opens it, but waiting as long as the copy waits: a reader gets in only
// between a writer's commits, and desks committing one after another can keep it out for longer
// than a connection's own busy timeout.
ConnectionPtr OpenSource(const QString &sourceFile, const QDeadlineTimer &deadline) {
    for (;;) {
        try {
            return OpenLibraryConnection(sourceFile);
        } catch (const DbError &e) {
            if ((e.number() & 0xff) != SQLITE_BUSY || deadline.hasExpired())
                throw;
        }
        sqlite3_sleep(20);
    }
}

void CopyPages(sqlite3 *source, const QString &temporary, const QDeadlineTimer &deadline) {
    sqlite3 *target = nullptr;
    const QByteArray path = platform::Utf8FileName(temporary);
    int rc = sqlite3_open_v2(path.constData(), &target,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = EngineMessage(target);
        sqlite3_close(target);
        throw DbError(u"无法建立备份文件 %1。（%2）"_s.arg(QDir::toNativeSeparators(temporary), message), rc);
    }
    sqlite3_exec(target, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    sqlite3_backup *backup = sqlite3_backup_init(target, "main", source, "main");
    if (!backup) {
        const QString message = EngineMessage(target);
        sqlite3_close(target);
        throw DbError(u"无法开始备份。（%1）"_s.arg(message), sqlite3_errcode(target));
    }
    // All pages in one step, so the copy is one moment of the library; a desk in the middle of a
    // command makes the step busy, and it is tried again once the command is over.
    do {
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(20);
    } while ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && !deadline.hasExpired());
    sqlite3_backup_finish(backup);
    const QString message = EngineMessage(target);
    const int closeRc = sqlite3_close(target);
    if (rc != SQLITE_DONE) {
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            throw DbError(u"数据库文件一直被另一个程序占用，备份没有完成。"_s, rc);
        throw DbError(u"备份没有完成：%1"_s.arg(DescribeEngineFailure(rc, message)), rc);
    }
    if (closeRc != SQLITE_OK)
        throw DbError(u"备份文件没有能够完整写入。"_s, closeRc);
}

void VerifyCopy(const QString &temporary) {
    // Opening it as a library checks its marks and tables.
    const ConnectionPtr conn = OpenLibraryConnection(temporary);
    Recordset rs = Execute(conn, u"PRAGMA integrity_check"_s);
    if (rs.Eof() || rs.Field(0).toText() != u"ok")
        throw DbError(u"备份文件没有通过完整性检查：%1"_s.arg(rs.Eof() ? QString() : rs.Field(0).toText()),
                      SQLITE_CORRUPT);
}

}  // namespace

void BackupLibrary(const QString &sourceFile, const QString &targetFile) {
    // The copy is as private as the library: its mode and its group.
    NewFile file(targetFile, platform::AccessOf(sourceFile), SQLITE_CANTOPEN);

    CopyCheckedLibrary(sourceFile, file.path());
    file.PutInPlace();
}

void CopyCheckedLibrary(const QString &sourceFile, const QString &temporaryFile) {
    // Only a library file is copied, and a journal left by a crash is rolled back first.
    const QDeadlineTimer deadline(kBusyWaitMs);
    {
        const ConnectionPtr source = OpenSource(sourceFile, deadline);
        // The desks' reads never wait for a writer, nor would the copy: a second connection waits
        // for a write under way and holds the next ones off (reads go on) while the copy is taken,
        // so that it holds every command stored.
        const ConnectionPtr writer = OpenSource(sourceFile, deadline);
        std::optional<Transaction> writesHeld;
        while (!writesHeld) {
            try {
                writesHeld.emplace(writer);
            } catch (const DbError &e) {
                if ((e.number() & 0xff) != SQLITE_BUSY)
                    throw;
                if (deadline.hasExpired())
                    throw DbError(u"数据库文件一直被另一个程序占用，备份没有完成。"_s, e.number());
                sqlite3_sleep(20);
            }
        }
        CopyPages(source->handle(), temporaryFile, deadline);
    }
    VerifyCopy(temporaryFile);
    // Closed before it is renamed: the copy alone, no log beside it.
    ReleaseKeptConnections(temporaryFile);
}
