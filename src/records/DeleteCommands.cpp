#include "records/DeleteCommands.h"

#include "core/OpenLibrary.h"
#include "core/ShellCommands.h"
#include "db/Schema.h"
#include "db/Statements.h"
#include "db/Store.h"
#include "notices/ShowMessage.h"

#include <QList>

#include <optional>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kTitle = u"系统提示"_s;
const QString kDoneTitle = u"系统通知"_s;

struct Box {
    QString prompt;
    MessageIcon icon;
    std::optional<QString> title;
};

// The book and the reader deletion run the same steps; this is all that tells them apart.
struct Deletion {
    QString table;
    QString key;  // the column the typed number is looked up in
    std::optional<QString> emptyTitle;
    Box unknown;
    // The row stays while this column holds a value that differs from the deletable one.
    QString guardColumn;
    bool (*guardDiffers)(const Value &);
    QString refusal;  // the first line of the refusal
    // The question: the head, the number as typed, each label with its column's text, the tail.
    QString questionHead;
    QList<std::pair<QString, QString>> shown;
    QString questionTail;
    QString done;
};

// The number must be typed twice, identically (letter case and blanks count). Both deletions speak
// of the book number in these two refusals.
FieldsAfter DeleteTyped(const Deletion &deletion, const QString &number, const QString &confirmation) {
    if (!DeleteAuthority())
        return FieldsAfter::Keep;
    if (number.isEmpty() || confirmation.isEmpty()) {
        ShowMessage(u"请输入图书编号并确认"_s, MessageIcon::Stop, MessageButtons::Ok, deletion.emptyTitle);
        return FieldsAfter::Keep;
    }
    if (number != confirmation) {
        ShowMessage(u"两次输入的图书编号不一直，请重新输入"_s, MessageIcon::Stop, MessageButtons::Ok, kTitle);
        return FieldsAfter::ClearBoth;
    }
    try {
        const ConnectionPtr conn = OpenLibraryConnection();
        Recordset rs =
            OpenRecords(conn, Sql::RowsWhere(conn->dialect(), deletion.table, deletion.key), {number});
        if (rs.RecordCount() == 0) {
            ShowMessage(deletion.unknown.prompt, deletion.unknown.icon, MessageButtons::Ok,
                        deletion.unknown.title);
            return FieldsAfter::Keep;
        }
        // A column that holds no value at all does not count as differing.
        const Value guard = rs.Field(deletion.guardColumn);
        if (!guard.isNull() && deletion.guardDiffers(guard)) {
            ShowMessage(deletion.refusal + CrLf + u"如图书丢失应先清除借书记录才可删除"_s,
                        MessageIcon::Information, MessageButtons::Ok, kTitle);
            return FieldsAfter::Keep;
        }
        QString prompt = deletion.questionHead + number;
        for (const auto &[label, column] : deletion.shown)
            prompt += label + rs.Field(column).toText();
        prompt += deletion.questionTail;
        if (ShowMessage(prompt, MessageIcon::Question, MessageButtons::YesNo, kTitle) == MessageAnswer::No)
            return FieldsAfter::Keep;
        rs.Delete();
        rs.Update();
        ShowMessage(deletion.done, MessageIcon::Information, MessageButtons::Ok, kDoneTitle);
    } catch (const DbError &failure) {
        GeneralFailureNotice(failure);
    }
    return FieldsAfter::Keep;
}

}  // namespace

FieldsAfter DeleteBook(const QString &number, const QString &confirmation) {
    const Deletion book{
        .table = Schema::Table::Book,
        .key = Schema::Book::Number,
        .emptyTitle = kTitle,
        .unknown = {u"没有这个图书编号"_s, MessageIcon::None, std::nullopt},
        .guardColumn = Schema::Book::Status,
        .guardDiffers = [](const Value &status) { return status.toText() != Schema::Status::InLibrary; },
        .refusal = u"图书不在馆，应先归还才能被删除。"_s,
        .questionHead = u"确认要删除: 编号  "_s,
        .shown = {{u"  书名  "_s, Schema::Book::Title},
                  {u"  ISBN  "_s, Schema::Book::Isbn},
                  {u"  作者  "_s, Schema::Book::Author},
                  {u"  出版社  "_s, Schema::Book::Publisher}},
        .questionTail = u" 的图书么？"_s,
        .done = u"删除图书成功!"_s,
    };
    return DeleteTyped(book, number, confirmation);
}

FieldsAfter DeleteReader(const QString &card, const QString &confirmation) {
    const Deletion reader{
        .table = Schema::Table::Reader,
        .key = Schema::Reader::Card,
        .emptyTitle = std::nullopt,
        .unknown = {u"没有这个借书证号"_s, MessageIcon::Stop, kTitle},
        .guardColumn = Schema::Reader::BooksHeld,
        .guardDiffers = [](const Value &books) { return books.toInteger() != 0; },
        .refusal = u"该读者有没有归还的书不能被删除"_s,
        .questionHead = u"确认要删除:  借书证号  "_s,
        .shown = {{u"  姓名  "_s, Schema::Reader::Name},
                  {u"  班级  "_s, Schema::Reader::Class},
                  {u"  身份  "_s, Schema::Reader::Identity},
                  {u"  性别  "_s, Schema::Reader::Sex}},
        .questionTail = u" 的读者么？"_s,
        .done = u"删除读者成功!"_s,
    };
    return DeleteTyped(reader, card, confirmation);
}
