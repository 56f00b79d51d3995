/*
 * Fills the empty tables of a new library and, for a library kept in a file, makes that file
 * around them. CreateLibrary works on an unfinished file: the schema first, then the rows in one
 * transaction through WriteLibraryRows, and the final name only once the connection is closed.
 * WriteLibraryRows takes whatever connection it is given and leaves the commit to its caller.
 * Required and demonstration rows alike go through Insert; the demonstration loans come last
 * because they update books and readers already written.
 */
#include "setup/LibraryCreation.h"

#include "core/Clock.h"
#include "core/OpenLibrary.h"
#include "db/Passwords.h"
#include "db/Schema.h"
#include "db/Statements.h"
#include "db/Store.h"
#include "db/sqlite/LibraryFile.h"
#include "platform/FileAccess.h"
#include "setup/NewFiles.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace {

// Filled by position, so the order of the fields is the order of the initialisers below. Price and
// publication month are text too, and go to Insert as they stand.
struct DemoBook {
    const char16_t *number, *isbn, *title, *author, *publisher, *published, *category, *price;
};

// kDemoLoans refers to four of these numbers. One changed here alone would leave its loan marking
// no book as lent.
const DemoBook kDemoBooks[] = {
    {u"I247-001", u"978-7-02-000220-7", u"红楼梦", u"曹雪芹", u"人民文学出版社", u"1996-12", u"文学",
     u"59.70"},
    {u"I247-002", u"978-7-02-000221-4", u"西游记", u"吴承恩", u"人民文学出版社", u"1980-05", u"文学",
     u"47.20"},
    {u"I247-003", u"978-7-02-000222-1", u"水浒传", u"施耐庵", u"人民文学出版社", u"1997-01", u"文学",
     u"50.00"},
    {u"I247-004", u"978-7-02-000223-8", u"三国演义", u"罗贯中", u"人民文学出版社", u"1998-05", u"文学",
     u"39.50"},
    {u"I246-001", u"978-7-02-008544-6", u"呐喊", u"鲁迅", u"人民文学出版社", u"2002-01", u"文学", u"18.00"},
    {u"I246-002", u"978-7-02-008545-3", u"彷徨", u"鲁迅", u"人民文学出版社", u"2002-01", u"文学", u"16.00"},
    {u"I246-003", u"978-7-5063-8016-0", u"活着", u"余华", u"作家出版社", u"2012-08", u"文学", u"20.00"},
    {u"I246-004", u"978-7-5302-1200-1", u"骆驼祥子", u"老舍", u"北京十月文艺出版社", u"2011-03", u"文学",
     u"25.00"},
    {u"I246-005", u"978-7-5306-4590-7", u"围城", u"钱钟书", u"人民文学出版社", u"1991-02", u"文学", u"19.00"},
    {u"I246-006", u"978-7-5404-7288-9", u"平凡的世界", u"路遥", u"北京十月文艺出版社", u"2012-03", u"文学",
     u"108.00"},
    {u"I246-007", u"978-7-5063-6543-3", u"边城", u"沈从文", u"作家出版社", u"2010-05", u"文学", u"22.00"},
    {u"I246-008", u"978-7-5321-3500-2", u"家", u"巴金", u"人民文学出版社", u"2008-07", u"文学", u"26.00"},
    {u"K204-001", u"978-7-101-00304-8", u"史记", u"司马迁", u"中华书局", u"1982-11", u"历史", u"125.00"},
    {u"K204-002", u"978-7-101-00305-5", u"资治通鉴", u"司马光", u"中华书局", u"1956-06", u"历史", u"240.00"},
    {u"K207-001", u"978-7-5495-0102-1", u"万历十五年", u"黄仁宇", u"生活·读书·新知三联书店", u"2006-05",
     u"历史", u"18.00"},
    {u"K207-002", u"978-7-5086-3327-2", u"中国通史", u"吕思勉", u"中信出版社", u"2013-01", u"历史", u"68.00"},
    {u"O13-001", u"978-7-04-039663-8", u"高等数学", u"同济大学数学系", u"高等教育出版社", u"2014-07", u"数学",
     u"42.80"},
    {u"O13-002", u"978-7-04-020561-9", u"线性代数", u"同济大学数学系", u"高等教育出版社", u"2007-05", u"数学",
     u"15.30"},
    {u"O4-001", u"978-7-04-022131-2", u"普通物理学", u"程守洙", u"高等教育出版社", u"2006-11", u"物理",
     u"39.80"},
    {u"O6-001", u"978-7-04-028823-0", u"无机化学", u"天津大学无机化学教研室", u"高等教育出版社", u"2010-07",
     u"化学", u"45.60"},
    {u"TP312-001", u"978-7-111-40701-0", u"C++程序设计", u"谭浩强", u"清华大学出版社", u"2011-08", u"计算机",
     u"36.00"},
    {u"TP312-002", u"978-7-115-27579-0", u"Python编程入门", u"张明", u"人民邮电出版社", u"2018-02", u"计算机",
     u"59.00"},
    {u"TP311-001", u"978-7-04-019058-8", u"数据库系统概论", u"王珊", u"高等教育出版社", u"2006-05", u"计算机",
     u"39.60"},
    {u"TP301-001", u"978-7-302-14751-0", u"数据结构", u"严蔚敏", u"清华大学出版社", u"2007-03", u"计算机",
     u"30.00"},
    {u"G624-001", u"978-7-5444-6000-1", u"小学语文教学法", u"李吉林", u"上海教育出版社", u"2015-06", u"教育",
     u"32.00"},
    {u"G633-001", u"978-7-107-18600-0", u"中学数学教学论", u"王子兴", u"人民教育出版社", u"2016-09", u"教育",
     u"35.00"},
    {u"H31-001", u"978-7-5600-3306-9", u"新概念英语", u"亚历山大", u"外语教学与研究出版社", u"1997-10",
     u"外语", u"28.90"},
    {u"H31-002", u"978-7-5135-0000-2", u"英语语法大全", u"薄冰", u"外语教学与研究出版社", u"2010-04", u"外语",
     u"46.00"},
    {u"Q-001", u"978-7-5327-4000-7", u"物种起源", u"达尔文", u"商务印书馆", u"1995-06", u"生物", u"38.00"},
    {u"P1-001", u"978-7-5357-4009-8", u"时间简史", u"霍金", u"湖南科学技术出版社", u"2010-04", u"天文",
     u"45.00"},
    {u"J2-001", u"978-7-102-04020-5", u"中国美术史", u"王逊", u"人民美术出版社", u"2008-02", u"艺术",
     u"56.00"},
    {u"Z228-001", u"978-7-5007-7000-0", u"十万个为什么", u"韩启德", u"少年儿童出版社", u"2013-08", u"科普",
     u"25.00"},
    {u"I712-001", u"978-7-5327-3000-8", u"老人与海", u"海明威", u"上海译文出版社", u"2006-01", u"外国文学",
     u"17.00"},
    {u"I561-001", u"978-7-5447-1000-2", u"简·爱", u"夏洛蒂·勃朗特", u"译林出版社", u"2010-10", u"外国文学",
     u"26.00"},
};

