#include "settings/SettingsCommands.h"

#include "core/OpenLibrary.h"
#include "core/ServerAccounts.h"
#include "core/ShellCommands.h"
#include "core/gdeclar.h"
#include "db/OperatorCredentials.h"
#include "db/Passwords.h"
#include "db/Schema.h"
#include "db/Statements.h"
#include "db/pg/ServerStore.h"
#include "notices/ShowMessage.h"

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kSystemHint = u"系统提示"_s;

// A null column cannot be shown as a rule value.
QString RuleText(const Recordset &rule, const QString &column) {
    // A null becomes a DbError, so ReadRuleTexts yields all four texts or none.
    const Value v = rule.Field(column);
    if (v.isNull())
        throw DbError(u"无效使用 Null（字段 %1 为空）"_s.arg(column), 94);
    return v.toText();
}

// The login's connection; a window opened before any login attempt has none.
const ConnectionPtr &LoginConnection() {
    // Throwing lets a caller report a missing connection like other database failures. Once this
    // has returned, gConn is known not to be null.
    if (!gdeclar.gConn)
        throw DbError(u"没有打开的数据库连接。"_s, StoreErrors::NotALibrary);
    return gdeclar.gConn;
}

// A rule of the server (no empty password) refuses with its reason; anything else failed.
void ReportAccountFailure(const DbError &failure) {
    if (failure.number() == StoreErrors::RuleRefused)
        ShowMessage(failure.description(), MessageIcon::Exclamation, MessageButtons::Ok, kSystemHint);
    else
        GeneralFailureNotice(failure);
}

}  // namespace

// ---- Lending rules ------------------------------------------------------------------------------

RuleTexts ReadRuleTexts(const Recordset &rule) {
    RuleTexts t;
    t.teacherBooks = RuleText(rule, Schema::Rule::TeacherBooks);
    t.teacherDays = RuleText(rule, Schema::Rule::TeacherDays);
    t.studentBooks = RuleText(rule, Schema::Rule::StudentBooks);
    t.studentDays = RuleText(rule, Schema::Rule::StudentDays);
    return t;
}

QString RuleQuestion(const RuleTexts &t) {
    const QString sixSpaces = u"      "_s;
    // With 5 books and 30 days for teachers the first line reads "教师最大借书量 : 5", six blanks,
    // "教师借书期限30".
    return u"教师最大借书量 : "_s + t.teacherBooks + sixSpaces + u"教师借书期限"_s + t.teacherDays + CrLf +
           u"学生最大借书数 ："_s + t.studentBooks + sixSpaces + u"学生借书期限"_s + t.studentDays;
}

void ChangeRules(Recordset *rule, const RuleTexts &t) {
    if (!RulesAuthority())
        return;
    try {
        if (ShowMessage(RuleQuestion(t), MessageIcon::Question, MessageButtons::YesNo, kSystemHint) ==
            MessageAnswer::No) {
            ShowMessage(u"取消设置,您所做的修改没有被保存到数据库中，系统将继续使用原有配置"_s,
                        MessageIcon::Information, MessageButtons::Ok, kSystemHint);
            return;
        }
        if (!rule)
            throw DbError(u"没有当前记录。"_s, StoreErrors::NoCurrentRow);
        try {
            rule->SetField(Schema::Rule::TeacherBooks, t.teacherBooks);
            rule->SetField(Schema::Rule::TeacherDays, t.teacherDays);
            rule->SetField(Schema::Rule::StudentBooks, t.studentBooks);
            rule->SetField(Schema::Rule::StudentDays, t.studentDays);
            rule->Update();
        } catch (const DbError &) {
            // Nothing reached the file; the next change sets all four columns afresh.
            rule->CancelUpdate();
            throw;
        }
        ShowMessage(u"新规则设置成功。请重新启动借书系统以使用新的设置。"_s +
                        u"如不重新启动系统将继续使用原来的设置！"_s,
                    MessageIcon::Information, MessageButtons::Ok, kSystemHint);
    } catch (const DbError &failure) {
        GeneralFailureNotice(failure);
    }
}

// ---- Password change ----------------------------------------------------------------------------

