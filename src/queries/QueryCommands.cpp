/*
 * Turns a column choice and typed text into a query, runs it, and tells the operator about refused
 * input and database failures. Each command first checks the column against a list, because its
 * name becomes part of the SQL, while typed text travels only as a parameter. Loans come back as a
 * recordset; books and readers are loaded into the caller's DataControl, which needs its command
 * type and record source set before Refresh. SortRows then works on whatever that control holds.
 */
#include "queries/QueryCommands.h"

#include "db/Schema.h"
#include "db/Statements.h"
#include "notices/ShowMessage.h"

using namespace Qt::Literals::StringLiterals;

namespace Queries {

// The combo boxes list the column names themselves.
const QStringList LoanSearchColumns{Schema::Loan::Book, Schema::Loan::Reader};
const QStringList BookSearchColumns{Schema::Book::Number, Schema::Book::Title, Schema::Book::Author,
                                    Schema::Book::Isbn, Schema::Book::Status};
// Separate from BookSearchColumns: the order differs, and the status can be searched but not
// sorted by.
const QStringList BookSortColumns{Schema::Book::Number, Schema::Book::Title, Schema::Book::Isbn,
                                  Schema::Book::Author};
const QStringList ReaderSearchColumns{Schema::Reader::Card, Schema::Reader::Name, Schema::Reader::Class};
const QStringList ReaderSortColumns{Schema::Reader::Card, Schema::Reader::Name, Schema::Reader::Class};

namespace {

const QString kSearchTitle = u"系统提示"_s;

// The column is always one of the fixed list entries above, never typed text.
// LIKE finds the candidates through the column's index; begins_with then compares the whole
// typed text, which LIKE cannot do past a NUL. The rows come in the index's order, the column's
// then the order they were added in, on either store.
QString BeginsWithSql(const Dialect &sql, const QString &table, const QString &column) {
    const QString quoted = QuotedName(column);
    return u"select * from %1 where %2 order by %3, %4"_s.arg(
        table, sql.caseBlindBeginsWith(quoted), Sql::OrderKey(sql, column, quoted), sql.insertionOrder());
}

}  // namespace

QString LoanSearchSql(const Dialect &sql, const QString &column) {
    return BeginsWithSql(sql, Schema::Table::Loan, column);
}

QString BookSearchSql(const Dialect &sql, const QString &column) {
    return BeginsWithSql(sql, Schema::Table::Book, column);
}

QString ReaderSearchSql(const Dialect &sql, const QString &column) {
    return Sql::RowsWhere(sql, Schema::Table::Reader, column).text(sql);
}

// Gives two values, the LIKE pattern first and the whole typed text second. The pattern stops
// before the first NUL: "ab", NUL, "c" gives "ab%" plus the full four characters, while plain "ab"
// gives "ab%" and "ab". The "%" is added after escaping, so it stays a wildcard.
Params BeginsWithParams(const QString &typed) {
    const qsizetype nul = typed.indexOf(QChar(u'\0'));
    return {EscapeLikePattern(nul < 0 ? typed : typed.left(nul)) + u"%"_s, typed};
}

std::optional<Recordset> SearchLoans(const ConnectionPtr &conn, const QString &mode, const QString &text) {
    // Empty text is refused because its pattern would be a bare "%", which fits any value.
    if (!LoanSearchColumns.contains(mode) || text.isEmpty()) {
        ShowMessage(u"请输入借书证号和所借图书编号"_s, MessageIcon::Information, MessageButtons::Ok,
                    kSearchTitle);
        return std::nullopt;
    }
    try {
        // Thrown inside the try, so a missing connection ends in the same notice as a failed
        // query, before conn is dereferenced below.
        if (!conn)
            throw DbError(u"数据库连接已经关闭。"_s, StoreErrors::NotALibrary);
        Recordset found = OpenRecords(conn, LoanSearchSql(conn->dialect(), mode), BeginsWithParams(text),
                                      CursorLocation::Client, LockType::ReadOnly);
        if (found.RecordCount() >= 1)
            return found;
        ShowMessage(u"对不起，没有找到相关记录"_s, MessageIcon::Information, MessageButtons::Ok,
                    kSearchTitle);
    } catch (const DbError &failure) {
        GeneralFailureNotice(failure);
    }
    return std::nullopt;
}

void SearchBooks(DataControl &control, const QString &column, const QString &text) {
    if (!BookSearchColumns.contains(column) || text.isEmpty()) {
        ShowMessage(u"请输入借书证号和所借图书编号"_s, MessageIcon::Information, MessageButtons::Ok,
                    kSearchTitle);
        return;
    }
    try {
        control.setCommandType(DataControl::CommandType::Text);
        // The column is captured by value, so the function stays valid if the control calls it
        // after this search has returned.
        control.setRecordSource([column](const Dialect &sql) { return BookSearchSql(sql, column); },
                                BeginsWithParams(text));
        control.Refresh();
        // By now the control has been refreshed, so a search without matches has already replaced
        // the earlier rows when the message appears.
        if (control.rows()->RecordCount() >= 1)
            return;
        ShowMessage(u"对不起，没有找到相关记录"_s, MessageIcon::Information, MessageButtons::Ok,
                    kSearchTitle);
    } catch (const DbError &failure) {
        GeneralFailureNotice(failure);
    }
}

// The text goes in as the single parameter, unescaped and without a "%", since this is an equality
// search. No match brings no message here, unlike the book search.
void SearchReaders(DataControl &control, const QString &column, const QString &text) {
    if (text.isEmpty() || !ReaderSearchColumns.contains(column)) {
        ShowMessage(u"请选择查询方式，然后填写查询内容"_s);
        return;
    }
    try {
        control.setCommandType(DataControl::CommandType::Text);
        control.setRecordSource([column](const Dialect &sql) { return ReaderSearchSql(sql, column); },
                                {text});
        control.Refresh();
    } catch (const DbError &failure) {
        GeneralFailureNotice(failure);
    }
}

void SortRows(DataControl &control, const QStringList &entries, const QString &column, bool descending) {
    // The check comes before " DESC" is added, so the entries hold bare column names and the
    // direction comes only from the flag.
    if (!entries.contains(column)) {
        ShowMessage(u"请选择排序方式"_s, MessageIcon::Stop, MessageButtons::Ok);
        return;
    }
    try {
        control.Sort(descending ? column + u" DESC"_s : column);
    } catch (const DbError &failure) {
        SortFailureNotice(failure);
    }
}

}  // namespace Queries
