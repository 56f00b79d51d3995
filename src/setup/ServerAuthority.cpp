/*
 * Gives the accounts of a library kept on PostgreSQL their own server roles and lets the server
 * enforce what those roles may do. Functions, groups, grants and triggers are written as SQL text
 * with the schema's name filled in and sent as scripts; the same function texts later serve as the
 * measure for checking a library. Installing goes functions, groups, grants, then journal and
 * triggers, because later parts call or name earlier ones. The upgrade relies on the same checks
 * that report problems. Nothing is remembered between calls: state is read anew through the
 * connection, and role names carry the database's name because roles belong to the whole server.
 */
#include "setup/ServerAuthority.h"

#include "core/ServerAccounts.h"
#include "db/Engine.h"
#include "db/Schema.h"
#include "db/pg/ServerStore.h"

#include <QSet>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// One of the library's functions, as the library makes it; `check --server` compares what is there
// with it. The body is the text between the dollar quotes, with the schema's name in it.
struct LibraryFunction {
    QString name;
    // The names matter as well as the types, since the bodies refer to their arguments by name.
    QString arguments;   // as declared: "account text, verifier text"
    // Together with the schema and the name this forms the signature used for REVOKE, ALTER and
    // the lookup in StaleFunctions, so it must list the same types in the same order as the
    // declared arguments. It is empty for the trigger functions, which gives a signature ending in
    // "()".
    QString types;       // as the catalogue names them: "text, text"
    // StaleFunctions searches this text for the words SECURITY DEFINER to know what the server
    // should say; the return type, language and volatility in it are not compared.
    QString attributes;  // RETURNS …, LANGUAGE …, volatility, SECURITY DEFINER
    // The server stores this text as it stands, and StaleFunctions compares it character for
    // character, so even a changed space or SQL comment makes the function count as out of date.
    // It must not contain $f$, which would end the quoting early.
    QString body;
};

// The functions pin search_path (a caller's schema cannot stand in for pg_catalog), name the
// library's schema in full, build every role name themselves from the account (so no caller names
// a role) and grant only the library's two groups. They run as the owner, who holds CREATEROLE
// so that administrators need not: on this server CREATEROLE could also hand out the server's
// built-in powerful roles.
QList<LibraryFunction> AccountFunctions(const QString &s) {
    // The marker that stands in the accounts' Password column, here as an SQL literal.
    // library_add_operator writes it in place of a password, because the real secret is held by
    // the server role, as the verifier given to CREATE ROLE.
    const QString noSecret = u"'"_s + ServerAccounts::NoSecret + u"'"_s;
    // The order counts: the server checks a LANGUAGE sql body when it is created, so a function
    // must follow those it calls. Role names escape the percent sign first, so that the signs
    // brought in by the later escapes are not escaped again: database "a/b" with account "Li"
    // gives "a%2Fb:li". A name above 63 bytes, the server's limit, becomes "#" and 40 hex digits
    // of its hash instead of being cut off. chr(37) and chr(39) keep a percent sign away from
    // QString::arg's place markers and a quote out of the SQL literals.
    return {
        {u"library_role_name"_s, u"t text"_s, u"text"_s, u"RETURNS text LANGUAGE sql IMMUTABLE STRICT"_s,
         uR"SQL(SELECT CASE WHEN octet_length(t) <= 63 THEN t
                    ELSE '#' || left(encode(sha256(convert_to(t, 'UTF8')), 'hex'), 40) END)SQL"_s},
        {u"library_role"_s, u"database text, separator text, rest text"_s, u"text, text, text"_s,
         u"RETURNS text LANGUAGE sql IMMUTABLE STRICT"_s,
         uR"SQL(SELECT %1.library_role_name(
                 replace(replace(replace(database, chr(37), chr(37) || '25'), ':', chr(37) || '3A'), '/', chr(37) || '2F')
                 || separator
                 || replace(replace(replace(rest, chr(37), chr(37) || '25'), ':', chr(37) || '3A'), '/', chr(37) || '2F')))SQL"_s
             .arg(s)},
        {u"library_group"_s, u"administrators boolean"_s, u"boolean"_s,
         u"RETURNS text LANGUAGE sql STABLE STRICT"_s,
         uR"SQL(SELECT %1.library_role(current_database(), '/',
                               CASE WHEN administrators THEN 'administrators' ELSE 'operators' END))SQL"_s
             .arg(s)},
        {u"library_operator_role"_s, u"account text"_s, u"text"_s,
         u"RETURNS text LANGUAGE sql STABLE STRICT"_s,
         uR"SQL(SELECT %1.library_role(current_database(), ':', lower(account COLLATE "C")))SQL"_s.arg(s)},
        {u"library_is_operator"_s, u"role text"_s, u"text"_s, u"RETURNS boolean LANGUAGE sql STABLE STRICT"_s,
         uR"SQL(SELECT EXISTS (SELECT 1 FROM pg_auth_members m
                         JOIN pg_roles r ON r.oid = m.member JOIN pg_roles g ON g.oid = m.roleid
                        WHERE r.rolname = role
                          AND g.rolname IN (%1.library_group(false), %1.library_group(true)))
        AND NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = role
                          AND (rolsuper OR rolcreaterole OR rolcreatedb OR rolreplication OR rolbypassrls)))SQL"_s
             .arg(s)},
        {u"library_check_verifier"_s, u"verifier text"_s, u"text"_s,
         u"RETURNS void LANGUAGE plpgsql IMMUTABLE"_s,
         uR"SQL(
BEGIN
  IF verifier IS NOT NULL AND verifier !~ '^SCRAM-SHA-256\$[0-9]+:[A-Za-z0-9+/=]+\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$' THEN
    RAISE EXCEPTION 'only a SCRAM-SHA-256 verifier is taken' USING ERRCODE = '22023';
  END IF;
END )SQL"_s},
        {u"library_make_role"_s, u"account text, verifier text, administrator boolean"_s,
         u"text, text, boolean"_s, u"RETURNS void LANGUAGE plpgsql"_s,
         uR"SQL(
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
END )SQL"_s.arg(s)},
        // A role of this library with no account, no power, no member and no session: by its groups,
        // or once out of every group by this library's own name form (the escaped database and ':',
        // the rest without a raw separator), which no other library's or older name can take.
        {u"library_is_leftover"_s, u"role text"_s, u"text"_s, u"RETURNS boolean LANGUAGE sql STABLE STRICT"_s,
         uR"SQL(SELECT EXISTS (
    SELECT 1 FROM pg_roles o, %1.library_role(current_database(), ':', '') AS prefix
     WHERE o.rolname = role
       AND NOT (o.rolsuper OR o.rolcreaterole OR o.rolcreatedb OR o.rolreplication OR o.rolbypassrls)
       AND o.rolname NOT IN (%1.library_group(false), %1.library_group(true))
       AND NOT EXISTS (SELECT 1 FROM pg_auth_members m WHERE m.roleid = o.oid)
       AND (%1.library_is_operator(o.rolname)
            OR (NOT EXISTS (SELECT 1 FROM pg_auth_members m WHERE m.member = o.oid)
                AND NOT starts_with(prefix, '#') AND starts_with(o.rolname, prefix)
                AND strpos(substr(o.rolname, length(prefix) + 1), ':') = 0
                AND strpos(substr(o.rolname, length(prefix) + 1), '/') = 0))
       AND NOT EXISTS (SELECT 1 FROM %1.admin WHERE %1.library_operator_role("UserID") = o.rolname)))SQL"_s
             .arg(s)},
        {u"library_drop_leftovers"_s, QString(), QString(),
         u"RETURNS void LANGUAGE plpgsql SECURITY DEFINER"_s,
         uR"SQL(
DECLARE
  r record;
BEGIN
  -- Roles of this library's deleted accounts that were logged in then: dropped once no session holds them.
  FOR r IN SELECT rolname FROM pg_roles
            WHERE NOT rolcanlogin AND %1.library_is_leftover(rolname)
              AND NOT EXISTS (SELECT 1 FROM pg_stat_activity WHERE usename = rolname) LOOP
    BEGIN
      EXECUTE format('DROP ROLE %I', r.rolname);
    EXCEPTION WHEN dependent_objects_still_exist THEN
      NULL;  -- it holds rights somewhere else: not this library's to take
    END;
  END LOOP;
END )SQL"_s.arg(s)},
        {u"library_add_operator"_s, u"account text, verifier text, grade text"_s, u"text, text, text"_s,
         u"RETURNS void LANGUAGE plpgsql SECURITY DEFINER"_s,
         uR"SQL(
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
END )SQL"_s.arg(s, noSecret)},
        {u"library_set_operator_password"_s, u"account text, verifier text"_s, u"text, text"_s,
         u"RETURNS void LANGUAGE plpgsql SECURITY DEFINER"_s,
         uR"SQL(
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
END )SQL"_s.arg(s)},
        {u"library_drop_operator"_s, u"account text"_s, u"text"_s,
         u"RETURNS void LANGUAGE plpgsql SECURITY DEFINER"_s,
         uR"SQL(
DECLARE
  role text := %1.library_operator_role(account);
BEGIN
  IF account = 'administrator' THEN
    RAISE EXCEPTION '管理员不能被删除' USING ERRCODE = '42501';
  END IF;
  DELETE FROM %1.admin WHERE %1.nocase("UserID") = %1.nocase(account);
  IF %1.library_is_leftover(role) THEN
    -- A role logged in (the caller's own among them) cannot be dropped: it admits no new login and
    -- goes with the next account change once no session holds it.
    IF EXISTS (SELECT 1 FROM pg_stat_activity WHERE usename = role) THEN
      EXECUTE format('ALTER ROLE %I NOLOGIN', role);
    ELSE
      BEGIN
        EXECUTE format('DROP ROLE %I', role);
      EXCEPTION WHEN dependent_objects_still_exist THEN
        EXECUTE format('ALTER ROLE %I NOLOGIN', role);
      END;
    END IF;
  END IF;
  PERFORM %1.library_drop_leftovers();
END )SQL"_s.arg(s)},
    };
}