// Carries no count of books held: each reader is written with 0, and the loans raise it.
struct DemoReader {
    const char16_t *card, *name, *sex, *identity, *className;
};

// The cards S2024001, S2024002, S2023001 and T001 are named again in kDemoLoans and have to stay
// in step with it.
const DemoReader kDemoReaders[] = {
    {u"S2024001", u"王小明", u"男", u"学生", u"高一(1)班"},
    {u"S2024002", u"李华", u"女", u"学生", u"高一(1)班"},
    {u"S2024003", u"张伟", u"男", u"学生", u"高一(1)班"},
    {u"S2024004", u"刘洋", u"女", u"学生", u"高一(2)班"},
    {u"S2024005", u"陈静", u"女", u"学生", u"高一(2)班"},
    {u"S2024006", u"杨帆", u"男", u"学生", u"高一(2)班"},
    {u"S2023001", u"赵磊", u"男", u"学生", u"高二(1)班"},
    {u"S2023002", u"黄丽", u"女", u"学生", u"高二(1)班"},
    {u"S2023003", u"周杰", u"男", u"学生", u"高二(1)班"},
    {u"S2023004", u"吴芳", u"女", u"学生", u"高二(3)班"},
    {u"S2023005", u"徐强", u"男", u"学生", u"高二(3)班"},
    {u"S2022001", u"孙悦", u"女", u"学生", u"高三(2)班"},
    {u"S2022002", u"马超", u"男", u"学生", u"高三(2)班"},
    {u"S2022003", u"朱婷", u"女", u"学生", u"高三(2)班"},
    {u"S2022004", u"胡斌", u"男", u"学生", u"高三(4)班"},
    {u"T001", u"郭建国", u"男", u"教师", u"语文组"},
    {u"T002", u"林秀英", u"女", u"教师", u"数学组"},
    {u"T003", u"何志强", u"男", u"教师", u"物理组"},
    {u"T004", u"高红梅", u"女", u"教师", u"英语组"},
    {u"T005", u"罗文", u"男", u"教师", u"信息技术组"},
};

