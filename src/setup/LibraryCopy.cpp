#include "setup/LibraryCopy.h"

#include "db/Schema.h"

using namespace Qt::Literals::StringLiterals;

namespace {

using namespace Schema;

QString SelectAll(const QString &table, const QStringList &columns) {
    // rowid is the row identity on both stores: the order rows were added in, which the commands
    // that take "the first row found" (a return's loan) rely on.
    return u"SELECT %1 FROM %2 ORDER BY rowid"_s.arg(columns.join(u", "_s), table);
}

// A value as it is compared between the stores: date-times are the same text on both.
QString Shown(const Value &value) {
    if (value.isNull())
        return u"（空）"_s;
    QString text = value.toText();
    if (text.size() > 40)
        text = text.left(40) + u"…"_s;
    return u"“"_s + text + u"”"_s;
}

bool Same(const Value &a, const Value &b) {
    return a.isNull() == b.isNull() && a.toText() == b.toText();
}

}  // namespace

const QList<std::pair<QString, QStringList>> &LibraryTables() {
    static const QList<std::pair<QString, QStringList>> tables = {
        {Table::Rule, {Rule::TeacherBooks, Rule::StudentBooks, Rule::TeacherDays, Rule::StudentDays}},
        {Table::Account, {Account::UserId, Account::Password, Account::Grade}},
        {Table::Reader,
         {Reader::Card, Reader::Name, Reader::Sex, Reader::Identity, Reader::Class, Reader::BooksHeld}},
        {Table::Book,
         {Book::Number, Book::Isbn, Book::StockedTime, Book::Title, Book::Author, Book::Publisher,
          Book::PublishedDate, Book::Category, Book::Price, Book::Copies, Book::Status, Book::LentTime}},
        {Table::Loan, {Loan::Book, Loan::LentTime, Loan::DueTime, Loan::Reader}},
    };
    return tables;
}

qint64 LibraryRowCount(const ConnectionPtr &conn) {
    qint64 rows = 0;
    for (const auto &[table, columns] : LibraryTables())
        rows += Execute(conn, u"SELECT count(*) FROM "_s + table).Field(0).toInteger();
    return rows;
}

qint64 CopyLibraryRows(const ConnectionPtr &from, const ConnectionPtr &to) {
    qint64 copied = 0;
    for (const auto &[table, columns] : LibraryTables()) {
        QStringList marks;
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks << u"?"_s;
        const QString insert =
            u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(table, columns.join(u", "_s), marks.join(u", "_s));
        Recordset rows = Execute(from, SelectAll(table, columns));
        for (int row = 1; !rows.Eof(); rows.MoveNext(), ++row) {
            Params values;
            for (int c = 0; c < columns.size(); ++c)
                values << rows.Field(c);
            try {
                Execute(to, insert, values);
            } catch (const DbError &e) {
                throw DbError(
                    u"%1 表的第 %2 行无法写入：%3"_s.arg(table, QString::number(row), e.description()),
                    e.number());
            }
            ++copied;
        }
    }
    return copied;
}

QStringList CompareLibraryRows(const ConnectionPtr &from, const ConnectionPtr &to) {
    QStringList differences;
    for (const auto &[table, columns] : LibraryTables()) {
        Recordset a = Execute(from, SelectAll(table, columns));
        Recordset b = Execute(to, SelectAll(table, columns));
        if (a.RecordCount() != b.RecordCount()) {
            differences << u"%1 表：原有 %2 行，新的有 %3 行。"_s.arg(table, QString::number(a.RecordCount()),
                                                                      QString::number(b.RecordCount()));
            continue;
        }
        for (int row = 1; !a.Eof(); a.MoveNext(), b.MoveNext(), ++row) {
            int column = 0;
            while (column < columns.size() && Same(a.Field(column), b.Field(column)))
                ++column;
            if (column < columns.size()) {
                differences << u"%1 表第 %2 行的 %3：原为 %4，新的是 %5。"_s.arg(
                    table, QString::number(row), columns[column], Shown(a.Field(column)),
                    Shown(b.Field(column)));
                break;
            }
        }
    }
    return differences;
}
