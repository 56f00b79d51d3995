#include "setup/ServerAuthority.h"

#include "core/ServerAccounts.h"
#include "db/Engine.h"
#include "db/Schema.h"
#include "db/pg/ServerStore.h"

#include <QSet>

using namespace Qt::Literals::StringLiterals;

namespace {

// The functions pin search_path (a caller's schema cannot stand in for pg_catalog), name the
// library's schema in full, build every role name themselves from the account (so no caller names
// a role) and grant only the library's two groups. They run as the owner, who holds CREATEROLE
// so that administrators need not: on this server CREATEROLE could also hand out the server's
// built-in powerful roles.
QString FunctionsScript(const QString &s) {
    return uR"SQL(
CREATE FUNCTION %1.library_role_name(t text) RETURNS text LANGUAGE sql IMMUTABLE STRICT
  SET search_path = pg_catalog, pg_temp
  AS $f$SELECT CASE WHEN octet_length(t) <= 63 THEN t
                    ELSE '#' || left(encode(sha256(convert_to(t, 'UTF8')), 'hex'), 40) END$f$;
CREATE FUNCTION %1.library_role(database text, separator text, rest text) RETURNS text
  LANGUAGE sql IMMUTABLE STRICT SET search_path = pg_catalog, pg_temp
  AS $f$SELECT %1.library_role_name(
                 replace(replace(replace(database, chr(37), chr(37) || '25'), ':', chr(37) || '3A'), '/', chr(37) || '2F')
                 || separator
                 || replace(replace(replace(rest, chr(37), chr(37) || '25'), ':', chr(37) || '3A'), '/', chr(37) || '2F'))$f$;
CREATE FUNCTION %1.library_group(administrators boolean) RETURNS text LANGUAGE sql STABLE STRICT
  SET search_path = pg_catalog, pg_temp
  AS $f$SELECT %1.library_role(current_database(), '/',
                               CASE WHEN administrators THEN 'administrators' ELSE 'operators' END)$f$;
CREATE FUNCTION %1.library_operator_role(account text) RETURNS text LANGUAGE sql STABLE STRICT
  SET search_path = pg_catalog, pg_temp
  AS $f$SELECT %1.library_role(current_database(), ':', lower(account COLLATE "C"))$f$;
CREATE FUNCTION %1.library_is_operator(role text) RETURNS boolean LANGUAGE sql STABLE STRICT
  SET search_path = pg_catalog, pg_temp
  AS $f$SELECT EXISTS (SELECT 1 FROM pg_auth_members m
                         JOIN pg_roles r ON r.oid = m.member JOIN pg_roles g ON g.oid = m.roleid
                        WHERE r.rolname = role
                          AND g.rolname IN (%1.library_group(false), %1.library_group(true)))
        AND NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = role
                          AND (rolsuper OR rolcreaterole OR rolcreatedb OR rolreplication OR rolbypassrls))$f$;
CREATE FUNCTION %1.library_check_verifier(verifier text) RETURNS void LANGUAGE plpgsql IMMUTABLE
  SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  IF verifier IS NOT NULL AND verifier !~ '^SCRAM-SHA-256\$[0-9]+:[A-Za-z0-9+/=]+\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$' THEN
    RAISE EXCEPTION 'only a SCRAM-SHA-256 verifier is taken' USING ERRCODE = '22023';
  END IF;
END $f$;
CREATE FUNCTION %1.library_make_role(account text, verifier text, administrator boolean) RETURNS void
  LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  role text := %1.library_operator_role(account);
BEGIN
  PERFORM %1.library_check_verifier(verifier);
  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = role) THEN
    RAISE EXCEPTION 'the role % exists', role USING ERRCODE = '42710';
  END IF;
  EXECUTE format('CREATE ROLE %I LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS'
                 ' INHERIT PASSWORD %L IN ROLE %I', role, verifier, %1.library_group(administrator));
