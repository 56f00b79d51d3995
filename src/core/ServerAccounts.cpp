/*
 * Maps a library's operator accounts to roles on the PostgreSQL server. One half builds role
 * names: the database name is cut to the server's limit, escaped, joined with an account or group,
 * and the whole is hashed if still too long. The other half reads accounts with plain selects and
 * changes them through server-side functions or, for the caller's own password, ALTER ROLE. A
 * password is turned into a verifier first, so its clear text does not enter the SQL.
 */
#include "core/ServerAccounts.h"

#include "db/Engine.h"
#include "db/LibrarySettings.h"
#include "db/Schema.h"
#include "db/Statements.h"
#include "db/pg/ServerStore.h"

#include <sodium.h>

using namespace Qt::Literals::StringLiterals;

namespace ServerAccounts {

namespace {

// The server refuses empty passwords, and libpq cannot send one.
void RequirePassword(const char *password) {
    if (!password || !*password)
        throw DbError(kEmptyPasswordRefused, StoreErrors::RuleRefused);
}

}  // namespace

QString FitRoleName(const QString &name) {
    const QByteArray bytes = name.toUtf8();
    // The limit counts UTF-8 bytes, not characters: 21 Chinese characters of three bytes make 63
    // and pass, 22 make 66 and are hashed.
    if (bytes.size() <= 63)
        return name;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()));
    // The first 20 digest bytes give 40 hex digits; with the "#" the name is 41 bytes long,
    // whatever the input.
    return u'#' + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), 20).toHex());
}

QString ServerIdentifier(const QString &name) {
    QByteArray bytes = name.toUtf8();
    if (bytes.size() <= 63)
        return name;
    bytes.truncate(63);
    // A UTF-8 sequence cut in two is dropped whole.
    qsizetype start = bytes.size() - 1;
    while (start > 0 && (uchar(bytes[start]) & 0xC0) == 0x80)
        --start;
    const uchar lead = uchar(bytes[start]);
    const qsizetype length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // An ASCII letter and 21 three-byte characters make 64 bytes. After the cut to 63 the last
    // character starts at 61 and would have to reach 64, so the text is cut back to 61.
    if (start + length > bytes.size())
        bytes.truncate(start);
    return QString::fromUtf8(bytes);
}

QString RoleNamePart(const QString &part) {
    QString escaped = part;
    // The percent sign goes first; replaced last, it would turn the "%3A" of a colon into "%253A".
    escaped.replace(u'%', u"%25"_s).replace(u':', u"%3A"_s).replace(u'/', u"%2F"_s);
    return escaped;
}

QString LibraryRoleName(const QString &database, QChar separator, const QString &rest) {
    // The database name is cut before it is escaped, so the limit applies to the name itself.
    // Escaping keeps pairs apart: with ':' as separator, "a:b" and "c" give "a%3Ab:c", while "a"
    // and "b:c" give "a:b%3Ac".
    return FitRoleName(RoleNamePart(ServerIdentifier(database)) + separator + RoleNamePart(rest));
}

QString OperatorRole(const QString &database, const QString &account) {
    return LibraryRoleName(database, u':', FoldedAZ(account));
}

QString LibraryGroup(const QString &database, const QString &group) {
    return LibraryRoleName(database, u'/', group);
}

QString OperatorsGroup(const QString &database) {
    return LibraryGroup(database, u"operators"_s);
}

QString AdministratorsGroup(const QString &database) {
    return LibraryGroup(database, u"administrators"_s);
}

QString CatalogueGroup(const QString &database) {
    return LibraryGroup(database, u"catalogue"_s);
}

bool ProgramLibraryOnServer() {
    return ServerServiceIn(SettingsDirectory()).has_value();
}

Recordset FindAccount(const ConnectionPtr &conn, const QString &name) {
    return Execute(
        conn,
        u"select %1, %2 from %3 where %4 order by %5"_s.arg(
            QuotedName(Schema::Account::UserId), QuotedName(Schema::Account::Grade), Schema::Table::Account,
            Sql::Equals(conn->dialect(), Schema::Account::UserId), conn->dialect().insertionOrder()),
        {name});
}

Recordset AllAccounts(const ConnectionPtr &conn) {
    return OpenRecords(conn,
                       u"select %1, %2 from %3 order by %4"_s.arg(
                           QuotedName(Schema::Account::UserId), QuotedName(Schema::Account::Grade),
                           Schema::Table::Account, conn->dialect().insertionOrder()),
                       {}, CursorLocation::Server, LockType::ReadOnly);
}

void AddAccount(const ConnectionPtr &conn, const QString &account, const char *password,
                const QString &grade) {
    // Stays null when no password is given; an empty one is refused instead of being treated as
    // none.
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
        // Neither a quote nor a backslash passes, so the verifier cannot end the quoted literal it
        // is put into below. ALTER ROLE takes no bound values, hence the check.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && !u"$:+/=-"_s.contains(c))
            throw DbError(u"无法为数据库服务器准备密码。"_s, EngineCodes::Error);
    }
    RunServerScript(conn, u"ALTER ROLE CURRENT_USER PASSWORD '%1'"_s.arg(verifier));
}

void DropAccount(const ConnectionPtr &conn, const QString &account) {
    Execute(conn, u"select library_drop_operator(?)"_s, {account});
}

}  // namespace ServerAccounts
