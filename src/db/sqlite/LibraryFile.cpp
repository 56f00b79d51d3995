#include "db/sqlite/LibraryFile.h"

#include "db/Dialect.h"
#include "db/Errors.h"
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
        for (const Schema::IndexDef &index : table.indexes)
            sql += QStringLiteral("CREATE %1INDEX %2 ON %3 (%4);\n")
                       .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(), QuotedName(index.name),
                            QuotedName(table.name), QuotedName(index.column));
    }
    return sql.toUtf8();
}

}  // namespace

namespace Schema {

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
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, SqliteSchema().constData(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, marks.constData(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        QFile::remove(filePath);
        throw DbError(
            QStringLiteral("无法建立数据库文件 %1。（%2）").arg(QDir::toNativeSeparators(filePath), message),
            rc);
    }
}

}  // namespace Schema