// The books' keeping (below): trigger functions, which nobody can call as functions.
QList<LibraryFunction> BookkeepingFunctions(const QString &s);

// The functions as one script: made anew, or replaced in a library that has older ones, then
// given to the library's owner with nobody's right to run them but the groups' below.
QString FunctionsScript(const QString &s, const QList<LibraryFunction> &functions, bool replace) {
    // Each function is written with its search_path pinned and its body between $f$ quotes. The
    // six texts go in through one arg call, so a percent sign inside a body is not taken for a
    // place marker. Without `replace`, a function of the same signature already there makes the
    // script fail instead of being overwritten.
    QString script;
    QStringList signatures;
    for (const LibraryFunction &f : functions) {
        const QString signature = u"%1.%2(%3)"_s.arg(s, f.name, f.types);
        script +=
            u"CREATE %1FUNCTION %2.%3(%4) %5\n  SET search_path = pg_catalog, pg_temp AS $f$%6$f$;\n"_s.arg(
                replace ? u"OR REPLACE "_s : QString(), s, f.name, f.arguments, f.attributes, f.body);
        // CREATE OR REPLACE leaves an existing function with its old owner and gives a new one to
        // the login that runs the script. Because SECURITY DEFINER functions act with their
        // owner's rights, the owner is set here to whoever owns the admin table, looked up on the
        // server when the script runs.
        if (replace)
            script +=
                u"DO $d$ BEGIN EXECUTE format('ALTER FUNCTION %1 OWNER TO %I', "
                "(SELECT pg_catalog.pg_get_userbyid(relowner) FROM pg_catalog.pg_class"
                " WHERE oid = '%2.admin'::pg_catalog.regclass)); END $d$;\n"_s.arg(signature, s);
        signatures << signature;
    }
    // PostgreSQL lets PUBLIC execute a new function unless told otherwise. This statement also
    // makes the server write down an explicit access list, which StaleFunctions demands (proacl
    // not null). The list of functions must not be empty, or the statement has no name in it.
    script += u"REVOKE ALL ON FUNCTION %1 FROM PUBLIC;\n"_s.arg(signatures.join(u", "_s));
    return script;
}

// The groups and their rights. Operators: read everything but the accounts' Password, add books
// and readers, lend and return (a loan row, the reader's count, the book's status). Administrators
// besides: delete books and readers, change the rules, manage the accounts.
QString GroupsScript(const QString &s) {
    // Needs library_group, so the account functions go first. Roles outlive a dropped database, so
    // groups left by an earlier library of the same name are refused: whoever is still a member of
    // them would otherwise gain rights here. The administrators' group is created as a member of
    // the operators', which is why the grants give it just what it has besides. The upgrade does
    // not run this script; it works with the groups already there.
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
END $d$;
)SQL"_s.arg(s);
}

