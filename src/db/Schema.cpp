#include "db/Schema.h"

#include "db/Store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace {

// Text columns ignore letter case in equality and begins-with matching, and can use their index.
// STRICT makes the store refuse a value that does not convert to its column.
const char *const kSchema = R"SQL(
CREATE TABLE book (
    图书编号 TEXT COLLATE NOCASE,
    ISBN TEXT COLLATE NOCASE,
    入库时间 TEXT COLLATE NOCASE,
    书名 TEXT COLLATE NOCASE,
    作者 TEXT COLLATE NOCASE,
    出版社 TEXT COLLATE NOCASE,
    出版日期 TEXT COLLATE NOCASE,
    分类 TEXT COLLATE NOCASE,
    价格 TEXT COLLATE NOCASE,
    册数 TEXT COLLATE NOCASE,
    状况 TEXT COLLATE NOCASE,
    被借阅时间 TEXT CHECK (被借阅时间 IS NULL OR datetime(被借阅时间) IS 被借阅时间)
) STRICT;
CREATE UNIQUE INDEX book_number ON book (图书编号);
CREATE INDEX book_title ON book (书名);
CREATE INDEX book_author ON book (作者);
CREATE INDEX book_isbn ON book (ISBN);
CREATE INDEX book_status ON book (状况);

CREATE TABLE reader (
    借书证号 TEXT COLLATE NOCASE,
    姓名 TEXT COLLATE NOCASE,
    性别 TEXT COLLATE NOCASE,
    身份 TEXT COLLATE NOCASE,
    班级 TEXT COLLATE NOCASE,
    借书数 INTEGER DEFAULT 0
) STRICT;
CREATE UNIQUE INDEX reader_card ON reader (借书证号);
CREATE INDEX reader_name ON reader (姓名);
CREATE INDEX reader_class ON reader (班级);

CREATE TABLE lendbook (
    图书编号 TEXT COLLATE NOCASE,
    借书时间 TEXT CHECK (借书时间 IS NULL OR datetime(借书时间) IS 借书时间),
    还书时间 TEXT CHECK (还书时间 IS NULL OR datetime(还书时间) IS 还书时间),
    借书者 TEXT COLLATE NOCASE
) STRICT;
CREATE INDEX lendbook_book ON lendbook (图书编号);
CREATE INDEX lendbook_reader ON lendbook (借书者);

CREATE TABLE admin (
    UserID TEXT COLLATE NOCASE,
    Password TEXT,
    Class TEXT
) STRICT;
CREATE UNIQUE INDEX admin_user ON admin (UserID);

CREATE TABLE rule (
    teacherbooks INTEGER,
    studentbooks INTEGER,
    teacherdays INTEGER,
    studentdays INTEGER
) STRICT;
)SQL";

QString gTestDirectory;

}  // namespace

namespace Schema {

void CreateLibraryFile(const QString &filePath) {
    if (QFileInfo::exists(filePath))
        throw DbError(QStringLiteral("文件 %1 已经存在。").arg(filePath), SQLITE_CANTOPEN);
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
        rc = sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, marks.constData(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        QFile::remove(filePath);
        throw DbError(QStringLiteral("无法建立数据库文件 %1。（%2）").arg(filePath, message), rc);
    }
}

bool IsDateTimeColumn(const QString &column) {
    return column == u"被借阅时间" || column == u"借书时间" || column == u"还书时间";
}

}  // namespace Schema

QString LibraryDirectory() {
    if (!gTestDirectory.isEmpty())
        return gTestDirectory;
    return QCoreApplication::applicationDirPath();
}

QString LibraryFilePath() {
    return QDir(LibraryDirectory()).filePath(Schema::FileName);
}

void SetLibraryDirectoryForTesting(const QString &directory) {
    gTestDirectory = directory;
}