END $f$;
CREATE FUNCTION %1.library_add_operator(account text, verifier text, grade text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  IF account IS NULL OR account = '' OR grade IS NULL OR grade NOT IN ('0', '1') THEN
    RAISE EXCEPTION 'an account needs a name and the grade 0 or 1' USING ERRCODE = '22023';
  END IF;
  IF EXISTS (SELECT 1 FROM %1.admin WHERE %1.nocase("UserID") = %1.nocase(account)) THEN
    RAISE EXCEPTION 'the account % exists', account USING ERRCODE = '23505';
  END IF;
  PERFORM %1.library_make_role(account, verifier, grade = '0');
  INSERT INTO %1.admin ("UserID", "Password", "Class") VALUES (account, %2, grade);
END $f$;
CREATE FUNCTION %1.library_set_operator_password(account text, verifier text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  role text := %1.library_operator_role(account);
BEGIN
  IF verifier IS NULL THEN
    RAISE EXCEPTION 'a password is needed' USING ERRCODE = '22023';
  END IF;
  PERFORM %1.library_check_verifier(verifier);
  IF NOT %1.library_is_operator(role) THEN
    RAISE EXCEPTION '% is no operator of this library', account USING ERRCODE = '42501';
  END IF;
  EXECUTE format('ALTER ROLE %I PASSWORD %L', role, verifier);
END $f$;
CREATE FUNCTION %1.library_drop_operator(account text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  role text := %1.library_operator_role(account);
BEGIN
  DELETE FROM %1.admin WHERE %1.nocase("UserID") = %1.nocase(account);
  IF %1.library_is_operator(role) THEN
    EXECUTE format('DROP ROLE %I', role);
  END IF;
END $f$;
REVOKE ALL ON FUNCTION %1.library_make_role(text, text, boolean), %1.library_add_operator(text, text, text), %1.library_set_operator_password(text, text),
  %1.library_drop_operator(text) FROM PUBLIC;
)SQL"_s.arg(s, u"'"_s + ServerAccounts::NoSecret + u"'"_s);
}

// The groups and their rights. Operators: read everything but the accounts' Password, add books
// and readers, lend and return (a loan row, the reader's count, the book's status). Administrators
// besides: delete books and readers, change the rules, manage the accounts.
QString GrantsScript(const QString &s) {
    const QString book = s + u'.' + QuotedName(Schema::Table::Book);
    const QString reader = s + u'.' + QuotedName(Schema::Table::Reader);
    const QString loan = s + u'.' + QuotedName(Schema::Table::Loan);
    const QString account = s + u'.' + QuotedName(Schema::Table::Account);
    const QString rule = s + u'.' + QuotedName(Schema::Table::Rule);
    const QString meta = s + u'.' + QuotedName(Schema::MetaTable);
    const QString tables = QStringList{book, reader, loan, account, rule, meta}.join(u", "_s);
    return uR"SQL(
DO $d$
DECLARE
  ops text := %1.library_group(false);
  adm text := %1.library_group(true);
BEGIN
  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname IN (ops, adm)) THEN
    RAISE EXCEPTION 'the roles % and % exist already on this server: a library of the same name left them', ops, adm
      USING ERRCODE = '42710';
  END IF;
  EXECUTE format('CREATE ROLE %I NOLOGIN', ops);
  EXECUTE format('CREATE ROLE %I NOLOGIN IN ROLE %I', adm, ops);
  EXECUTE format('REVOKE ALL ON DATABASE %I FROM PUBLIC', current_database());
  EXECUTE format('GRANT CONNECT ON DATABASE %I TO %I, %I', current_database(), ops, adm);
  EXECUTE format('REVOKE CREATE ON SCHEMA %s FROM PUBLIC', '%1');
  EXECUTE format('GRANT USAGE ON SCHEMA %s TO %I', '%1', ops);
  EXECUTE format('REVOKE ALL ON TABLE %s FROM PUBLIC', '%2');
  EXECUTE format('GRANT SELECT ON TABLE %s, %s, %s, %s, %s TO %I', '%3', '%4', '%5', '%6', '%7', ops);
  EXECUTE format('GRANT SELECT (%s, %s, rowid) ON TABLE %s TO %I', '%8', '%9', '%10', ops);
  EXECUTE format('GRANT INSERT ON TABLE %s, %s, %s TO %I', '%3', '%4', '%5', ops);
  EXECUTE format('GRANT UPDATE (%s, %s) ON TABLE %s TO %I', '%11', '%12', '%3', ops);
  EXECUTE format('GRANT UPDATE (%s) ON TABLE %s TO %I', '%13', '%4', ops);
  EXECUTE format('GRANT DELETE ON TABLE %s TO %I', '%5', ops);
  EXECUTE format('GRANT DELETE ON TABLE %s, %s TO %I', '%3', '%4', adm);
  EXECUTE format('GRANT UPDATE ON TABLE %s TO %I', '%6', adm);
  EXECUTE format('GRANT EXECUTE ON FUNCTION %s.library_add_operator(text, text, text),'
                 ' %s.library_set_operator_password(text, text), %s.library_drop_operator(text) TO %I',
                 '%1', '%1', '%1', adm);
END $d$;
)SQL"_s.arg(s, tables, book, reader, loan, rule, meta, QuotedName(Schema::Account::UserId),
            QuotedName(Schema::Account::Grade))
        .arg(account, QuotedName(Schema::Book::Status), QuotedName(Schema::Book::LentTime),
             QuotedName(Schema::Reader::BooksHeld));
}