// Granted again on a library brought to this version: a right granted twice is held once.
QString GrantsScript(const QString &s) {
    // The tables are named with their schema, so the grants do not depend on the search path of
    // the connection.
    const QString book = s + u'.' + QuotedName(Schema::Table::Book);
    const QString reader = s + u'.' + QuotedName(Schema::Table::Reader);
    const QString loan = s + u'.' + QuotedName(Schema::Table::Loan);
    const QString account = s + u'.' + QuotedName(Schema::Table::Account);
    const QString rule = s + u'.' + QuotedName(Schema::Table::Rule);
    const QString meta = s + u'.' + QuotedName(Schema::MetaTable);
    const QString tables = QStringList{book, reader, loan, account, rule, meta}.join(u", "_s);
    // The first arg call fills %1 to %9 and the second %10 to %13, so a name added in the middle
    // shifts the markers after it. PUBLIC loses the CONNECT right that PostgreSQL gives by
    // default, and the groups get it back by name. On the accounts table operators may read just
    // the listed columns: a SELECT on the whole table would open Password as well, and "select *"
    // there is refused to them. Administrators get no direct write to that table and go through
    // the three functions.
    return uR"SQL(
DO $d$
DECLARE
  ops text := %1.library_group(false);
  adm text := %1.library_group(true);
BEGIN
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
QList<LibraryFunction> BookkeepingFunctions(const QString &s) {
    // library_note asks session_user, because inside a SECURITY DEFINER function current_user is
    // the owner. A reader's change is noted as minus the old count and plus the new, so 2 to 3
    // leaves -2 and +3, a sum of 1. Lending one book adds a loan of +1 for the same reader, so the
    // sums agree; the book has n = 1, so it must now be 借出 and must not have been so at first.
    // With n = 0 an existing book has to end with the status it began with; two loans of one book
    // are refused.
    return {
        {u"library_note"_s, QString(), QString(), u"RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER"_s,
         uR"SQL(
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
END )SQL"_s.arg(s)},
        {u"library_check_balance"_s, QString(), QString(),
         u"RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER"_s,
         uR"SQL(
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
END )SQL"_s.arg(s)},
    };
}

// The journal and the triggers; made again in a library that lacks them or has older ones.
QString BookkeepingScript(const QString &s) {
    // Run after the bookkeeping functions, which the triggers name. library_note fires with each
    // row, library_balance at the commit, so the journal is complete when it is judged. The check
    // is queued once for each changed row: the first run judges the whole transaction and deletes
    // its journal rows, the later ones find none and return. The tx column fills itself with the
    // 64-bit transaction number, which keeps transactions running side by side apart. An existing
    // journal table is kept, while the triggers are dropped and made anew.
    return uR"SQL(
CREATE TABLE IF NOT EXISTS %1.library_journal (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  tx xid8 NOT NULL DEFAULT pg_catalog.pg_current_xact_id(),
  kind text NOT NULL,
  key text,
  other text,
  delta bigint,
  status text);
CREATE INDEX IF NOT EXISTS library_journal_tx ON %1.library_journal (tx);
REVOKE ALL ON TABLE %1.library_journal FROM PUBLIC;
DROP TRIGGER IF EXISTS library_note ON %1.lendbook;
DROP TRIGGER IF EXISTS library_note ON %1.reader;
DROP TRIGGER IF EXISTS library_note ON %1.book;
DROP TRIGGER IF EXISTS library_balance ON %1.lendbook;
DROP TRIGGER IF EXISTS library_balance ON %1.reader;
DROP TRIGGER IF EXISTS library_balance ON %1.book;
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
    // The prefix b keeps the book's columns apart from those of the loan table, which the subquery
    // for the due time calls l.
    const auto column = [](const QString &name) -> QString { return u"b."_s + QuotedName(name); };
    // CREATE OR REPLACE VIEW accepts new columns only at the end and wants the existing ones with
    // the same names, types and order. Reordering or removing an entry here would therefore fail
    // on a library that already has the view; a new column has to come after the due time.
    const QStringList columns{
        u"b.rowid"_s,           column(Book::Number), column(Book::Isbn),      column(Book::StockedTime),
        column(Book::Title),    column(Book::Author), column(Book::Publisher), column(Book::PublishedDate),
        column(Book::Category), column(Book::Status)};
    // Loans are matched to the book through nocase, as the balance check does, so numbers
    // differing in letter case still meet. With several loans the earliest due time counts; with
    // none min gives null, and the book still appears in the view.
    const QString due =
        u"(SELECT min(l.%1) FROM %2.%3 l WHERE %2.nocase(l.%4) = %2.nocase(b.%5)) AS %1"_s.arg(
            QuotedName(Loan::DueTime), s, QuotedName(Table::Loan), QuotedName(Loan::Book),
            QuotedName(Book::Number));
    // The group's name comes from library_role, so the account functions must be there first.
    // Unlike the two groups of GroupsScript, a catalogue group that exists already is taken as it
    // is, which lets the script run again. The view is stripped of PUBLIC's rights before the
    // group gets its SELECT.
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
    // current_schema() is the first schema of the connection's search path that exists, so the
    // connection must already point at the library. The name comes back quoted as an identifier,
    // ready to stand before a dot. It is also part of the function bodies, so StaleFunctions has
    // to be given the same form as was used for installing.
    const QString schema = Execute(conn, u"SELECT current_schema()"_s).Field(0).toText();
    if (schema.isEmpty() || schema.contains(u'\''))
        throw DbError(u"数据库的模式名 %1 不能用于图书馆。"_s.arg(schema), StoreErrors::NotALibrary);
    return QuotedName(schema);
}

}  // namespace

// For a library that has its tables but neither these functions nor the groups; either of them
// already there makes the script fail. The tables must exist first, because library_is_leftover
// reads admin and the grants name the tables. No account gets a role here, and the catalogue's
// view is installed separately.
void InstallServerAuthority(const ConnectionPtr &conn) {
    const QString schema = LibrarySchema(conn);
    RunServerScript(conn, FunctionsScript(schema, AccountFunctions(schema), false) + GroupsScript(schema) +
                              GrantsScript(schema) +
                              FunctionsScript(schema, BookkeepingFunctions(schema), false) +
                              BookkeepingScript(schema));
}

