#pragma once
// The library file's tables, their marks and where the file lives.

#include <QList>
#include <QString>

namespace Schema {
// 'LIB1': marks an SQLite file as a library file.
inline constexpr int ApplicationId = 0x4C494231;
inline constexpr int Version = 1;
inline const QString FileName = QStringLiteral("libary.mdb");

// The tables and their columns, as SQL and the record sets name them. Write these names, not the
// words, wherever a table, a column or a stored status is meant.
namespace Table {
inline const QString Book = QStringLiteral("book");
inline const QString Reader = QStringLiteral("reader");
inline const QString Loan = QStringLiteral("lendbook");
inline const QString Account = QStringLiteral("admin");
inline const QString Rule = QStringLiteral("rule");
}  // namespace Table

namespace Book {
inline const QString Number = QStringLiteral("图书编号");
inline const QString Isbn = QStringLiteral("ISBN");
inline const QString StockedTime = QStringLiteral("入库时间");
inline const QString Title = QStringLiteral("书名");
inline const QString Author = QStringLiteral("作者");
inline const QString Publisher = QStringLiteral("出版社");
inline const QString PublishedDate = QStringLiteral("出版日期");
inline const QString Category = QStringLiteral("分类");
inline const QString Price = QStringLiteral("价格");
inline const QString Copies = QStringLiteral("册数");
inline const QString Status = QStringLiteral("状况");
inline const QString LentTime = QStringLiteral("被借阅时间");
}  // namespace Book

namespace Reader {
inline const QString Card = QStringLiteral("借书证号");
inline const QString Name = QStringLiteral("姓名");
inline const QString Sex = QStringLiteral("性别");
inline const QString Identity = QStringLiteral("身份");
inline const QString Class = QStringLiteral("班级");
inline const QString BooksHeld = QStringLiteral("借书数");
}  // namespace Reader

namespace Loan {
inline const QString Book = QStringLiteral("图书编号");
inline const QString LentTime = QStringLiteral("借书时间");
inline const QString DueTime = QStringLiteral("还书时间");
inline const QString Reader = QStringLiteral("借书者");
}  // namespace Loan

namespace Account {
inline const QString UserId = QStringLiteral("UserID");
inline const QString Password = QStringLiteral("Password");
inline const QString Grade = QStringLiteral("Class");
// Stored in Grade.
inline const QString AdministratorGrade = QStringLiteral("0");
inline const QString OrdinaryGrade = QStringLiteral("1");
}  // namespace Account
// A new library's first account, which can be neither deleted nor renamed.
inline const QString kProtectedAccount = QStringLiteral("administrator");

namespace Rule {
inline const QString TeacherBooks = QStringLiteral("teacherbooks");
inline const QString StudentBooks = QStringLiteral("studentbooks");
inline const QString TeacherDays = QStringLiteral("teacherdays");
inline const QString StudentDays = QStringLiteral("studentdays");
}  // namespace Rule

// Stored values of book.状况, reader.性别 and reader.身份.
namespace Status {
inline const QString InLibrary = QStringLiteral("在馆");
inline const QString Lent = QStringLiteral("借出");
}  // namespace Status
namespace Sex {
inline const QString Male = QStringLiteral("男");
inline const QString Female = QStringLiteral("女");
}  // namespace Sex
namespace Identity {
inline const QString Student = QStringLiteral("学生");
inline const QString Teacher = QStringLiteral("教师");
}  // namespace Identity

// How a column holds its values. Both engines' tables are made from the one list below.
enum class ColumnKind {
    CaseBlindText,  // text whose equality and begins-with ignore the letter case of A-Z
    ExactText,      // text compared exactly
    DateTime,       // "YYYY-MM-DD HH:MM:SS"
    Integer,        // a whole number
    Count,          // a whole number, 0 in a new row
};
struct ColumnDef {
    QString name;
    ColumnKind kind;
};
struct IndexDef {
    QString name;
    QString column;
    bool unique;
};
struct TableDef {
    QString name;
    QList<ColumnDef> columns;  // in the table's order
    QList<IndexDef> indexes;
};
// The five tables, in the order they are made.
const QList<TableDef> &Tables();
// The server keeps the file's marks (application id, version) in this one-row table.
inline const QString MetaTable = QStringLiteral("library_meta");
// A library file moved to a server: its application id, and the one-row table naming the service.
inline constexpr int MovedApplicationId = 0x4C49424D;
inline const QString MovedTable = QStringLiteral("library_moved");

// True for the columns that hold a date-time (stored as "YYYY-MM-DD HH:MM:SS").
bool IsDateTimeColumn(const QString &column);
// True for the columns whose letter case of A-Z does not count (a column name means the same kind
// in every table that has it).
bool IsCaseBlindColumn(const QString &column);
}  // namespace Schema

// The directory that holds the library file: the program's own directory, or the one the build
// chose (LIBRARY_DATA_DIR, the packaged build's data directory).
QString LibraryDirectory();
// The directory whose library.ini and pg_service.conf the program reads: the library's directory,
// or the one the build chose (LIBRARY_SETTINGS_DIR, the packaged build's settings directory).
QString SettingsDirectory();
QString LibraryFilePath();
// The tests' library directory (empty: none); only SetLibraryDirectoryForTesting sets it.
void SetLibraryDirectoryOverride(const QString &directory);
