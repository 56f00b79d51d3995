#include "records/BookCommands.h"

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
        Recordset rs = OpenRecords(conn, u"select * from book where 图书编号 = ?"_s, {entry.number});
        if (rs.RecordCount() >= 1) {
            ShowMessage(u"已有这个图书编号"_s, MessageIcon::Information, MessageButtons::Ok, title);
            return;
        }
        rs.AddNew();
        rs.SetField(u"图书编号"_s, entry.number);
        rs.SetField(u"ISBN"_s, entry.isbn);
        rs.SetField(u"入库时间"_s, entry.stockTime);
        rs.SetField(u"书名"_s, entry.title);
        rs.SetField(u"作者"_s, entry.author);
        rs.SetField(u"出版社"_s, entry.publisher);
        rs.SetField(u"出版日期"_s, entry.publishDate);
        rs.SetField(u"分类"_s, entry.category);
        rs.SetField(u"价格"_s, entry.price);
        rs.SetField(u"册数"_s, entry.volumes);
        rs.SetField(u"状况"_s, u"在馆"_s);
        // Another desk adding the same number meanwhile is refused here by the unique index.
        rs.Update();
        ShowMessage(u"新图书添加成功！"_s, MessageIcon::Information, MessageButtons::Ok, title);
    } catch (const DbError &failure) {
        GeneralFailureNotice(failure);
    }
}