// Can be run again at will, but needs library_role on the server: for a new library after
// InstallServerAuthority, in an upgrade after the functions have been replaced.
void InstallCatalogueAccess(const ConnectionPtr &conn) {
    RunServerScript(conn, CatalogueScript(LibrarySchema(conn)));
}

// Returns the accounts that got a role and now need a password, in the order they were added.
// InstallServerAuthority must have run, since library_make_role and the two groups are used. A
// role name already taken on the server raises an error there.
QStringList MakeRolesWithoutPasswords(const ConnectionPtr &conn) {
    // Rows whose names differ only in letter case share the one role, of the first row's grade.
    const QString accounts =
        u"SELECT DISTINCT ON (nocase(\"UserID\")) \"UserID\", \"Class\" FROM admin ORDER BY nocase(\"UserID\"), "_s +
        conn->dialect().insertionOrder();
    QStringList made;
    QSet<QString> roles;
    // This loop builds just the returned list; the roles are made by the script below. Both must
    // pick the same row of a shared name. With "Li" added before "LI", the list holds "Li" alone,
    // and DISTINCT ON takes the grade of "Li" too. The database's name is left out of the key
    // because it would be the same for each row.
    for (Recordset rs =
             Execute(conn, u"select \"UserID\" from admin order by "_s + conn->dialect().insertionOrder());
         !rs.Eof(); rs.MoveNext()) {
        const QString account = rs.Field(0).toText();
        if (!roles.contains(ServerAccounts::OperatorRole(QString(), account))) {
            roles.insert(ServerAccounts::OperatorRole(QString(), account));
            made << account;
        }
    }
    // The NULL verifier makes each role NOLOGIN until a password is set, and Class '0' puts it
    // into the administrators' group. Afterwards the Password column of all rows, those sharing a
    // role included, is overwritten with the marker, so the old passwords do not stay in the
    // table.
    RunServerScript(conn,
                    u"SELECT library_make_role(\"UserID\", NULL, \"Class\" = '0') FROM (%1) AS accounts;"
                    " UPDATE admin SET \"Password\" = '%2';"_s.arg(accounts, ServerAccounts::NoSecret));
    return made;
}

