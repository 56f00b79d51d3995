/*
 * Decides who may run the restricted commands and carries out a login. The gates turn the grade
 * held in gdeclar into a yes or no, showing a refusal or a confirmation question on the way.
 * AttemptLogin takes either the server's path or the library file's, and both end in SetGrade,
 * which writes the name and grade that the gates read later. Until a login has passed the grade is
 * Pending, which the gates refuse just as they refuse Ordinary.
 */
#include "core/ShellCommands.h"

#include "core/OpenLibrary.h"
#include "core/ServerAccounts.h"
#include "core/gdeclar.h"
#include "db/LibrarySettings.h"
#include "db/OperatorCredentials.h"
#include "db/Passwords.h"
#include "db/Schema.h"
#include "db/Statements.h"
#include "db/Store.h"
#include "db/pg/ServerStore.h"
#include "notices/ShowMessage.h"

namespace {
const QString kSystemNotice = QStringLiteral("系统提示");
}

bool RulesAuthority() {
    if (gdeclar.gUserGrade == UserGrade::Administrator)
        return true;
    ShowMessage(QStringLiteral("只有管理员才有权修改借书规则，请用管理员身份登陆重新登陆！"),
                MessageIcon::Stop, MessageButtons::Ok, kSystemNotice);
    return false;
}

bool DeleteAuthority() {
    if (gdeclar.gUserGrade == UserGrade::Administrator)
        return true;
    ShowMessage(QStringLiteral("您没有足够的权限来删除书籍或读者，请重新启动图书管理系统并以管理员身份登陆"),
                MessageIcon::Stop, MessageButtons::Ok, kSystemNotice);
    return false;
}

bool OperatorAuthority() {
    if (gdeclar.gUserGrade == UserGrade::Administrator)
        return true;
    ShowMessage(QStringLiteral("您没有足够的权限来添加用户，请用管理员身份登陆"), MessageIcon::Information,
                MessageButtons::Ok);
    return false;
}

// The authority check comes first, so an operator without the grade sees only the refusal and is
// never asked the question.
bool RulesGate() {
    if (!RulesAuthority())
        return false;
    const MessageAnswer answer =
        ShowMessage(QStringLiteral("您当前的身份是管理员，您作出的修改将影响数据库系统的安全与正常运行") +
                        CrLf + QStringLiteral("您确定要修改规则么？"),
                    MessageIcon::Question, MessageButtons::YesNo, kSystemNotice);
    // Yes and No are the only buttons offered, so anything but No counts as consent.
    return answer != MessageAnswer::No;
}

bool DeleteGate() {
    if (!DeleteAuthority())
        return false;
    const MessageAnswer answer =
        ShowMessage(QStringLiteral("您的身份为管理员，您将做的修改将会带来严重的后果,甚至会使数据库崩溃") +
                        CrLf + QStringLiteral("您是否知道您将进行操作的严重性?"),
                    MessageIcon::Exclamation, MessageButtons::YesNoCancel, QStringLiteral("系统最高级警告"));
    // This box has a third button, so Cancel needs its own test to decline as No does.
    return answer != MessageAnswer::No && answer != MessageAnswer::Cancel;
}

// Asks for no confirmation, unlike the other two gates: the authority check is the whole answer.
bool OperatorGate() {
    return OperatorAuthority();
}

void ShowAboutBox() {
    ShowMessage(QStringLiteral("图书馆管理系统  1.1版   ") + CrLf + QStringLiteral(" "),
                MessageIcon::Exclamation, MessageButtons::Ok, QStringLiteral("关于本系统"));
}

