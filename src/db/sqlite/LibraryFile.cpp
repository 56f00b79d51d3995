/*
 * Writes a new SQLite library from Schema::Tables(), and marks an existing file as moved to a
 * server or takes the mark off again. Creation drives sqlite3 directly, in one transaction on a
 * handle of its own. Marking and unmarking run on the caller's connection and open no transaction,
 * so the caller must hold one if their steps are to take effect together. Both go through
 * MovedTriggers, so that the names created are the names dropped.
 */
#include "db/sqlite/LibraryFile.h"

#include "db/Dialect.h"
#include "db/Errors.h"
#include "db/Recordset.h"
#include "db/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

namespace {

QString SqliteColumn(const Schema::ColumnDef &column) {
    QString name = QuotedName(column.name);
    switch (column.kind) {
        case Schema::ColumnKind::CaseBlindText:
            return name + QStringLiteral(" TEXT COLLATE NOCASE");
        case Schema::ColumnKind::ExactText:
            return name + QStringLiteral(" TEXT");
        case Schema::ColumnKind::DateTime:
            // datetime() returns 'YYYY-MM-DD HH:MM:SS', so only text already in that form passes:
            // '2024-05-01' becomes '2024-05-01 00:00:00' and is refused. Unreadable text gives
            // NULL, which IS turns into false; with = the result would be NULL, and a CHECK lets
            // NULL pass.
            return name + QStringLiteral(" TEXT CHECK (%1 IS NULL OR datetime(%1) IS %1)").arg(name);
        case Schema::ColumnKind::Integer:
            return name + QStringLiteral(" INTEGER");
        case Schema::ColumnKind::Count:
            return name + QStringLiteral(" INTEGER DEFAULT 0");
    }
    return name;
}

// Text columns ignore letter case in equality and begins-with matching, and can use their index.
// STRICT makes the store refuse a value that does not convert to its column.
QByteArray SqliteSchema() {
    QString sql;
    for (const Schema::TableDef &table : Schema::Tables()) {
        QStringList columns;
        for (const Schema::ColumnDef &column : table.columns)
            columns << SqliteColumn(column);
        sql +=
            QStringLiteral("CREATE TABLE %1 (%2) STRICT;\n").arg(QuotedName(table.name), columns.join(u','));
        // No collation is named, so the index takes its column's: a UNIQUE index on a NOCASE
        // column counts 'abc' and 'ABC' as duplicates.
        for (const Schema::IndexDef &index : table.indexes)
            sql += QStringLiteral("CREATE %1INDEX %2 ON %3 (%4);\n")
                       .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(), QuotedName(index.name),
                            QuotedName(table.name), QuotedName(index.column));
    }
    return sql.toUtf8();
}

// The triggers that refuse every change of a moved file, by name and by their statement.
QList<std::pair<QString, QString>> MovedTriggers() {
    QList<std::pair<QString, QString>> triggers;
    for (const Schema::TableDef &table : Schema::Tables()) {
        for (const QString &change :
             {QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE")}) {
            const QString name = QuotedName(Schema::MovedTable + u'_' + table.name + u'_' + change.toLower());
            // The refusal text stands between single quotes unescaped, so it must contain none.
            // ABORT undoes the refused statement but leaves the surrounding transaction open.
            triggers.emplace_back(
                name,
                QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 BEGIN SELECT RAISE(ABORT, '%4'); END")
                    .arg(name, change, QuotedName(table.name), QString::fromLatin1(Schema::MovedRefusal)));
        }
    }
    return triggers;
}

}  // namespace

namespace Schema {

// Fails on a file already marked, since CREATE TABLE has no IF NOT EXISTS.
void MarkLibraryFileMoved(const ConnectionPtr &file, const QString &service) {
    Execute(file,
            QStringLiteral("CREATE TABLE %1 (service TEXT NOT NULL) STRICT").arg(QuotedName(MovedTable)));
    Execute(file, QStringLiteral("INSERT INTO %1 (service) VALUES (?)").arg(QuotedName(MovedTable)),
            {service});
    for (const auto &trigger : MovedTriggers())
        Execute(file, trigger.second);
    Execute(file, QStringLiteral("PRAGMA application_id = %1").arg(MovedApplicationId));
}

// IF EXISTS lets this run on a file that is unmarked or only partly marked.
void UnmarkLibraryFileMoved(const ConnectionPtr &file) {
    for (const auto &trigger : MovedTriggers())
        Execute(file, QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger.first));
    Execute(file, QStringLiteral("DROP TABLE IF EXISTS %1").arg(QuotedName(MovedTable)));
    Execute(file, QStringLiteral("PRAGMA application_id = %1").arg(ApplicationId));
}

// The existence check also protects the cleanup below, which deletes the file at this path after
// any failure.
void CreateLibraryFile(const QString &filePath) {
    if (QFileInfo::exists(filePath))
        throw DbError(QStringLiteral("文件 %1 已经存在。").arg(QDir::toNativeSeparators(filePath)),
                      SQLITE_CANTOPEN);
    sqlite3 *db = nullptr;
    const QByteArray path = filePath.toUtf8();
    int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const QByteArray marks = QStringLiteral("PRAGMA application_id = %1; PRAGMA user_version = %2;")
                                 .arg(ApplicationId)
                                 .arg(Version)
                                 .toUtf8();
    // From here each step runs only while rc is still SQLITE_OK, so rc ends as the first failure's
    // code.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, SqliteSchema().constData(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, marks.constData(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Read before the close, which frees the handle and its message; db is null when sqlite could
    // not allocate one.
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
    // Closing rolls back a transaction left open by a failed step, and releases the file so that
    // it can be removed.
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        QFile::remove(filePath);
        throw DbError(
            QStringLiteral("无法建立数据库文件 %1。（%2）").arg(QDir::toNativeSeparators(filePath), message),
            rc);
    }
}

}  // namespace Schema