namespace {

// Role and group names are built from this name, because one server can hold several libraries and
// its roles are common to all databases.
QString CurrentDatabase(const ConnectionPtr &conn) {
    return Execute(conn, u"select current_database()"_s).Field(0).toText();
}

// Compares the name exactly, letter case included, and finds a role of the server whichever
// library or other use it belongs to. Whether it is one of this library's is for MemberOf to say.
bool RoleExists(const ConnectionPtr &conn, const QString &role) {
    return Execute(conn, u"select count(*) from pg_catalog.pg_roles where rolname = ?"_s, {role})
               .Field(0)
               .toInteger() > 0;
}

// The names earlier versions gave: the database and the rest joined unescaped, so that two pairs
// could meet in one name. Only a name with "%", ":" or "/" differs from today's.
QString LegacyRoleName(const QString &database, QChar separator, const QString &rest) {
    // Database "a:b" with account "c" and database "a" with account "b:c" both give "a:b:c" here.
    // Escaped, they become "a%3Ab:c" and "a:b%3Ac" and stay apart.
    return ServerAccounts::FitRoleName(database + separator + rest);
}

// A group's name today and in the earlier form.
struct GroupName {
    // The two are equal unless the database's name holds one of the escaped characters, and then
    // there is nothing to rename.
    QString now, legacy;
};
QList<GroupName> Groups(const QString &database) {
    // LegacyGroupsOnly and PresentGroups pick operators by index 0 and administrators by index 1,
    // so the order must stay and a further group belongs at the end.
    QList<GroupName> groups;
    for (const QString &group : {u"operators"_s, u"administrators"_s, u"catalogue"_s})
        groups.append({ServerAccounts::LibraryGroup(database, group), LegacyRoleName(database, u'/', group)});
    return groups;
}

// The operators' and administrators' groups under the earlier names, where those differ and today's
// are not there.
bool LegacyGroupsOnly(const ConnectionPtr &conn, const QString &database) {
    // For database "a/b" this looks for "a/b/operators" where today's name is "a%2Fb/operators".
    // Comparing the names first spares an ordinary library the queries. Both groups must be there
    // in the earlier form and neither in today's, so a half renamed pair gives false. The
    // catalogue's group is not asked about, since a library may lack it.
    const QList<GroupName> groups = Groups(database);
    return groups[0].now != groups[0].legacy && !RoleExists(conn, groups[0].now) &&
           !RoleExists(conn, groups[1].now) && RoleExists(conn, groups[0].legacy) &&
           RoleExists(conn, groups[1].legacy);
}

// The two groups by the names they have on the server now (today's, or the earlier).
std::pair<QString, QString> PresentGroups(const ConnectionPtr &conn, const QString &database) {
    // Lets the checks work before the renaming as well as after it. Existence is not promised:
    // where neither form is on the server, today's names come back.
    const QList<GroupName> groups = Groups(database);
    if (LegacyGroupsOnly(conn, database))
        return {groups[0].legacy, groups[1].legacy};
    return {groups[0].now, groups[1].now};
}

// Whether a role is a member of either group (by the names given).
bool MemberOf(const ConnectionPtr &conn, const QString &role, const std::pair<QString, QString> &groups) {
    // Counts direct memberships only, not those reached through another role. A caller interested
    // in a single group passes its name twice.
    return Execute(conn,
                   u"select count(*) from pg_catalog.pg_auth_members m"
                   " join pg_catalog.pg_roles r on r.oid = m.member join pg_catalog.pg_roles g on g.oid = "
                   "m.roleid"
                   " where r.rolname = ? and g.rolname in (?, ?)"_s,
                   {role, groups.first, groups.second})
               .Field(0)
               .toInteger() > 0;
}

// What each account's role is on the server, against today's form.
struct AccountRole {
    // `role` is the name the account should have today, `legacy` the earlier form, equal to it for
    // most plain names. `grade` is the Class column, where "0" means administrator.
    QString account, grade, role, legacy;
    // Current: the role exists and is in one of the groups. Legacy: it exists in a group under the
    // earlier name only. Missing: neither is found. Taken: today's name exists but outside both
    // groups, so it must not be renamed onto, given a password or added to a group without a
    // person deciding.
    enum class State { Current, Legacy, Missing, Taken } state;
};
QList<AccountRole> AccountRoles(const ConnectionPtr &conn) {
    const QString database = CurrentDatabase(conn);
    // Taken once for the whole list, so the groups must not be renamed while it is being built.
    // The upgrade renames them first and only then asks for the accounts.
    const auto groups = PresentGroups(conn, database);
    QList<AccountRole> roles;
    QSet<QString> seen;
    // Insertion order makes the first row of a shared role the one that counts, and with it its
    // grade, as in MakeRolesWithoutPasswords.
    for (Recordset rs = Execute(
             conn, u"select \"UserID\", \"Class\" from admin order by "_s + conn->dialect().insertionOrder());
         !rs.Eof(); rs.MoveNext()) {
        AccountRole a{rs.Field(0).toText(), rs.Field(1).toText(), {}, {}, AccountRole::State::Current};
        a.role = ServerAccounts::OperatorRole(database, a.account);
        a.legacy = LegacyRoleName(database, u':', FoldedAZ(a.account));
        // Rows differing only in letter case share the one role.
        if (seen.contains(a.role))
            continue;
        seen.insert(a.role);
        // Today's name is asked first, so an account with roles under both names goes by the newer
        // one. A role under the earlier name that is in neither group is not the library's and
        // does not stand in the way, so the account then counts as Missing.
        if (RoleExists(conn, a.role))
            a.state =
                MemberOf(conn, a.role, groups) ? AccountRole::State::Current : AccountRole::State::Taken;
        else if (a.legacy != a.role && RoleExists(conn, a.legacy) && MemberOf(conn, a.legacy, groups))
            a.state = AccountRole::State::Legacy;
        else
            a.state = AccountRole::State::Missing;
        roles.append(a);
    }
    return roles;
}

// The library's login roles that have no password; none when this login may not see passwords
// (only a superuser reads pg_authid).
std::optional<QStringList> RolesWithoutPassword(const ConnectionPtr &conn) {
    // No value means the question could not be answered, an empty list that no such role exists;
    // callers must keep the two apart. The query calls library_is_operator, so the library's
    // functions have to be installed.
    if (Execute(conn, u"select has_table_privilege('pg_catalog.pg_authid', 'SELECT')::int"_s)
            .Field(0)
            .toInteger() != 1)
        return std::nullopt;
    QStringList roles;
    for (Recordset rs = Execute(conn,
                                u"select rolname from pg_catalog.pg_authid where rolcanlogin"
                                " and rolpassword is null and library_is_operator(rolname) order by 1"_s);
         !rs.Eof(); rs.MoveNext())
        roles << rs.Field(0).toText();
    return roles;
}

// The library's functions that are missing or not as this version makes them: the body, SECURITY
// DEFINER, the owner, the pinned search_path, and nobody but the groups allowed to run them.
QStringList StaleFunctions(const ConnectionPtr &conn, const QString &schema) {
    // The access check must allow the groups under the names they have at this moment, or a
    // library not yet renamed would show its functions as stale merely for their grants.
    const auto [operators, administrators] = PresentGroups(conn, CurrentDatabase(conn));
    QStringList stale;
    for (const LibraryFunction &f : AccountFunctions(schema) + BookkeepingFunctions(schema)) {
        const QString signature = u"%1.%2(%3)"_s.arg(schema, f.name, f.types);
        // An empty access list (proacl null) counts as stale because it means PostgreSQL's
        // default, under which PUBLIC may execute. PUBLIC appears in aclexplode as grantee 0,
        // which is no role's oid and so is caught by the last condition. The ::int turns the
        // answer into 1 or 0 for toInteger.
        const Recordset rs = Execute(
            conn,
            u"select (p.prosrc = ? and p.prosecdef = ?"
            " and p.proowner = (select relowner from pg_catalog.pg_class where oid = 'admin'::regclass)"
            " and coalesce(p.proconfig @> array['search_path=pg_catalog, pg_temp'], false)"
            " and p.proacl is not null"
            " and not exists (select 1 from pg_catalog.aclexplode(p.proacl) a where a.grantee <> p.proowner"
            "   and a.grantee not in (select oid from pg_catalog.pg_roles where rolname in (?, ?))))::int"
            " from pg_catalog.pg_proc p where p.oid = to_regprocedure(?)"_s,
            {f.body, f.attributes.contains(u"SECURITY DEFINER"_s), operators, administrators, signature});
        // to_regprocedure gives null for a function that does not exist, the query then finds no
        // row, and a missing function is reported like a changed one.
        if (rs.Eof() || rs.Field(0).toInteger() != 1)
            stale << f.name;
    }
    return stale;
}

// The tables' triggers that keep the books, missing or switched off.
QStringList MissingTriggers(const ConnectionPtr &conn) {
    QStringList missing;
    // Three tables with two triggers each make six to find. The balance trigger bears another name
    // than its function, library_check_balance, hence the pairs.
    for (const QString &table : {Schema::Table::Loan, Schema::Table::Reader, Schema::Table::Book}) {
        for (const auto &[trigger, function] :
             {std::pair{u"library_note"_s, u"library_note"_s},
              std::pair{u"library_balance"_s, u"library_check_balance"_s}}) {
            // A trigger counts when it sits on the table, calls the function of the library's own
            // schema and is not disabled ('D'). A table has at most one trigger of a name, so the
            // count is 0 or 1; a missing table gives 0 through to_regclass. The events and the
            // timing of the trigger are not compared.
            const qint64 found =
                Execute(
                    conn,
                    u"select count(*) from pg_catalog.pg_trigger t join pg_catalog.pg_proc p on p.oid = "
                    u"t.tgfoid"
                    " where t.tgrelid = to_regclass(?) and t.tgname = ? and p.proname = ? and t.tgenabled <> "
                    "'D'"
                    " and p.pronamespace = (select relnamespace from pg_catalog.pg_class where oid = 'admin'::regclass)"_s,
                    {QuotedName(table), trigger, function})
                    .Field(0)
                    .toInteger();
            if (found != 1)
                missing << u"%1.%2"_s.arg(table, trigger);
        }
    }
    return missing;
}

}  // namespace

