/*
 * Examines a library and returns what is wrong with it as a list of sentences; an empty list means
 * nothing was found. The checks append to one shared list and run in a fixed order: the storage of
 * a library file, then the rules and accounts, the readers' counts, the books' statuses and the
 * loans' targets. Damage to the storage ends the run before the bookkeeping is read. The loan
 * table is the yardstick: counts and statuses are compared with the loans found there, and the
 * loans in turn with the books and readers they name. A database error becomes an entry in the
 * list.
 */
#include "setup/LibraryCheck.h"

#include "core/OpenLibrary.h"
#include "db/Schema.h"
#include "db/Statements.h"
#include "db/Store.h"
#include "platform/Platform.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

// A null and an empty text look different in the result: null gives the word in brackets without
// quotes, an empty text gives a bare pair of quotes. With a limit of 60, a text of 61 characters
// shows its first 60 and an ellipsis, while one of exactly 60 stays whole.
QString ShownInProblem(const Value &value, qsizetype limit) {
    if (value.isNull())
        return u"（空）"_s;
    QString text = value.toText();
    if (text.size() > limit)
        text = text.left(limit) + u"…"_s;
    return u"“"_s + text + u"”"_s;
}

namespace {

QString Shown(const Value &value) {
    return ShownInProblem(value, 60);
}

using namespace Schema;

void CheckIntegrity(const ConnectionPtr &conn, QStringList &problems) {
    Recordset rs = Execute(conn, u"PRAGMA integrity_check"_s);
    for (; !rs.Eof(); rs.MoveNext()) {
        const QString line = rs.Field(0).toText();
        if (line != u"ok")
            problems << u"数据库文件的存储结构有错：%1"_s.arg(line);
    }
}

// count(*) without grouping yields one row even for an empty table, so the field is read without
// asking Eof first. The name goes into the SQL unquoted; pass a table name from Schema.
qint64 CountRows(const ConnectionPtr &conn, const QString &table) {
    return Execute(conn, u"SELECT count(*) FROM "_s + table).Field(0).toInteger();
}

void CheckRules(const ConnectionPtr &conn, QStringList &problems) {
    const qint64 rules = CountRows(conn, Table::Rule);
    if (rules == 0)
        problems << u"借阅规则（%1 表）没有记录，程序无法启动。"_s.arg(Table::Rule);
    else if (rules > 1)
        problems
            << u"借阅规则（%1 表）有 %2 条记录，只应有一条；程序只使用第一条。"_s.arg(Table::Rule).arg(rules);
    if (CountRows(conn, Table::Account) == 0)
        problems << u"没有任何操作员帐号（%1 表为空），无人能够登录。"_s.arg(Table::Account);
}

// The loans of a reader as the borrowing and returning commands find them: the card compared
// without regard to letter case.
QString LoansOfReader(const Dialect &sql) {
    // A subquery that refers to the surrounding row, so the query it is put into must name the
    // reader table r.
    return u"(SELECT count(*) FROM %1 l WHERE %2)"_s.arg(
        Table::Loan, Sql::Equals(sql, Loan::Reader, u"l."_s + QuotedName(Loan::Reader),
                                 u"r."_s + QuotedName(Reader::Card)));
}

// Like LoansOfReader, but the surrounding query must name the book table b.
QString LoansOfBook(const Dialect &sql) {
    return u"(SELECT count(*) FROM %1 l WHERE %2)"_s.arg(
        Table::Loan,
        Sql::Equals(sql, Loan::Book, u"l."_s + QuotedName(Loan::Book), u"b."_s + QuotedName(Book::Number)));
}

// IS DISTINCT FROM treats null as a value of its own: a reader with a null count and no loans is
// listed, where a plain <> would drop the row. A stored 2 beside three loans is listed too, a
// stored 3 is not.
void CheckReaderCounts(const ConnectionPtr &conn, QStringList &problems) {
    Recordset rs =
        Execute(conn, u"SELECT r.%1, r.%2, %3 FROM %4 r WHERE r.%2 IS DISTINCT FROM %3 ORDER BY %5"_s.arg(
                          QuotedName(Reader::Card), QuotedName(Reader::BooksHeld),
                          LoansOfReader(conn->dialect()), Table::Reader,
                          Sql::OrderKey(conn->dialect(), Reader::Card, u"r."_s + QuotedName(Reader::Card))));
    for (; !rs.Eof(); rs.MoveNext()) {
        problems << u"读者 %1 的借书数是 %2，借阅记录却是 %3 本。"_s.arg(
            Shown(rs.Field(0)), rs.Field(1).isNull() ? u"空"_s : rs.Field(1).toText(), rs.Field(2).toText());
    }
}

// Here the query returns all books and the loop judges them, because what counts as wrong depends
// on the status. Lent needs exactly one loan, in the library needs none, and any other status is a
// problem whatever the loans.
void CheckBookStatus(const ConnectionPtr &conn, QStringList &problems) {
    Recordset rs =
        Execute(conn, u"SELECT b.%1, b.%2, %3 FROM %4 b ORDER BY %5"_s.arg(
                          QuotedName(Book::Number), QuotedName(Book::Status), LoansOfBook(conn->dialect()),
                          Table::Book,
                          Sql::OrderKey(conn->dialect(), Book::Number, u"b."_s + QuotedName(Book::Number))));
    for (; !rs.Eof(); rs.MoveNext()) {
        const Value number = rs.Field(0);
        const QString status = rs.Field(1).toText();
        const qint64 loans = rs.Field(2).toInteger();
        // The status is compared exactly, as the borrowing command does.
        if (status == Status::Lent) {
            if (loans == 0)
                problems << u"图书 %1 的状况是“%2”，但没有它的借阅记录。"_s.arg(Shown(number), Status::Lent);
            else if (loans > 1)
                problems << u"图书 %1 有 %2 条借阅记录，一本书只能有一条。"_s.arg(Shown(number)).arg(loans);
        } else if (status == Status::InLibrary) {
            if (loans > 0)
                problems << u"图书 %1 的状况是“%2”，但有 %3 条它的借阅记录。"_s
                                .arg(Shown(number), Status::InLibrary)
                                .arg(loans);
        } else {
            // A status that differs by a stray blank also ends up here; Shown puts it in quotes so
            // that the blank can be seen.
            problems << u"图书 %1 的状况是 %2，应为“%3”或“%4”。"_s.arg(Shown(number), Shown(rs.Field(1)),
                                                                       Status::InLibrary, Status::Lent);
        }
    }
}

// Looks from the loans outwards, which the other checks cannot do: they start from existing
// readers and books, so a loan naming a missing one would go unnoticed. One loan can yield two
// problems, when both its book and its reader are missing.
void CheckLoanTargets(const ConnectionPtr &conn, QStringList &problems) {
    const Dialect &sql = conn->dialect();
    const QString book = u"l."_s + QuotedName(Loan::Book), reader = u"l."_s + QuotedName(Loan::Reader);
    Recordset rs =
        Execute(conn,
                u"SELECT %1, %2, (SELECT count(*) FROM %3 b WHERE %4),"
                " (SELECT count(*) FROM %5 r WHERE %6) FROM %7 l ORDER BY %8, %9"_s.arg(
                    book, reader, Table::Book,
                    Sql::Equals(sql, Book::Number, u"b."_s + QuotedName(Book::Number), book), Table::Reader,
                    Sql::Equals(sql, Reader::Card, u"r."_s + QuotedName(Reader::Card), reader), Table::Loan,
                    Sql::OrderKey(sql, Loan::Book, book), Sql::OrderKey(sql, Loan::Reader, reader)));
    for (; !rs.Eof(); rs.MoveNext()) {
        const QString loan = u"图书 %1 借给 %2 的借阅记录"_s.arg(Shown(rs.Field(0)), Shown(rs.Field(1)));
        if (rs.Field(2).toInteger() == 0)
            problems << loan + u"所指的图书不存在。"_s;
        if (rs.Field(3).toInteger() == 0)
            problems << loan + u"所指的读者不存在。"_s;
    }
}

}  // namespace

