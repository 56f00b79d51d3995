/*
 * Turns a filled-in entry into a stored reader row. AddReader goes from cheap checks to costly
 * ones: empty fields, then the yes/no question, and the database is opened only after the answer.
 * One recordset serves both the search for an existing card and the insert. The question and the
 * row take their sex and identity words from the same two helpers, so the operator confirms the
 * values that are stored.
 */
#include "records/ReaderCommands.h"

#include "core/OpenLibrary.h"
#include "db/Schema.h"
#include "db/Statements.h"
#include "db/Store.h"
#include "notices/ShowMessage.h"

using namespace Qt::Literals::StringLiterals;

namespace {
const QString kGap = u"      "_s;  // six blanks between the parts of the question
}

QString SexText(const ReaderEntry &entry) {
    return entry.male ? Schema::Sex::Male : Schema::Sex::Female;
}

QString IdentityText(const ReaderEntry &entry) {
    return entry.student ? Schema::Identity::Student : Schema::Identity::Teacher;
}

QString ReaderConfirmationPrompt(const ReaderEntry &entry) {
    return u"姓名 :"_s + kGap + entry.name + kGap + u"借书证号"_s + kGap + entry.card + kGap + CrLf +
           u"性别 :"_s + kGap + SexText(entry) + kGap + u"身份 :"_s + kGap + IdentityText(entry) + CrLf +
           u"班级:"_s + kGap + entry.className;
}

void AddReader(const ReaderEntry &entry) {
    const QString title = u"系统提示"_s;
    // Only the empty text counts as missing; the class is required for teachers too.
    if (entry.name.isEmpty() || entry.card.isEmpty() || entry.className.isEmpty()) {
        ShowMessage(u"请把信息输入完整 "_s, MessageIcon::Information, MessageButtons::Ok, title);
        return;
    }
    if (ShowMessage(ReaderConfirmationPrompt(entry), MessageIcon::Question, MessageButtons::YesNo,
                    u"确认信息"_s) == MessageAnswer::No)
        return;

    // Both live outside the try because the handler needs them: a failure while opening or
    // counting leaves started false, and then there is no pending row to cancel.
    Recordset rs;
    bool started = false;
    try {
        const ConnectionPtr conn = OpenLibraryConnection();
        rs = OpenRecords(conn, Sql::RowsWhere(conn->dialect(), Schema::Table::Reader, Schema::Reader::Card),
                         {entry.card});
        // One match is enough to refuse the card. With no match the same recordset, though empty,
        // takes the new row.
        if (rs.RecordCount() >= 1) {
            ShowMessage(u"已有这个读者编号"_s, MessageIcon::Stop, MessageButtons::Ok, title);
            return;
        }
        rs.AddNew();
        started = true;
        rs.SetField(Schema::Reader::Card, entry.card);
        rs.SetField(Schema::Reader::Name, entry.name);
        rs.SetField(Schema::Reader::Sex, SexText(entry));
        rs.SetField(Schema::Reader::Identity, IdentityText(entry));
        rs.SetField(Schema::Reader::Class, entry.className);
        // Another desk registering the same card meanwhile is refused here by the unique index.
        rs.Update();
        // Cleared straight after the store, so a later failure cannot cancel a row that is already
        // written.
        started = false;
        ShowMessage(u"新读者添加成功！"_s, MessageIcon::Information, MessageButtons::Ok, title);
    } catch (const DbError &failure) {
        GeneralFailureNotice(failure);
        if (started)
            rs.CancelUpdate();
    }
}