// Goes by the names of the two groups alone: both must exist in today's form. Whether they are
// genuine and hold the right grants is asked by ServerAuthorityImpostors and
// ServerAuthorityProblems.
bool ServerAuthorityInstalled(const ConnectionPtr &conn) {
    const QString database = CurrentDatabase(conn);
    return Execute(conn, u"select count(*) from pg_catalog.pg_roles where rolname in (?, ?)"_s,
                   {ServerAccounts::OperatorsGroup(database), ServerAccounts::AdministratorsGroup(database)})
               .Field(0)
               .toInteger() == 2;
}

// True also for a library whose groups still bear the earlier names, one that needs an upgrade
// rather than a first installation.
bool ServerAuthorityPresent(const ConnectionPtr &conn) {
    return ServerAuthorityInstalled(conn) || LegacyGroupsOnly(conn, CurrentDatabase(conn));
}

bool SharedDesksRoleRemains(const ConnectionPtr &conn) {
    // has_table_privilege with several rights is true when at least one of them is held. The role
    // may exist on the server for another library; without a right on this admin table it does not
    // count here.
    return Execute(
               conn,
               u"select count(*) from pg_catalog.pg_roles where rolname = ?"
               " and pg_catalog.has_table_privilege(rolname, 'admin', 'SELECT, UPDATE, INSERT, DELETE')"_s,
               {kSharedDesksRole})
               .Field(0)
               .toInteger() > 0;
}

QStringList ServerAuthorityImpostors(const ConnectionPtr &conn) {
    // The names prove nothing by themselves, as another role of the server could bear them. This
    // looks at what the roles are, under today's or the earlier names, and the result is empty
    // when both fit.
    const auto [operators, administrators] = PresentGroups(conn, CurrentDatabase(conn));
    QStringList problems;
    // A group is a role nobody logs in as, with no power of its own; the administrators' is a
    // member of the operators'.
    for (Recordset rs =
             Execute(conn,
                     u"select rolname from pg_catalog.pg_roles where rolname in (?, ?)"
                     " and (rolcanlogin or rolsuper or rolcreaterole or rolcreatedb or rolreplication"
                     " or rolbypassrls)"_s,
                     {operators, administrators});
         !rs.Eof(); rs.MoveNext())
        problems << u"角色 %1 带着这个图书馆的组名，却能登录或有额外的权力，不是图书馆的组。"_s.arg(
            rs.Field(0).toText());
    // Without this membership administrators would lack what is granted to operators alone, such
    // as reading the books. The operators' name goes in twice because MemberOf takes a pair.
    if (!MemberOf(conn, administrators, {operators, operators}))
        problems << u"组 %1 不是组 %2 的成员。"_s.arg(administrators, operators);
    return problems;
}

// Lists what BringServerAuthorityUpToDate would have to put right and changes nothing itself; an
// empty list means up to date. A new upgrade step needs its counterpart here, or a check would not
// tell that it is due.
QStringList ServerAuthorityOutOfDate(const ConnectionPtr &conn) {
    const QString database = CurrentDatabase(conn);
    const QString schema = LibrarySchema(conn);
    QStringList work;
    if (LegacyGroupsOnly(conn, database)) {
        for (const GroupName &group : Groups(database)) {
            // Two of the three are certain to exist at this point; the catalogue's group may be
            // absent and is then passed over.
            if (RoleExists(conn, group.legacy))
                work << u"组 %1 还是旧的名字写法，应改名为 %2。"_s.arg(group.legacy, group.now);
        }
    }
    const QStringList functions = StaleFunctions(conn, schema);
    if (!functions.isEmpty())
        work << u"函数 %1 不是这一版的（缺少或内容不同）。"_s.arg(functions.join(u", "_s));
    if (Execute(conn, u"select (to_regclass('library_journal') is null)::int"_s).Field(0).toInteger() == 1)
        work << u"没有记账表 library_journal。"_s;
    const QStringList triggers = MissingTriggers(conn);
    if (!triggers.isEmpty())
        work << u"记账的触发器 %1 缺少或被关掉了。"_s.arg(triggers.join(u", "_s));
    for (const AccountRole &a : AccountRoles(conn)) {
        switch (a.state) {
            case AccountRole::State::Current:
                break;
            case AccountRole::State::Legacy:
                work << u"帐号 %1 的角色 %2 还是旧的名字写法，应改名为 %3。"_s.arg(a.account, a.legacy,
                                                                                   a.role);
                break;
            case AccountRole::State::Missing:
                work << u"帐号 %1 在服务器上没有角色 %2。"_s.arg(a.account, a.role);
                break;
            case AccountRole::State::Taken:
                work
                    << u"帐号 %1 的角色名 %2 已被一个不属于这个图书馆的角色占用：升级前请与数据库服务器的管理员联系。"_s
                           .arg(a.account, a.role);
                break;
        }
    }
    // The password check below goes through library_is_operator, which looks for the groups by
    // today's names. Until they are renamed its answer would say nothing about these roles, so the
    // question waits.
    if (LegacyGroupsOnly(conn, database))
        return work;
    // Where this login may not read the passwords, nothing is said here; the upgrade tells it in
    // its lines.
    for (const QString &role : RolesWithoutPassword(conn).value_or(QStringList()))
        work << u"角色 %1 没有密码，却能登录。"_s.arg(role);
    return work;
}