QStringList CheckLibrary(const ConnectionPtr &conn) {
    QStringList problems;
    try {
        // The server keeps its own storage sound; the file is checked page by page.
        if (!conn->onServer())
            CheckIntegrity(conn, problems);
        // The bookkeeping is read only from a structurally sound store.
        if (!problems.isEmpty())
            return problems;
        CheckRules(conn, problems);
        CheckReaderCounts(conn, problems);
        CheckBookStatus(conn, problems);
        CheckLoanTargets(conn, problems);
    } catch (const DbError &e) {
        // The error joins the problems found so far instead of replacing them; the checks after
        // the failing one are not run.
        problems << e.description();
    }
    return problems;
}

// The catch here is for the opening; errors during the checks are already turned into problems by
// the other overload.
QStringList CheckLibrary(const QString &filePath) {
    try {
        return CheckLibrary(OpenLibraryConnection(filePath));
    } catch (const DbError &e) {
        return {e.description()};
    }
}

QString NetworkStorageWarning(const QString &filePath) {
    const QString network = platform::NetworkFileSystem(filePath);
    if (network.isEmpty())
        return {};
    return QStringLiteral(
               "注意：%1 在网络文件系统（%2）上。网络上的文件锁不可靠，两台借还书电脑同时使用时，"
               "图书馆文件可能损坏。请把 libary.mdb 放在借还书电脑自己的硬盘上。")
        .arg(QDir::toNativeSeparators(filePath), network);
}
