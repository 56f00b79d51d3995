/*
 * Adds one book after checking the required fields and looking for its number in the book table.
 * The record set opened for that lookup also takes the new row, so check and insert share one
 * connection. Each outcome ends in a message to the operator, and database errors from opening to
 * saving meet in one handler.
 */
#include "records/BookCommands.h"

#include "core/OpenLibrary.h"
#include "db/Schema.h"
#include "db/Statements.h"
#include "db/Store.h"
#include "notices/ShowMessage.h"

using namespace Qt::Literals::StringLiterals;

void AddBook(const BookEntry &entry) {
    const QString title = u"系统提示"_s;
    // Only the empty text counts as missing: blanks are a value the operator typed.
    if (entry.number.isEmpty() || entry.title.isEmpty() || entry.isbn.isEmpty() || entry.author.isEmpty()) {
        ShowMessage(u"请至少输入书名，作者，图书编号和ISBN号"_s, MessageIcon::Information, MessageButtons::Ok,
                    title);
        return;
    }
    try {
        const ConnectionPtr conn = OpenLibraryConnection();
        // Selects only rows with the typed number: one row or more means it is taken, while an
        // empty set is ready to receive the new record.
        Recordset rs = OpenRecords(
            conn, Sql::RowsWhere(conn->dialect(), Schema::Table::Book, Schema::Book::Number), {entry.number});
        if (rs.RecordCount() >= 1) {
            ShowMessage(u"已有这个图书编号"_s, MessageIcon::Information, MessageButtons::Ok, title);
            return;
        }
        rs.AddNew();
        rs.SetField(Schema::Book::Number, entry.number);
        rs.SetField(Schema::Book::Isbn, entry.isbn);
        rs.SetField(Schema::Book::StockedTime, entry.stockTime);
        rs.SetField(Schema::Book::Title, entry.title);
        rs.SetField(Schema::Book::Author, entry.author);
        rs.SetField(Schema::Book::Publisher, entry.publisher);
        rs.SetField(Schema::Book::PublishedDate, entry.publishDate);
        rs.SetField(Schema::Book::Category, entry.category);
        rs.SetField(Schema::Book::Price, entry.price);
        rs.SetField(Schema::Book::Copies, entry.volumes);
        // The status is not typed: a new book starts as in the library, the one status that lets
        // DeleteBook remove it unless the column is null.
        rs.SetField(Schema::Book::Status, Schema::Status::InLibrary);
        // Another desk adding the same number meanwhile is refused here by the unique index.
        rs.Update();
        // Reached only if Update did not throw, so a refused row is never reported as added.
        ShowMessage(u"新图书添加成功！"_s, MessageIcon::Information, MessageButtons::Ok, title);
    } catch (const DbError &failure) {
        GeneralFailureNotice(failure);
    }
}