AuthorityUpgrade BringServerAuthorityUpToDate(const ConnectionPtr &conn) {
    // Groups are renamed first, because the new functions and the grants look for them by today's
    // names; functions come before the accounts, since missing roles are made by
    // library_make_role; passwords are looked at last. Running it again on a library already up to
    // date is harmless to its accounts: it replaces the functions and triggers and grants the same
    // rights. It opens no transaction of its own, so after a DbError on the way, undoing the
    // earlier steps is the caller's matter.
    const QString database = CurrentDatabase(conn);
    const QString schema = LibrarySchema(conn);
    AuthorityUpgrade done;
    // Renamed, a group keeps its members and its rights; a role keeps its SCRAM password, which the
    // server does not salt with the name.
    const auto rename = [&conn](const QString &from, const QString &to) {
        RunServerScript(
            conn,
            Execute(conn, u"select format('ALTER ROLE %I RENAME TO %I', ?::text, ?::text)"_s, {from, to})
                .Field(0)
                .toText());
    };
    if (LegacyGroupsOnly(conn, database)) {
        for (const GroupName &group : Groups(database)) {
            // LegacyGroupsOnly has looked at two groups only. The catalogue's may be missing, or
            // exist under both names, and renaming onto a name in use would fail.
            if (RoleExists(conn, group.legacy) && !RoleExists(conn, group.now)) {
                rename(group.legacy, group.now);
                done.renamedGroups << group.now;
                done.lines << u"组 %1 改名为 %2。"_s.arg(group.legacy, group.now);
            }
        }
    }
    // The functions whose grants the script below clears. CREATE OR REPLACE keeps the grants an
    // existing function has, so they are revoked one by one, with grantee 0 standing for PUBLIC.
    // GrantsScript must come after that, as it gives the administrators back the three they need.
    // The cast to regprocedure is done when that block runs, by which time the functions exist.
    QStringList signatures;
    for (const LibraryFunction &f : AccountFunctions(schema) + BookkeepingFunctions(schema))
        signatures << u"'%1.%2(%3)'::pg_catalog.regprocedure"_s.arg(schema, f.name, f.types);
    // Asked before the script runs, since afterwards nothing would be stale or missing. The
    // answers only decide what is told; the functions and triggers are made again in either case.
    const QStringList stale = StaleFunctions(conn, schema);
    const bool triggersMissing = !MissingTriggers(conn).isEmpty();
    // Nobody keeps a right to run them but what the grants below give.
    RunServerScript(conn, FunctionsScript(schema, AccountFunctions(schema), true) +
                              FunctionsScript(schema, BookkeepingFunctions(schema), true) +
                              uR"SQL(
DO $d$ DECLARE r record; BEGIN
  FOR r IN SELECT p.oid::pg_catalog.regprocedure AS f, a.grantee
             FROM pg_catalog.pg_proc p, pg_catalog.aclexplode(p.proacl) a
            WHERE p.oid IN (%1) AND a.grantee <> p.proowner LOOP
    IF r.grantee = 0 THEN
      EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC', r.f);
    ELSE
      EXECUTE format('REVOKE ALL ON FUNCTION %s FROM %I', r.f, pg_catalog.pg_get_userbyid(r.grantee));
    END IF;
  END LOOP;
END $d$;
)SQL"_s.arg(signatures.join(u", "_s)) +
                              GrantsScript(schema) + BookkeepingScript(schema));
    if (!stale.isEmpty())
        done.lines << u"函数 %1 换成了这一版的。"_s.arg(stale.join(u", "_s));
    if (triggersMissing)
        done.lines << u"记账的触发器已装好：服务器拒绝借书数、借阅记录与图书状况对不上的修改。"_s;
    // After the script above, because the catalogue's group name is computed by library_role,
    // which an older library may not have had.
    InstallCatalogueAccess(conn);
    // Read only now, with the groups under today's names, so that membership is judged by the
    // names that stay.
    for (const AccountRole &a : AccountRoles(conn)) {
        switch (a.state) {
            case AccountRole::State::Current:
                break;
            case AccountRole::State::Legacy:
                rename(a.legacy, a.role);
                done.lines << u"帐号 %1 的角色 %2 改名为 %3（密码不变）。"_s.arg(a.account, a.legacy, a.role);
                break;
            case AccountRole::State::Missing:
                // Made without a password, so the role cannot log in yet. The account goes into
                // withoutPassword for the caller to have one set. Grade "0" puts it among the
                // administrators, as at the first installation.
                Execute(conn, u"select library_make_role(?, NULL, ?)"_s, {a.account, a.grade == u"0"_s});
                done.withoutPassword << a.account;
                break;
            case AccountRole::State::Taken:
                // Taking over a foreign role would hand this library's rights to whoever uses it,
                // so the upgrade stops here rather than pass over the account.
                throw DbError(
                    u"帐号 %1 的角色名 %2 已被一个不属于这个图书馆的角色占用，没有升级。请与数据库服务器的管理员联系。"_s
                        .arg(a.account, a.role),
                    StoreErrors::NotALibrary);
        }
    }
    // Roles made just above are NOLOGIN and do not appear, so this finds roles from before. No
    // value means this login may not look, and then a line says so instead of letting silence pass
    // for a good result.
    const std::optional<QStringList> withoutPassword = RolesWithoutPassword(conn);
    if (!withoutPassword)
        done.lines << u"哪些角色没有密码却能登录，只有超级用户看得到：请服务器的管理员查看，"
                      "或为每个帐号运行 library-admin password。"_s;
    for (const QString &role : withoutPassword.value_or(QStringList())) {
        // Whether a role without a password gets in depends on the server's own login rules;
        // NOLOGIN closes it whatever they say. Setting a password through
        // library_set_operator_password opens it again, as that also sets LOGIN.
        RunServerScript(
            conn,
            Execute(conn, u"select format('ALTER ROLE %I NOLOGIN', ?::text)"_s, {role}).Field(0).toText());
        done.lines << u"角色 %1 没有密码，已不能登录，要用 library-admin password 设定密码。"_s.arg(role);
    }
    return done;
}

