#include "records/DeleteCommands.h"

#include "db/Store.h"
#include "notices/ShowMessage.h"

#include <exception>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kTitle = u"系统提示"_s;
const QString kDoneTitle = u"系统通知"_s;

// The number must be typed twice, identically (letter case and blanks count). Both commands speak
// of the book number here; only the book command's empty-field box carries a title.
std::optional<FieldsAfter> RefuseTypedNumbers(const QString &number, const QString &confirmation,
                                              const std::optional<QString> &emptyTitle) {
    if (number.isEmpty() || confirmation.isEmpty()) {
        ShowMessage(u"请输入图书编号并确认"_s, MessageIcon::Stop, MessageButtons::Ok, emptyTitle);
        return FieldsAfter::Keep;
    }
    if (number != confirmation) {
        ShowMessage(u"两次输入的图书编号不一直，请重新输入"_s, MessageIcon::Stop, MessageButtons::Ok, kTitle);
        return FieldsAfter::ClearBoth;
    }
    return std::nullopt;
}

void ReportFailure(const std::exception &failure) {
    if (const auto *store = dynamic_cast<const DbError *>(&failure))
        GeneralFailureNotice(*store);
    else
        GeneralFailureNotice(QString::fromLocal8Bit(failure.what()));
}

}  // namespace

FieldsAfter DeleteBook(const QString &number, const QString &confirmation) {
    if (const auto refused = RefuseTypedNumbers(number, confirmation, kTitle))
        return *refused;
    try {
        const ConnectionPtr conn = OpenLibraryConnection();
        Recordset rs = OpenRecords(conn, u"select * from book where 图书编号 = ?"_s, {number});
        if (rs.RecordCount() == 0) {
            ShowMessage(u"没有这个图书编号"_s, MessageIcon::None, MessageButtons::Ok);
            return FieldsAfter::Keep;
        }
        // A status that holds no value at all does not count as differing from "在馆".
        const Value status = rs.Field(u"状况"_s);
        if (!status.isNull() && status.toText() != u"在馆") {
            ShowMessage(
                u"图书不在馆，应先归还才能被删除。"_s + CrLf + u"如图书丢失应先清除借书记录才可删除"_s,
                MessageIcon::Information, MessageButtons::Ok, kTitle);
            return FieldsAfter::Keep;
        }
        const QString prompt = u"确认要删除: 编号  "_s + number + u"  书名  "_s +
                               rs.Field(u"书名"_s).toText() + u"  ISBN  "_s + rs.Field(u"ISBN"_s).toText() +
                               u"  作者  "_s + rs.Field(u"作者"_s).toText() + u"  出版社  "_s +
                               rs.Field(u"出版社"_s).toText() + u" 的图书么？"_s;
        if (ShowMessage(prompt, MessageIcon::Question, MessageButtons::YesNo, kTitle) == MessageAnswer::No)
            return FieldsAfter::Keep;
        rs.Delete();
        rs.Update();
        ShowMessage(u"删除图书成功!"_s, MessageIcon::Information, MessageButtons::Ok, kDoneTitle);
    } catch (const std::exception &failure) {
        ReportFailure(failure);
    }
    return FieldsAfter::Keep;
}

FieldsAfter DeleteReader(const QString &card, const QString &confirmation) {
    if (const auto refused = RefuseTypedNumbers(card, confirmation, std::nullopt))
        return *refused;
    try {
        const ConnectionPtr conn = OpenLibraryConnection();
        Recordset rs = OpenRecords(conn, u"select * from reader where 借书证号 = ?"_s, {card});
        if (rs.RecordCount() == 0) {
            ShowMessage(u"没有这个借书证号"_s, MessageIcon::Stop, MessageButtons::Ok, kTitle);
            return FieldsAfter::Keep;
        }
        // A count that holds no value at all does not count as differing from 0.
        const Value books = rs.Field(u"借书数"_s);
        if (!books.isNull() && books.toInteger() != 0) {
            ShowMessage(u"该读者有没有归还的书不能被删除"_s + CrLf + u"如图书丢失应先清除借书记录才可删除"_s,
                        MessageIcon::Information, MessageButtons::Ok, kTitle);
            return FieldsAfter::Keep;
        }
        const QString prompt = u"确认要删除:  借书证号  "_s + card + u"  姓名  "_s +
                               rs.Field(u"姓名"_s).toText() + u"  班级  "_s + rs.Field(u"班级"_s).toText() +
                               u"  身份  "_s + rs.Field(u"身份"_s).toText() + u"  性别  "_s +
                               rs.Field(u"性别"_s).toText() + u" 的读者么？"_s;
        if (ShowMessage(prompt, MessageIcon::Question, MessageButtons::YesNo, kTitle) == MessageAnswer::No)
            return FieldsAfter::Keep;
        rs.Delete();
        rs.Update();
        ShowMessage(u"删除读者成功!"_s, MessageIcon::Information, MessageButtons::Ok, kDoneTitle);
    } catch (const std::exception &failure) {
        ReportFailure(failure);
    }
    return FieldsAfter::Keep;
}
