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
  -- Without a password the role admits no login at all until one is set.
  EXECUTE format('CREATE ROLE %I %s NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS'
                 ' INHERIT PASSWORD %L IN ROLE %I', role, CASE WHEN verifier IS NULL THEN 'NOLOGIN' ELSE 'LOGIN' END,
                 verifier, %1.library_group(administrator));
END $f$;
CREATE FUNCTION %1.library_drop_leftovers() RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  r record;
BEGIN
  -- Roles of this library's deleted accounts that were logged in then: dropped once no session holds them.
  FOR r IN SELECT rolname FROM pg_roles o
            WHERE NOT rolcanlogin AND %1.library_is_operator(rolname)
              AND rolname NOT IN (%1.library_group(false), %1.library_group(true))
              AND NOT EXISTS (SELECT 1 FROM pg_auth_members m WHERE m.roleid = o.oid)
              AND NOT EXISTS (SELECT 1 FROM %1.admin WHERE %1.library_operator_role("UserID") = rolname)
              AND NOT EXISTS (SELECT 1 FROM pg_stat_activity WHERE usename = rolname) LOOP
    EXECUTE format('DROP ROLE %I', r.rolname);
  END LOOP;
END $f$;
CREATE FUNCTION %1.library_add_operator(account text, verifier text, grade text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  -- The accounts window's own rules, for a caller that is not the window.
  IF account IS NULL OR account = '' OR account <> btrim(account, ' ') THEN
    RAISE EXCEPTION '操作员姓名不能为空，前后也不能有空格。' USING ERRCODE = '22023';
  END IF;
  IF strpos(account, chr(39)) > 0 THEN
    RAISE EXCEPTION '操作员姓名之中有特殊字符<%>,请删除。', chr(39) USING ERRCODE = '22023';
  END IF;
  IF grade IS NULL OR grade NOT IN ('0', '1') THEN
    RAISE EXCEPTION '请给定权限' USING ERRCODE = '22023';
  END IF;
  PERFORM %1.library_drop_leftovers();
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
  PERFORM %1.library_drop_leftovers();
  IF NOT %1.library_is_operator(role) THEN
    RAISE EXCEPTION '% is no operator of this library', account USING ERRCODE = '42501';
  END IF;
  EXECUTE format('ALTER ROLE %I LOGIN PASSWORD %L', role, verifier);
END $f$;
CREATE FUNCTION %1.library_drop_operator(account text) RETURNS void
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  role text := %1.library_operator_role(account);
BEGIN
  IF account = 'administrator' THEN
    RAISE EXCEPTION '管理员不能被删除' USING ERRCODE = '42501';
  END IF;
  DELETE FROM %1.admin WHERE %1.nocase("UserID") = %1.nocase(account);
  IF %1.library_is_operator(role) THEN
    -- A role logged in (the caller's own among them) cannot be dropped: it admits no new login and
    -- goes with the next account change once no session holds it.
    IF EXISTS (SELECT 1 FROM pg_stat_activity WHERE usename = role) THEN
      EXECUTE format('ALTER ROLE %I NOLOGIN', role);
    ELSE
      EXECUTE format('DROP ROLE %I', role);
    END IF;
  END IF;
  PERFORM %1.library_drop_leftovers();
END $f$;
REVOKE ALL ON FUNCTION %1.library_make_role(text, text, boolean), %1.library_add_operator(text, text, text), %1.library_set_operator_password(text, text),
  %1.library_drop_operator(text), %1.library_drop_leftovers() FROM PUBLIC;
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

// The books kept balanced by the server for the library's two groups, whatever statements their
// roles send: each row change of theirs is noted in a journal only the owner reads (by trigger
// functions, which nobody can call as functions), and at the commit a deferred constraint trigger
// refuses the transaction unless, per reader, 借书数 changed by the loans added minus removed, per
// book, it turned 借出 with its one loan added and 在馆 with its loan removed, and every loan added
// names a reader and a book that exist. Rows out of balance before stay as they were. The owner's
// own work (move, the import, a superuser's fixtures) is not noted.
QString BookkeepingScript(const QString &s) {
    return uR"SQL(
CREATE TABLE %1.library_journal (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  tx xid8 NOT NULL DEFAULT pg_catalog.pg_current_xact_id(),
  kind text NOT NULL,
  key text,
  other text,
  delta bigint,
  status text);
CREATE INDEX library_journal_tx ON %1.library_journal (tx);
REVOKE ALL ON TABLE %1.library_journal FROM PUBLIC;
CREATE FUNCTION %1.library_note() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
BEGIN
  IF NOT %1.library_is_operator(session_user::text) THEN
    RETURN NULL;
  END IF;
  IF TG_TABLE_NAME = 'lendbook' THEN
    IF TG_OP <> 'INSERT' THEN
      INSERT INTO %1.library_journal (kind, key, other, delta)
        VALUES ('loan', %1.nocase(OLD."借书者"), %1.nocase(OLD."图书编号"), -1);
    END IF;
    IF TG_OP <> 'DELETE' THEN
      INSERT INTO %1.library_journal (kind, key, other, delta)
        VALUES ('loan', %1.nocase(NEW."借书者"), %1.nocase(NEW."图书编号"), 1);
    END IF;
  ELSIF TG_TABLE_NAME = 'reader' THEN
    IF TG_OP = 'UPDATE' AND OLD."借书数" IS NOT DISTINCT FROM NEW."借书数"
       AND OLD."借书证号" IS NOT DISTINCT FROM NEW."借书证号" THEN
      RETURN NULL;
    END IF;
    IF TG_OP <> 'INSERT' THEN
      INSERT INTO %1.library_journal (kind, key, delta)
        VALUES ('reader', %1.nocase(OLD."借书证号"), -coalesce(OLD."借书数", 0));
    END IF;
    IF TG_OP <> 'DELETE' THEN
      INSERT INTO %1.library_journal (kind, key, delta)
        VALUES ('reader', %1.nocase(NEW."借书证号"), coalesce(NEW."借书数", 0));
    END IF;
  ELSE
    IF TG_OP = 'UPDATE' AND OLD."状况" IS NOT DISTINCT FROM NEW."状况"
       AND OLD."图书编号" IS NOT DISTINCT FROM NEW."图书编号" THEN
      RETURN NULL;
    END IF;
    IF TG_OP <> 'INSERT' THEN
      INSERT INTO %1.library_journal (kind, key, status) VALUES ('book-old', %1.nocase(OLD."图书编号"), OLD."状况");
    END IF;
    IF TG_OP <> 'DELETE' THEN
      INSERT INTO %1.library_journal (kind, key, status) VALUES ('book-new', %1.nocase(NEW."图书编号"), NEW."状况");
    END IF;
  END IF;
  RETURN NULL;
END $f$;
CREATE FUNCTION %1.library_check_balance() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $f$
DECLARE
  t xid8 := pg_current_xact_id();
  bad text;
BEGIN
  IF NOT EXISTS (SELECT 1 FROM %1.library_journal WHERE tx = t) THEN
    RETURN NULL;
  END IF;
  SELECT j.key || ' / ' || j.other INTO bad FROM %1.library_journal j
   WHERE j.tx = t AND j.kind = 'loan' AND j.delta > 0
     AND (NOT EXISTS (SELECT 1 FROM %1.reader r WHERE %1.nocase(r."借书证号") = j.key)
          OR NOT EXISTS (SELECT 1 FROM %1.book b WHERE %1.nocase(b."图书编号") = j.other))
   LIMIT 1;
  IF bad IS NOT NULL THEN
    RAISE EXCEPTION '借书记录（%）的读者或图书不存在，这一次的修改没有保存。', bad USING ERRCODE = '23514';
  END IF;
  SELECT key INTO bad FROM %1.library_journal
   WHERE tx = t AND kind IN ('reader', 'loan')
   GROUP BY key
  HAVING coalesce(sum(delta) FILTER (WHERE kind = 'reader'), 0) <> coalesce(sum(delta) FILTER (WHERE kind = 'loan'), 0)
   LIMIT 1;
  IF FOUND THEN
    RAISE EXCEPTION '读者 % 的借书数与这一次借出、归还的书不符，这一次的修改没有保存。', bad USING ERRCODE = '23514';
  END IF;
  WITH loans AS (
    SELECT other AS key, sum(delta) AS n FROM %1.library_journal WHERE tx = t AND kind = 'loan' GROUP BY other),
  events AS (
    SELECT key, (array_agg(kind ORDER BY id))[1] AS first_kind, (array_agg(status ORDER BY id))[1] AS first_status,
           (array_agg(kind ORDER BY id DESC))[1] AS last_kind
      FROM %1.library_journal WHERE tx = t AND kind IN ('book-old', 'book-new') GROUP BY key),
  books AS (
    SELECT coalesce(l.key, e.key) AS key, coalesce(l.n, 0) AS n, e.key IS NOT NULL AS touched,
           e.first_kind, e.first_status, e.last_kind,
           (SELECT b."状况" FROM %1.book b WHERE %1.nocase(b."图书编号") = coalesce(l.key, e.key) LIMIT 1) AS now
      FROM loans l FULL JOIN events e ON e.key = l.key)
  SELECT key INTO bad FROM books WHERE NOT CASE
      WHEN n = 0 THEN NOT touched OR last_kind = 'book-old'
                      OR (first_kind = 'book-new' AND now IS DISTINCT FROM '借出')
                      OR (first_kind = 'book-old' AND now IS NOT DISTINCT FROM first_status)
      WHEN n = 1 THEN touched AND now = '借出' AND (first_kind = 'book-new' OR first_status IS DISTINCT FROM '借出')
      WHEN n = -1 THEN now = '在馆'
      ELSE false END
   LIMIT 1;
  IF FOUND THEN
    RAISE EXCEPTION '图书 % 的状况与这一次借出、归还的书不符，这一次的修改没有保存。', bad USING ERRCODE = '23514';
  END IF;
  DELETE FROM %1.library_journal WHERE tx = t;
  RETURN NULL;
END $f$;
REVOKE ALL ON FUNCTION %1.library_note(), %1.library_check_balance() FROM PUBLIC;
CREATE TRIGGER library_note AFTER INSERT OR UPDATE OR DELETE ON %1.lendbook FOR EACH ROW EXECUTE FUNCTION %1.library_note();
CREATE TRIGGER library_note AFTER INSERT OR UPDATE OR DELETE ON %1.reader FOR EACH ROW EXECUTE FUNCTION %1.library_note();
CREATE TRIGGER library_note AFTER INSERT OR UPDATE OR DELETE ON %1.book FOR EACH ROW EXECUTE FUNCTION %1.library_note();
CREATE CONSTRAINT TRIGGER library_balance AFTER INSERT OR UPDATE OR DELETE ON %1.lendbook
  DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION %1.library_check_balance();
CREATE CONSTRAINT TRIGGER library_balance AFTER INSERT OR UPDATE OR DELETE ON %1.reader
  DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION %1.library_check_balance();
CREATE CONSTRAINT TRIGGER library_balance AFTER INSERT OR UPDATE OR DELETE ON %1.book
  DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION %1.library_check_balance();
)SQL"_s.arg(s);
}

// The web catalogue's view: the books' public columns, their status and the earliest due time of
// their loan, never the borrower; the group reads the view (with the owner's rights over the
// tables) and nothing else. Made again when it exists, so that it also mends a library.
QString CatalogueScript(const QString &s) {
    using namespace Schema;
    const auto column = [](const QString &name) -> QString { return u"b."_s + QuotedName(name); };
    const QStringList columns{
        u"b.rowid"_s,           column(Book::Number), column(Book::Isbn),      column(Book::StockedTime),
        column(Book::Title),    column(Book::Author), column(Book::Publisher), column(Book::PublishedDate),
        column(Book::Category), column(Book::Status)};
    const QString due =
        u"(SELECT min(l.%1) FROM %2.%3 l WHERE %2.nocase(l.%4) = %2.nocase(b.%5)) AS %1"_s.arg(
            QuotedName(Loan::DueTime), s, QuotedName(Table::Loan), QuotedName(Loan::Book),
            QuotedName(Book::Number));
    return uR"SQL(
CREATE OR REPLACE FUNCTION %1.library_catalogue_group() RETURNS text LANGUAGE sql STABLE
  SET search_path = pg_catalog, pg_temp
  AS $f$SELECT %1.library_role(current_database(), '/', 'catalogue')$f$;
CREATE OR REPLACE VIEW %1.%2 AS SELECT %3, %4 FROM %1.%5 b;
REVOKE ALL ON TABLE %1.%2 FROM PUBLIC;
DO $d$
DECLARE
  cat text := %1.library_catalogue_group();
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = cat) THEN
    EXECUTE format('CREATE ROLE %I NOLOGIN', cat);
  END IF;
  EXECUTE format('GRANT CONNECT ON DATABASE %I TO %I', current_database(), cat);
  EXECUTE format('GRANT USAGE ON SCHEMA %s TO %I', '%1', cat);
  EXECUTE format('GRANT SELECT ON TABLE %s.%s TO %I', '%1', '%2', cat);
END $d$;
)SQL"_s.arg(s, QuotedName(ServerAccounts::CatalogueView), columns.join(u", "_s), due,
            QuotedName(Table::Book));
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
    RunServerScript(conn, FunctionsScript(schema) + GrantsScript(schema) + BookkeepingScript(schema));
}

void InstallCatalogueAccess(const ConnectionPtr &conn) {
    RunServerScript(conn, CatalogueScript(LibrarySchema(conn)));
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
    else  // the roles of deleted accounts that were logged in then, once no session holds them
        Execute(conn, u"SELECT library_drop_leftovers()"_s);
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