// A loan placed relative to the moment of creation, so that a new demonstration library shows the
// same overdue and current loans on whatever day it is made.
struct DemoLoan {
    const char16_t *book, *card;
    int daysAgo;
    // In days, and matched by hand to the rule row of WriteLibraryRows (30 for a student, 60 for a
    // teacher); a change there is not followed here.
    int period;
};

// The first loan is overdue: a student's 30 days ran out a week ago.
const DemoLoan kDemoLoans[] = {
    {u"I247-001", u"S2024001", 37, 30},
    {u"TP312-001", u"S2024002", 5, 30},
    {u"K207-001", u"T001", 12, 60},
    {u"O13-001", u"S2023001", 2, 30},
};

// Binds values by position: they must be as many as the columns and in the same order. The table
// name goes into the statement unquoted, so callers pass the schema's constants.
void Insert(const ConnectionPtr &conn, const QString &table, const QStringList &columns,
            const Params &values) {
    QStringList names, marks;
    for (const QString &column : columns) {
        names << QuotedName(column);
        marks << QStringLiteral("?");
    }
    // One arg call with three strings replaces all the places in a single pass, so a percent sign
    // inside a name is not taken for another place.
    Execute(conn,
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(u','), marks.join(u',')),
            values);
}

// Shared by the administrator's and the ordinary account, whose values must both follow this
// order.
const QStringList kAccountColumns = {Schema::Account::UserId, Schema::Account::Password,
                                     Schema::Account::Grade};