namespace {

// On the server the password is the role's: the connection logged in as the account of the last
// login, whose row must still be there; the held password follows the change.
void ChangeOwnServerPassword(const ConnectionPtr &conn, const QString &newPassword) {
    const auto current = CurrentOperatorCredentials();
    if (!current || ServerAccounts::FindAccount(conn, gdeclar.gUserName).Eof())
        ThrowNoCurrentRow();
    auto changed = std::make_shared<const OperatorCredentials>(QString::fromUtf8(current->role()),
                                                               TrimBlanks(newPassword));
    ServerAccounts::SetOwnPassword(conn, changed->password());
    SetCurrentOperatorCredentials(std::move(changed));
    // libpq keeps the password each session was opened with and logs in again with it: the
    // login's connection is opened anew and no session with the old password is kept.
    if (gdeclar.gConn && gdeclar.gConn->onServer()) {
        try {
            gdeclar.gConn = OpenLibraryConnection();
        } catch (const DbError &) {
            // The change is made; the next command connects again with the new password.
            gdeclar.gConn.reset();
        }
    }
    CloseKeptServerSessions();
}

}  // namespace

bool ChangePassword(const QString &newPassword, const QString &repeated) {
    try {
        if (newPassword != repeated) {
            ShowMessage(u"两次密码不一致，请重新输入"_s, MessageIcon::Stop, MessageButtons::Ok);
            return false;
        }
        ConnectionPtr conn = OpenLibraryConnection();
        if (conn->onServer()) {
            try {
                ChangeOwnServerPassword(conn, newPassword);
            } catch (const DbError &failure) {
                ReportAccountFailure(failure);
                return false;
            }
            ShowMessage(u"修改成功!"_s, MessageIcon::None, MessageButtons::Ok, u"提示"_s);
            return true;
        }
        Recordset account = OpenRecords(
            conn, Sql::RowsWhere(conn->dialect(), Schema::Table::Account, Schema::Account::UserId),
            {gdeclar.gUserName});
        account.SetField(Schema::Account::Password, HashPassword(TrimBlanks(newPassword)));
        account.Update();
        ShowMessage(u"修改成功!"_s, MessageIcon::None, MessageButtons::Ok, u"提示"_s);
        return true;
    } catch (const DbError &failure) {
        GeneralFailureNotice(failure);
        return false;
    }
}

// ---- Operator accounts --------------------------------------------------------------------------

QList<OperatorAccount> ReadOperatorAccounts() {
    ConnectionPtr conn = OpenLibraryConnection();
    // On the server an operator's role may not read the Password column: the two shown are read.
    const bool onServer = conn->onServer();
    Recordset rs = onServer ? ServerAccounts::AllAccounts(conn)
                            : OpenRecords(conn, Sql::AllRows(Schema::Table::Account), {},
                                          CursorLocation::Server, LockType::ReadOnly);
    QList<OperatorAccount> accounts;
    accounts.reserve(rs.RecordCount());
    // The class is at index 2 when all columns are read, but at index 1 in the server's shorter
    // result.
    for (; !rs.Eof(); rs.MoveNext())
        accounts.append({rs.Field(0).toText(), rs.Field(onServer ? 1 : 2).toText()});
    return accounts;
}

bool CheckRepeatedPassword(const QString &password, const QString &repeated) {
    // Both sides are trimmed because SaveOperator trims the password as well before it is stored.
    if (TrimBlanks(password) == TrimBlanks(repeated))
        return true;
    ShowMessage(u"两次口令不符，请重新再来    "_s, MessageIcon::Information, MessageButtons::Ok,
                u"口令不符"_s);
    return false;
}

namespace {

// The window opens only for an administrator, but it may stay open through a re-login; accounts
// change only while the operator is still an administrator.
bool StillAdministrator() {
    return OperatorAuthority();
}

void ShowExists(const QString &name) {
    ShowMessage(u"操作员< "_s + name + u" >已经存在,不能继续!    "_s, MessageIcon::Information,
                MessageButtons::Ok);
}

// On the server the account is a role the library's function makes; the server may refuse it (the
// operator logged in again as an ordinary operator since the window opened, or the password is
// empty), and then the failure notice says so and the program goes on.
SaveOutcome SaveServerOperator(const QString &name, const QString &typedPassword, const QString &authority) {
    try {
        if (!ServerAccounts::FindAccount(gdeclar.gConn, name).Eof()) {
            ShowExists(name);
            return SaveOutcome::Exists;
        }
        const QByteArray password = TrimBlanks(typedPassword).toUtf8();
        ServerAccounts::AddAccount(gdeclar.gConn, name, password.constData(), authority);
    } catch (const DbError &failure) {
        ReportAccountFailure(failure);
        return SaveOutcome::Refused;
    }
    ShowMessage(u"操作员< "_s + name + u" >添加成功!    "_s, MessageIcon::Information, MessageButtons::Ok);
    return SaveOutcome::Added;
}

}  // namespace

