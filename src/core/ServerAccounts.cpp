#include "core/ServerAccounts.h"

#include "core/Statements.h"
#include "db/Engine.h"
#include "db/LibrarySettings.h"
#include "db/Schema.h"
#include "db/pg/ServerStore.h"

#include <sodium.h>

using namespace Qt::Literals::StringLiterals;

namespace ServerAccounts {

namespace {

// A-Z only, as the stores' letter-case-blind comparison folds.
QString FoldCase(const QString &text) {
    QString folded = text;
    for (QChar &c : folded) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return folded;
}

// The server refuses empty passwords, and libpq cannot send one.
void RequirePassword(const char *password) {
    if (!password || !*password)
        throw DbError(u"数据库服务器上的密码不能为空。"_s, StoreErrors::NotUpdatable);
}

}  // namespace

QString FitRoleName(const QString &name) {
    const QByteArray bytes = name.toUtf8();
    if (bytes.size() <= 63)
        return name;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()));
    return u'#' + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), 20).toHex());
}

QString OperatorRole(const QString &database, const QString &account) {
    return FitRoleName(database + u':' + FoldCase(account));
}

QString OperatorsGroup(const QString &database) {
    return FitRoleName(database + u"/operators"_s);
}

QString AdministratorsGroup(const QString &database) {
    return FitRoleName(database + u"/administrators"_s);
}

bool ProgramLibraryOnServer() {
    return ServerServiceIn(SettingsDirectory()).has_value();
}

Recordset FindAccount(const ConnectionPtr &conn, const QString &name) {
    return Execute(conn,
                   u"select %1, %2 from %3 where %4 order by rowid"_s.arg(
                       QuotedName(Schema::Account::UserId), QuotedName(Schema::Account::Grade),
                       Schema::Table::Account, Sql::Equals(conn->dialect(), Schema::Account::UserId)),
                   {name});
}

Recordset AllAccounts(const ConnectionPtr &conn) {
    return OpenRecords(
        conn,
        u"select %1, %2 from %3 order by rowid"_s.arg(
            QuotedName(Schema::Account::UserId), QuotedName(Schema::Account::Grade), Schema::Table::Account),
        {}, CursorLocation::Server, LockType::ReadOnly);
}

void AddAccount(const ConnectionPtr &conn, const QString &account, const char *password,
                const QString &grade) {
    Value verifier;
    if (password) {
        RequirePassword(password);
        verifier = ServerPasswordVerifier(conn, account, password);
    }
    Execute(conn, u"select library_add_operator(?, ?, ?)"_s, {account, verifier, grade});
}

void SetAccountPassword(const ConnectionPtr &conn, const QString &account, const char *password) {
    RequirePassword(password);
    Execute(conn, u"select library_set_operator_password(?, ?)"_s,
            {account, ServerPasswordVerifier(conn, account, password)});
}

void SetOwnPassword(const ConnectionPtr &conn, const char *password) {
    RequirePassword(password);
    const QString verifier = ServerPasswordVerifier(conn, QString(), password);
    // A verifier holds only base64 letters, digits and "$:+/="; checked before it enters the text.
    for (const QChar c : verifier) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && !u"$:+/=-"_s.contains(c))
            throw DbError(u"无法为数据库服务器准备密码。"_s, EngineCodes::Error);
    }
    RunServerScript(conn, u"ALTER ROLE CURRENT_USER PASSWORD '%1'"_s.arg(verifier));
}

void DropAccount(const ConnectionPtr &conn, const QString &account) {
    Execute(conn, u"select library_drop_operator(?)"_s, {account});
}

}  // namespace ServerAccounts