QStringList ServerAuthorityProblems(const ConnectionPtr &conn) {
    QStringList problems;
    // Added to the findings that the upgrade can put right. Those of ServerAuthorityImpostors go
    // without it, because the upgrade does not alter what the groups themselves are.
    const QString mend = u"请运行 library-admin upgrade --server %1。"_s.arg(conn->serviceName());
    if (!ServerAuthorityPresent(conn)) {
        problems << u"这个图书馆的操作员还没有自己的服务器帐号（它的两个组不存在）。"_s + mend;
    } else if (!ServerAuthorityInstalled(conn)) {
        // Under the earlier names the closer checks of the last branch are left out: they ask for
        // rights by today's group names, and PostgreSQL raises an error when asked about a role
        // that does not exist.
        problems << ServerAuthorityImpostors(conn);
        for (const QString &work : ServerAuthorityOutOfDate(conn))
            problems << work + mend;
    } else {
        problems << ServerAuthorityImpostors(conn);
        for (const QString &work : ServerAuthorityOutOfDate(conn))
            problems << work + mend;
        // The library's functions are the owner's, with their search_path pinned.
        for (Recordset rs =
                 Execute(conn,
                         u"select p.proname from pg_catalog.pg_proc p"
                         " where p.pronamespace = (select relnamespace from pg_catalog.pg_class"
                         "   where oid = 'admin'::regclass)"
                         " and starts_with(p.proname, 'library_')"
                         " and (p.proowner <> (select relowner from pg_catalog.pg_class where oid = "
                         "'admin'::regclass)"
                         "   or not coalesce(p.proconfig @> array['search_path=pg_catalog, pg_temp'], false))"
                         " order by 1"_s);
             !rs.Eof(); rs.MoveNext())
            problems << u"函数 %1 不是这个图书馆的（属主或 search_path 不对）：它以图书馆主人的权限运行。"_s
                            .arg(rs.Field(0).toText());
        // No group holds more than its work needs, and nobody else holds anything.
        const QString database = Execute(conn, u"select current_database()"_s).Field(0).toText();
        const QString operators = ServerAccounts::OperatorsGroup(database);
        const QString administrators = ServerAccounts::AdministratorsGroup(database);
        // One question about a group holding too much: `sql` answers 1 when it does, and `told` is
        // then reported.
        struct Excess {
            QString role;
            // Every question mark stands for the role, and they are counted to fill them, so the
            // text must hold none with another meaning.
            QString sql;
            QString told;
        };
        // A list such as 'INSERT, UPDATE, DELETE' is true as soon as one of them is held.
        // Administrators may read the accounts' other columns, so for them only writing and the
        // Password column are asked about. coalesce covers a library without a journal:
        // to_regclass then gives null, which counts as no right. A grant added to GrantsScript may
        // need a change here, or the check will report it.
        const QList<Excess> excesses = {
            {operators,
             u"select (has_table_privilege(?, 'book', 'DELETE') or has_table_privilege(?, 'reader', 'DELETE')"
             " or has_table_privilege(?, 'rule', 'UPDATE') or has_table_privilege(?, 'admin', 'INSERT, "
             "UPDATE, DELETE')"
             " or has_column_privilege(?, 'admin', 'Password', 'SELECT')"
             // The account functions check no grade: their EXECUTE is the administrators' right.
             " or has_function_privilege(?, 'library_add_operator(text, text, text)', 'EXECUTE')"
             " or has_function_privilege(?, 'library_set_operator_password(text, text)', 'EXECUTE')"
             " or has_function_privilege(?, 'library_drop_operator(text)', 'EXECUTE'))::int"_s,
             u"组 %1 的权限超出了操作员的工作（删除图书或读者、修改规则或帐号、读密码）。"_s.arg(operators)},
            {administrators,
             u"select (has_table_privilege(?, 'admin', 'INSERT, UPDATE, DELETE')"
             " or has_column_privilege(?, 'admin', 'Password', 'SELECT')"
             " or coalesce(has_table_privilege(?, to_regclass('library_journal'), 'SELECT, INSERT, UPDATE, DELETE'), false))::int"_s,
             u"组 %1 能直接读写帐号表或记账表，超出了管理员的工作。"_s.arg(administrators)},
        };
        for (const Excess &excess : excesses) {
            Params params;
            // The operators' query has eight question marks and the administrators' three, so the
            // role's name is added eight or three times.
            for (qsizetype i = 0; i < excess.sql.count(u'?'); ++i)
                params << Value(excess.role);
            if (Execute(conn, excess.sql, params).Field(0).toInteger() == 1)
                problems << excess.told;
        }
        // PUBLIC is no role that has_table_privilege could be asked about by oid, so the access
        // lists are read directly, with grantee 0 standing for it. A table without a list yields
        // no row, which fits the default: PUBLIC has no right on a new table.
        if (Execute(conn,
                    u"select exists (select 1 from pg_catalog.pg_class c, pg_catalog.aclexplode(c.relacl) a"
                    " where c.relname in ('book', 'reader', 'lendbook', 'admin', 'rule', 'library_journal')"
                    " and c.relnamespace = (select relnamespace from pg_catalog.pg_class where oid = "
                    "'admin'::regclass)"
                    " and a.grantee = 0)::int"_s)
                .Field(0)
                .toInteger() == 1)
            problems << u"所有角色（PUBLIC）都对图书馆的表有权限。"_s;
        // Nobody but the groups runs the functions that act with the owner's rights.
        for (Recordset rs = Execute(
                 conn,
                 u"select distinct p.proname from pg_catalog.pg_proc p, pg_catalog.aclexplode(p.proacl) a"
                 " where p.pronamespace = (select relnamespace from pg_catalog.pg_class where oid = "
                 "'admin'::regclass)"
                 " and starts_with(p.proname, 'library_') and p.prosecdef and a.grantee <> p.proowner"
                 " and a.grantee not in (select oid from pg_catalog.pg_roles where rolname in (?, ?))"
                 " order by 1"_s,
                 {operators, administrators});
             !rs.Eof(); rs.MoveNext())
            problems
                << u"函数 %1 以图书馆主人的权限运行，却有这个图书馆的组以外的角色（或 PUBLIC）能运行它。"_s
                       .arg(rs.Field(0).toText());
        // The roles of deleted accounts that were logged in then, once no session holds them; by
        // this version's function only (an older library has none, a changed one is not run).
        if (!StaleFunctions(conn, LibrarySchema(conn)).contains(u"library_drop_leftovers"_s))
            Execute(conn, u"SELECT library_drop_leftovers()"_s);
    }
    // Asked in all three cases, since the shared role's rights do not depend on whether the groups
    // exist.
    if (SharedDesksRoleRemains(conn))
        problems << u"共用角色 %1 仍能读写这个图书馆的帐号表：知道它密码的人就是管理员。"_s.arg(
                        kSharedDesksRole) +
                        mend;
    return problems;
}

void RetireSharedDesksRole(const ConnectionPtr &conn) {
    // REVOKE from a role that does not exist is an error, so a server without the shared role has
    // to be left here.
    if (Execute(conn, u"select count(*) from pg_catalog.pg_roles where rolname = ?"_s, {kSharedDesksRole})
            .Field(0)
            .toInteger() == 0)
        return;
    const QString schema = LibrarySchema(conn);
    // The same six tables that GrantsScript covers; a right left on one of them would keep the
    // role from being dropped.
    QStringList tables;
    for (const QString &name : {Schema::Table::Book, Schema::Table::Reader, Schema::Table::Loan,
                                Schema::Table::Account, Schema::Table::Rule, Schema::MetaTable})
        tables << schema + u'.' + QuotedName(name);
    // A role cannot be dropped while it holds rights, so those on the tables, the schema and the
    // database go first. If it holds others, say in a second library on this server, or this login
    // may not drop it, the DROP is caught and the role stays. The exception undoes only its own
    // block, so the revokes before it still hold. The role's name goes in twice: quoted as an
    // identifier for REVOKE, plain for the literals that format quotes.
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