// The checks run in a fixed order: grade of the operator, chosen authority, then the name. The
// first that fails shows its message and decides the outcome, and the database is not touched
// until all three have passed.
SaveOutcome SaveOperator(const QString &typedName, const QString &typedPassword, const QString &authority) {
    if (!StillAdministrator())
        return SaveOutcome::NotPermitted;
    if (authority != Schema::Account::OrdinaryGrade && authority != Schema::Account::AdministratorGrade) {
        ShowMessage(u"请给定权限"_s, MessageIcon::Stop, MessageButtons::Ok);
        return SaveOutcome::NoAuthority;
    }
    // The trimmed name is used from here on for the lookup, the stored row and the messages, so
    // "li " and "li" are the same account.
    const QString name = TrimBlanks(typedName);
    if (name.contains(u'\'')) {
        ShowMessage(u"操作员姓名之中有特殊字符"_s + u"<'>,请删除。"_s, MessageIcon::Exclamation,
                    MessageButtons::Ok, u"提示："_s);
        return SaveOutcome::BadName;
    }
    // Without a connection this test is false, and the call goes on to LoginConnection, which
    // throws inside the try block below and so ends in Failed.
    if (gdeclar.gConn && gdeclar.gConn->onServer())
        return SaveServerOperator(name, typedPassword, authority);
    try {
        Recordset rs = OpenRecords(
            LoginConnection(),
            Sql::RowsWhere(LoginConnection()->dialect(), Schema::Table::Account, Schema::Account::UserId),
            {name});
        if (rs.RecordCount() != 0) {
            ShowExists(name);
            return SaveOutcome::Exists;
        }
        // The lookup found no row, and the same recordset now takes the new account.
        rs.AddNew();
        rs.SetField(Schema::Account::UserId, name);
        rs.SetField(Schema::Account::Password, HashPassword(TrimBlanks(typedPassword)));
        rs.SetField(Schema::Account::Grade, authority);
        rs.Update();
        ShowMessage(u"操作员< "_s + name + u" >添加成功!    "_s, MessageIcon::Information,
                    MessageButtons::Ok);
        return SaveOutcome::Added;
    } catch (const DbError &failure) {
        // This branch reports a failure as fatal and returns Failed, while the server branch shows
        // a general notice and returns Refused.
        FatalFailureReport(failure);
        return SaveOutcome::Failed;
    }
}

bool DeleteOperator(const QString &name, qint16 operatorCount) {
    if (name.isEmpty())
        return false;
    if (!StillAdministrator())
        return false;
    if (name == Schema::kProtectedAccount) {
        ShowMessage(u"管理员不能被删除"_s, MessageIcon::Stop, MessageButtons::Ok);
        return false;
    }
    if (operatorCount == 1) {
        ShowMessage(u"仅剩下当前用户了,不能继续,请注意!    "_s, MessageIcon::Question, MessageButtons::Ok,
                    u"不能删除"_s);
        return false;
    }
    if (ShowMessage(u"真的要删除["_s + name + u"]操作员吗（Y/N）？"_s, MessageIcon::Question,
                    MessageButtons::YesNo, u"确认删除"_s) == MessageAnswer::No)
        return false;
    try {
        if (LoginConnection()->onServer())
            ServerAccounts::DropAccount(gdeclar.gConn, name);
        else
            Execute(LoginConnection(),
                    Sql::DeleteWhere(LoginConnection()->dialect(), Schema::Table::Account,
                                     Schema::Account::UserId),
                    {name});
        ShowMessage(u"删除成功,数据库已更新"_s, MessageIcon::Information, MessageButtons::Ok, kSystemHint);
    } catch (const DbError &failure) {
        // A delete that did not happen is never announced as done.
        GeneralFailureNotice(failure);
    }
    return true;
}