// The schema's name goes into the scripts' literals too: one with a quote in it is refused.
QString LibrarySchema(const ConnectionPtr &conn) {
    const QString schema = Execute(conn, u"SELECT current_schema()"_s).Field(0).toText();
    if (schema.isEmpty() || schema.contains(u'\''))
        throw DbError(u"数据库的模式名 %1 不能用于图书馆。"_s.arg(schema), StoreErrors::NotALibrary);
    return QuotedName(schema);
}

}  // namespace

void InstallServerAuthority(const ConnectionPtr &conn) {
    const QString schema = LibrarySchema(conn);
    RunServerScript(conn, FunctionsScript(schema) + GrantsScript(schema));
}

QStringList MakeRolesWithoutPasswords(const ConnectionPtr &conn) {
    // Rows whose names differ only in letter case share the one role, of the first row's grade.
    const QString accounts =
        u"SELECT DISTINCT ON (nocase(\"UserID\")) \"UserID\", \"Class\" FROM admin ORDER BY nocase(\"UserID\"), "_s +
        conn->dialect().insertionOrder();
    QStringList made;
    QSet<QString> roles;
    for (Recordset rs =
             Execute(conn, u"select \"UserID\" from admin order by "_s + conn->dialect().insertionOrder());
         !rs.Eof(); rs.MoveNext()) {
        const QString account = rs.Field(0).toText();
        if (!roles.contains(ServerAccounts::OperatorRole(QString(), account))) {
            roles.insert(ServerAccounts::OperatorRole(QString(), account));
            made << account;
        }
    }
    RunServerScript(conn,
                    u"SELECT library_make_role(\"UserID\", NULL, \"Class\" = '0') FROM (%1) AS accounts;"
                    " UPDATE admin SET \"Password\" = '%2';"_s.arg(accounts, ServerAccounts::NoSecret));
    return made;
}

bool ServerAuthorityInstalled(const ConnectionPtr &conn) {
    const QString database = Execute(conn, u"select current_database()"_s).Field(0).toText();
    return Execute(conn, u"select count(*) from pg_catalog.pg_roles where rolname in (?, ?)"_s,
                   {ServerAccounts::OperatorsGroup(database), ServerAccounts::AdministratorsGroup(database)})
               .Field(0)
               .toInteger() == 2;
}

bool SharedDesksRoleRemains(const ConnectionPtr &conn) {
    return Execute(
               conn,
               u"select count(*) from pg_catalog.pg_roles where rolname = ?"
               " and pg_catalog.has_table_privilege(rolname, 'admin', 'SELECT, UPDATE, INSERT, DELETE')"_s,
               {kSharedDesksRole})
               .Field(0)
               .toInteger() > 0;
}

QStringList ServerAuthorityProblems(const ConnectionPtr &conn) {
    QStringList problems;
    const QString mend = u"请运行 library-admin upgrade --server %1。"_s.arg(conn->serviceName());
    if (!ServerAuthorityInstalled(conn))
        problems << u"这个图书馆的操作员还没有自己的服务器帐号（它的两个组不存在）。"_s + mend;
    if (SharedDesksRoleRemains(conn))
        problems << u"共用角色 %1 仍能读写这个图书馆的帐号表：知道它密码的人就是管理员。"_s.arg(
                        kSharedDesksRole) +
                        mend;
    return problems;
}

void RetireSharedDesksRole(const ConnectionPtr &conn) {
    if (Execute(conn, u"select count(*) from pg_catalog.pg_roles where rolname = ?"_s, {kSharedDesksRole})
            .Field(0)
            .toInteger() == 0)
        return;
    const QString schema = LibrarySchema(conn);
    QStringList tables;
    for (const QString &name : {Schema::Table::Book, Schema::Table::Reader, Schema::Table::Loan,
                                Schema::Table::Account, Schema::Table::Rule, Schema::MetaTable})
        tables << schema + u'.' + QuotedName(name);
    RunServerScript(conn,
                    uR"SQL(
REVOKE ALL ON TABLE %1 FROM %2;
REVOKE ALL ON SCHEMA %3 FROM %2;
DO $d$ BEGIN
  EXECUTE format('REVOKE ALL ON DATABASE %I FROM %I', current_database(), '%4');
END $d$;
DO $d$ BEGIN
  EXECUTE format('DROP ROLE %I', '%4');
EXCEPTION WHEN dependent_objects_still_exist OR insufficient_privilege THEN
  RAISE NOTICE 'kept: it still holds rights elsewhere on the server';
END $d$;
)SQL"_s.arg(tables.join(u", "_s), QuotedName(kSharedDesksRole), schema, kSharedDesksRole));
}
