/*
 * Describes the library's tables as data and works out the folders its files live in. The schema
 * half is one constant list of tables, columns and kinds, which the column questions answer by
 * name alone, without saying which table is meant. The path half computes its answer anew at each
 * call from one shared override, so a change of the override shows in the next path asked for but
 * not in a path already handed out.
 */
#include "db/Schema.h"

#include "db/Engine.h"
#include "db/Store.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

// Empty means no override; otherwise it wins over the build setting and the program's own folder.
QString gTestDirectory;

}  // namespace

namespace Schema {

const QList<TableDef> &Tables() {
    using K = ColumnKind;
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid.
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
    // Repeats by hand the columns marked DateTime in Tables(), so the two must change together.
    // Sorting a record set relies on it: a non-integer column named here is ordered byte for byte,
    // where "2024-02-01 00:00:00" comes before "2024-10-01 00:00:00" because '0' is less than '1'
    // in the month. Book::StockedTime is not among them and sorts as text.
    return column == Book::LentTime || column == Loan::LentTime || column == Loan::DueTime;
}

bool IsCaseBlindColumn(const QString &column) {
    for (const TableDef &table : Tables()) {
        for (const ColumnDef &def : table.columns) {
            // The first table holding the name decides, so columns sharing a name across tables
            // need the same kind. The match is case-sensitive, and an unknown name gives false.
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
    // Qt knows this path only once the application object exists.
    return QCoreApplication::applicationDirPath();
#endif
}

QString SettingsDirectory() {
#ifdef LIBRARY_SETTINGS_DIR
    // With an override set, settings go to the same folder as the library, so one call redirects
    // both.
    if (gTestDirectory.isEmpty())
        return platform::ResolveBuildDirectory(QStringLiteral(LIBRARY_SETTINGS_DIR));
#endif
    return LibraryDirectory();
}

QString LibraryFilePath() {
    // Only joins the names; the file need not exist.
    return QDir(LibraryDirectory()).filePath(Schema::FileName);
}

void SetLibraryDirectoryOverride(const QString &directory) {
    // An empty string removes the override.
    gTestDirectory = directory;
}