namespace {

void ShowWrongPassword() {
    ShowMessage(QStringLiteral("密码错误，请重新输入"), MessageIcon::Stop, MessageButtons::Ok,
                QStringLiteral("提示"));
}

// Takes the name from the stored row and not from what was typed, so gUserName carries the
// account's own spelling. Only a grade text equal to AdministratorGrade gives Administrator; any
// other value falls to Ordinary.
void SetGrade(const Recordset &account) {
    gdeclar.gUserName = TrimBlanks(account.Field(Schema::Account::UserId).toText());
    gdeclar.gUserGrade = account.Field(Schema::Account::Grade).toText() == Schema::Account::AdministratorGrade
                             ? UserGrade::Administrator
                             : UserGrade::Ordinary;
}

// On the server the server checks the password: the connection logs in as the account's own
// role. It does not tell an unknown role from a wrong password, so neither does the login.
LoginOutcome AttemptServerLogin(const QString &service, const QString &typedName,
                                const QString &typedPassword) {
    // Dropped before any check, so an empty name or a login the server refuses leaves gConn null.
    gdeclar.gConn.reset();
    const QString name = TrimBlanks(typedName);
    if (name.isEmpty()) {
        ShowMessage(QStringLiteral("请输入用户名和密码"), MessageIcon::Information, MessageButtons::Ok,
                    kSystemNotice);
        return LoginOutcome::Refused;
    }
    const QString directory = SettingsDirectory();
    // Kept in a local until the account row is found, so an attempt that fails earlier leaves the
    // current operator's credentials as they were.
    auto candidate = std::make_shared<const OperatorCredentials>(
        ServerAccounts::OperatorRole(ServerDatabaseName(service, directory), name),
        TrimBlanks(typedPassword));
    // Every attempt is checked by the server: no session kept from an earlier login stands in.
    CloseKeptServerSessions();
    try {
        gdeclar.gConn = OpenServerLibraryAs(service, directory, *candidate);
    } catch (const DbError &failure) {
        // Only a refused login is answered as a wrong password. Any other DbError goes up to
        // AttemptLogin, which shows it and returns Failed.
        if (failure.number() != StoreErrors::LoginRefused)
            throw;
        ShowWrongPassword();
        return LoginOutcome::Refused;
    }
    // Logging in to the role is not enough: the grade comes from the account row, so a role
    // without one is refused.
    const Recordset account = ServerAccounts::FindAccount(gdeclar.gConn, name);
    if (account.Eof()) {
        ShowMessage(QStringLiteral("没有该用户，请重新输入"), MessageIcon::Stop, MessageButtons::Ok,
                    QStringLiteral("提示"));
        return LoginOutcome::Refused;
    }
    // From here on the program's connections log in as this operator; the last one's password is wiped.
    SetCurrentOperatorCredentials(std::move(candidate));
    SetGrade(account);
    return LoginOutcome::Passed;
}

}  // namespace

// One try block covers both paths, so a DbError from the settings, the opening or the query ends
// as Failed with its notice shown, while a wrong name or password ends as Refused.
LoginOutcome AttemptLogin(const QString &typedName, const QString &typedPassword) {
    try {
        if (const std::optional<QString> service = ServerServiceIn(SettingsDirectory()))
            return AttemptServerLogin(*service, typedName, typedPassword);
        // The previous connection goes first, so a failed open leaves no connection behind.
        gdeclar.gConn.reset();
        gdeclar.gConn = OpenLibraryConnection();

        const QString name = TrimBlanks(typedName);
        // The file is already open here, so a failure to open it is reported before an empty name,
        // and a refusal from here on leaves gConn connected.
        if (name.isEmpty()) {
            ShowMessage(QStringLiteral("请输入用户名和密码"), MessageIcon::Information, MessageButtons::Ok,
                        kSystemNotice);
            return LoginOutcome::Refused;
        }
        const Recordset account =
            Execute(gdeclar.gConn,
                    Sql::RowsWhere(gdeclar.gConn->dialect(), Schema::Table::Account, Schema::Account::UserId),
                    {name});
        if (account.Eof()) {
            ShowMessage(QStringLiteral("没有该用户，请重新输入"), MessageIcon::Stop, MessageButtons::Ok,
                        QStringLiteral("提示"));
            return LoginOutcome::Refused;
        }
        // The typed text goes through TrimBlanks as on the server path, so the same typing counts
        // as the same password on both stores.
        if (!VerifyPassword(TrimBlanks(typedPassword), account.Field(Schema::Account::Password).toText())) {
            ShowWrongPassword();
            return LoginOutcome::Refused;
        }
        SetGrade(account);
        return LoginOutcome::Passed;
    } catch (const DbError &failure) {
        BareErrorNotice(failure);
        return LoginOutcome::Failed;
    }
}