// Runs inside the transaction of WriteLibraryRows' caller, so a failure at any row leaves the
// commit undone for the whole library.
void AddDemoLibrary(const ConnectionPtr &conn, const QString &ordinaryPassword) {
    Insert(conn, Schema::Table::Account, kAccountColumns,
           {kOrdinaryDemoAccount, HashPassword(ordinaryPassword), Schema::Account::OrdinaryGrade});
    const QStringList bookColumns = {
        Schema::Book::Number, Schema::Book::Isbn,      Schema::Book::StockedTime,   Schema::Book::Title,
        Schema::Book::Author, Schema::Book::Publisher, Schema::Book::PublishedDate, Schema::Book::Category,
        Schema::Book::Price,  Schema::Book::Copies,    Schema::Book::Status};
    // Each book starts as one copy, in the library, without a lent time; the loans below change
    // that for the books they name.
    for (const DemoBook &b : kDemoBooks) {
        Insert(conn, Schema::Table::Book, bookColumns,
               {b.number, b.isbn, u"2024-09-01", b.title, b.author, b.publisher, b.published, b.category,
                b.price, u"1", Schema::Status::InLibrary});
    }
    const QStringList readerColumns = {Schema::Reader::Card,  Schema::Reader::Name,
                                       Schema::Reader::Sex,   Schema::Reader::Identity,
                                       Schema::Reader::Class, Schema::Reader::BooksHeld};
    for (const DemoReader &r : kDemoReaders)
        Insert(conn, Schema::Table::Reader, readerColumns,
               {r.card, r.name, r.sex, r.identity, r.className, 0});

    // Read once, so that all the loans are dated from the same instant.
    const QDateTime now = Now();
    // The database does the adding, so a reader given a second loan in kDemoLoans would end at 2
    // without any counting here.
    const QString countLoan = QStringLiteral("UPDATE %1 SET %2 = %2 + 1 WHERE %3")
                                  .arg(Schema::Table::Reader, QuotedName(Schema::Reader::BooksHeld),
                                       Sql::Equals(conn->dialect(), Schema::Reader::Card));
    // Its parameters are, in order, the status, the lent time and the book's number.
    const QString markLent =
        QStringLiteral("UPDATE %1 SET %2 = ?, %3 = ? WHERE %4")
            .arg(Schema::Table::Book, QuotedName(Schema::Book::Status), QuotedName(Schema::Book::LentTime),
                 Sql::Equals(conn->dialect(), Schema::Book::Number));
    for (const DemoLoan &loan : kDemoLoans) {
        // One hour earlier than a whole number of days. With 37 days ago and a period of 30, the
        // loan falls due 7 days and 1 hour before now; with 5 and 30, it has 25 days less an hour
        // left.
        const QDateTime lent = now.addDays(-loan.daysAgo).addSecs(-3600);
        Insert(conn, Schema::Table::Loan,
               {Schema::Loan::Book, Schema::Loan::LentTime, Schema::Loan::DueTime, Schema::Loan::Reader},
               {loan.book, lent, lent.addDays(loan.period), loan.card});
        // The loan row, the reader's count and the book's status state the same fact three times,
        // so the three writes belong together.
        Execute(conn, countLoan, {loan.card});
        Execute(conn, markLent, {Schema::Status::Lent, lent, loan.book});
    }
}

}  // namespace

// Expects empty tables and commits nothing. The rule row lets a teacher hold 10 books for 60 days
// and a student 5 books for 30 days.
void WriteLibraryRows(const ConnectionPtr &conn, const NewLibrary &library) {
    Insert(conn, Schema::Table::Rule,
           {Schema::Rule::TeacherBooks, Schema::Rule::StudentBooks, Schema::Rule::TeacherDays,
            Schema::Rule::StudentDays},
           {10, 5, 60, 30});
    Insert(conn, Schema::Table::Account, kAccountColumns,
           {Schema::kProtectedAccount, HashPassword(library.administratorPassword),
            Schema::Account::AdministratorGrade});
    // The ordinary password is read only here; without the demonstration library it is ignored.
    if (library.demo)
        AddDemoLibrary(conn, library.ordinaryPassword);
}

void CreateLibrary(const QString &directory, const NewLibrary &library) {
    const QDir dir(directory);
    // Asked before NewFile makes the same check, because the access passed to it is worked out
    // from this directory first.
    if (!dir.exists())
        throw DbError(QStringLiteral("目录 %1 不存在。").arg(QDir::toNativeSeparators(directory)),
                      StoreErrors::NotALibrary);
    // An installed library's directory is its group's (the library's staff): the library is theirs
    // to write too, whoever made it and whatever the umask, and nobody else's to read.
    NewFile file(dir.filePath(Schema::FileName), platform::NewLibraryAccessIn(directory),
                 StoreErrors::NotALibrary);
    // The tables must exist before the rows can go in, and the file is made under its temporary
    // path, not the library's name.
    Schema::CreateLibraryFile(file.path());
    {
        // The block ends the transaction and then the connection before the file is renamed. If
        // anything in it throws, both are gone by the time the destructor of `file` removes the
        // unfinished library.
        ConnectionPtr conn = OpenLibraryConnection(file.path());
        Transaction transaction(conn);
        WriteLibraryRows(conn, library);
        transaction.Commit();
    }
    file.PutInPlace();
}
