#include "db/Schema.h"

#include "db/Engine.h"
#include "db/Store.h"
#include "platform/Platform.h"

#include <QCoreApplication>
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

QString gTestDirectory;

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

const QList<TableDef> &Tables() {
    using K = ColumnKind;
    static const QList<TableDef> tables{
        {Table::Book,
         {{Book::Number, K::CaseBlindText},
          {Book::Isbn, K::CaseBlindText},
          {Book::StockedTime, K::CaseBlindText},
          {Book::Title, K::CaseBlindText},
          {Book::Author, K::CaseBlindText},
          {Book::Publisher, K::CaseBlindText},
          {Book::PublishedDate, K::CaseBlindText},
          {Book::Category, K::CaseBlindText},
          {Book::Price, K::CaseBlindText},
          {Book::Copies, K::CaseBlindText},
          {Book::Status, K::CaseBlindText},
          {Book::LentTime, K::DateTime}},
         {{QStringLiteral("book_number"), Book::Number, true},
          {QStringLiteral("book_title"), Book::Title, false},
          {QStringLiteral("book_author"), Book::Author, false},
          {QStringLiteral("book_isbn"), Book::Isbn, false},
          {QStringLiteral("book_status"), Book::Status, false}}},
        {Table::Reader,
         {{Reader::Card, K::CaseBlindText},
          {Reader::Name, K::CaseBlindText},
          {Reader::Sex, K::CaseBlindText},
          {Reader::Identity, K::CaseBlindText},
          {Reader::Class, K::CaseBlindText},
          {Reader::BooksHeld, K::Count}},
         {{QStringLiteral("reader_card"), Reader::Card, true},
          {QStringLiteral("reader_name"), Reader::Name, false},
          {QStringLiteral("reader_class"), Reader::Class, false}}},
        {Table::Loan,
         {{Loan::Book, K::CaseBlindText},
          {Loan::LentTime, K::DateTime},
          {Loan::DueTime, K::DateTime},
          {Loan::Reader, K::CaseBlindText}},
         {{QStringLiteral("lendbook_book"), Loan::Book, false},
          {QStringLiteral("lendbook_reader"), Loan::Reader, false}}},
        {Table::Account,
         {{Account::UserId, K::CaseBlindText},
          {Account::Password, K::ExactText},
          {Account::Grade, K::ExactText}},
         {{QStringLiteral("admin_user"), Account::UserId, true}}},
        {Table::Rule,
         {{Rule::TeacherBooks, K::Integer},
          {Rule::StudentBooks, K::Integer},
          {Rule::TeacherDays, K::Integer},
          {Rule::StudentDays, K::Integer}},
         {}},
    };
    return tables;
}

bool IsDateTimeColumn(const QString &column) {
    return column == Book::LentTime || column == Loan::LentTime || column == Loan::DueTime;
}

bool IsCaseBlindColumn(const QString &column) {
    for (const TableDef &table : Tables()) {
        for (const ColumnDef &def : table.columns) {
            if (def.name == column)
                return def.kind == ColumnKind::CaseBlindText;
        }
    }
    return false;
}

}  // namespace Schema

QString LibraryDirectory() {
    if (!gTestDirectory.isEmpty())
        return gTestDirectory;
#ifdef LIBRARY_DATA_DIR
    return platform::ResolveBuildDirectory(QStringLiteral(LIBRARY_DATA_DIR));
#else
    return QCoreApplication::applicationDirPath();
#endif
}

QString SettingsDirectory() {
#ifdef LIBRARY_SETTINGS_DIR
    if (gTestDirectory.isEmpty())
        return platform::ResolveBuildDirectory(QStringLiteral(LIBRARY_SETTINGS_DIR));
#endif
    return LibraryDirectory();
}

QString LibraryFilePath() {
    return QDir(LibraryDirectory()).filePath(Schema::FileName);
}

void SetLibraryDirectoryOverride(const QString &directory) {
    gTestDirectory = directory;
}
