// The record layer against a real library file.

#include "TestLibrary.h"
#include "core/DataControl.h"
#include "core/OpenLibrary.h"
#include "core/Startup.h"
#include "core/gdeclar.h"
#include "db/CollationRanks.h"
#include "db/Dialect.h"
#include "db/Engine.h"
#include "db/LibrarySettings.h"
#include "db/Passwords.h"
#include "db/Schema.h"
#include "db/Statements.h"
#include "db/Store.h"
#include "db/pg/ServerStore.h"
#include "db/sqlite/LibraryFile.h"
#include "db/sqlite/SqliteKeptConnections.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <ctime>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// Gives an empty array for a file that cannot be opened, so a missing file and an empty one read
// the same here. opensOnlyLibraryFiles therefore checks that the file exists separately from its
// bytes.
QByteArray ReadAll(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Walks the set from its first row whatever row was current, and leaves it past the last one. A
// caller that wants a field afterwards has to call MoveFirst again. A null comes out as "<null>",
// so it differs from an empty text in the comparisons.
QStringList Column(Recordset &rs, const QString &name) {
    QStringList out;
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext())
        out << (rs.Field(name).isNull() ? u"<null>"_s : rs.Field(name).toText());
    return out;
}

// How many of the process's open files are the file at `path`.
int DescriptorsOpenOn(const QString &path) {
    // Stays 0 on systems other than Linux, so a test that relies on the count has to skip itself
    // there, as closedConnectionLeavesTheFileClosed does.
    int open = 0;
#ifdef Q_OS_LINUX
    // The links in /proc/self/fd give the resolved path, so the path asked for is resolved too.
    // Otherwise a temporary directory reached through a link would match nothing. Each comparison
    // then adds 1 for a match and 0 otherwise.
    const QString target = QFileInfo(path).canonicalFilePath();
    for (const QFileInfo &fd :
         QDir(u"/proc/self/fd"_s).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        open += fd.symLinkTarget() == target;
#else
    Q_UNUSED(path);
#endif
    return open;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills a table, and the slot of the same name without the ending runs once for each row of it.
// Some state belongs to the process rather than to a test: gdeclar, TZ, PGSERVICEFILE, the library
// directory and the connections kept on a file. A test that touches it has to put it back, or
// later tests see it.
class tst_store : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // A connection the server store could not make says its cause in Chinese first, who can mend
    // it where the fix is on the server, then libpq's words.
    void serverConnectFailuresSayTheirCause_data() {
        // Most of the messages share the opening "connection to server ... failed:", so the cause
        // has to be told from what follows it. Words like "does not exist" are not enough either:
        // they end both the missing root certificate and the missing database, which need
        // different advice.
        QTest::addColumn<QString>("libpq");
        QTest::addColumn<QString>("cause");
        // Closes the rows whose fix is on the server's side. The "full" row words its advice
        // itself, and the unknown message gives none.
        const QString ask = u"请与数据库服务器的管理员联系。"_s;
        QTest::newRow("no server on the socket")
            << u"connection to server on socket \"/tmp/x/.s.PGSQL.5432\" failed: No such file or directory"_s
            << u"无法连接到数据库服务器（服务 s）：服务器没有运行，或者从这台电脑到不了它（pg_service.conf 里的地址和端口、网络）。地址没有错时，"_s +
                   ask;
        QTest::newRow("refused")
            << u"connection to server at \"10.0.0.5\", port 5432 failed: Connection refused"_s
            << u"无法连接到数据库服务器（服务 s）：服务器没有运行，或者从这台电脑到不了它（pg_service.conf 里的地址和端口、网络）。地址没有错时，"_s +
                   ask;
        QTest::newRow("no pg_hba.conf line")
            << u"connection to server at \"10.0.0.5\", port 5432 failed: FATAL:  no pg_hba.conf entry for host \"10.0.0.9\", user \"library:li\", database \"library\", SSL encryption"_s
            << u"数据库服务器（服务 s）不接受这台电脑的连接：它的 pg_hba.conf 没有一行允许这台电脑上的这个用户连接这个数据库。"_s +
                   ask;
        QTest::newRow("certificate not checked")
            << u"connection to server at \"10.0.0.5\", port 5432 failed: SSL error: certificate verify failed"_s
            << u"无法验证数据库服务器（服务 s）的证书：sslrootcert 所指的根证书文件不在，或者不是签发服务器证书的那一个，或者证书上的名字与服务器的地址不符。"_s +
                   ask;
        // A missing root certificate and one that does not verify get the same text, since that
        // text names both possibilities.
        QTest::newRow("no root certificate")
            << u"connection to server at \"10.0.0.5\", port 5432 failed: root certificate file \"/etc/school-library/root.crt\" does not exist"_s
            << u"无法验证数据库服务器（服务 s）的证书：sslrootcert 所指的根证书文件不在，或者不是签发服务器证书的那一个，或者证书上的名字与服务器的地址不符。"_s +
                   ask;
        QTest::newRow("server without SSL")
            << u"connection to server at \"10.0.0.5\", port 5432 failed: server does not support SSL, but SSL was required"_s
            << u"数据库服务器（服务 s）不支持加密连接（SSL），而服务要求加密。"_s + ask;
        // A full server may free a connection by itself, so the advice starts with trying again
        // and sends the user to the administrator only if it goes on.
        QTest::newRow("full")
            << u"connection to server at \"10.0.0.5\", port 5432 failed: FATAL:  sorry, too many clients already"_s
            << u"数据库服务器（服务 s）的连接数已满。请稍后再试，一直如此请与数据库服务器的管理员联系。"_s;
        QTest::newRow("no database")
            << u"connection to server at \"10.0.0.5\", port 5432 failed: FATAL:  database \"libary\" does not exist"_s
            << u"数据库服务器（服务 s）上没有这个服务所指的数据库或用户。"_s + ask;
        // A message that fits no known cause still gets a general sentence, and libpq's words
        // after it carry the detail.
        QTest::newRow("anything else") << u"something new"_s << u"无法连接数据库服务器（服务 s）。"_s;
    }
    void serverConnectFailuresSayTheirCause() {
        QFETCH(QString, libpq);
        QFETCH(QString, cause);
        // Compares the whole text, so libpq's message must follow unaltered in full-width
        // brackets. The function takes the service's name and the message, so no server is needed
        // to test it.
        QCOMPARE(ServerConnectFailureText(u"s"_s, libpq), cause + u"（"_s + libpq + u"）"_s);
    }

    void equalityAndPrefixIgnoreLetterCase() {
        TestLibrary lib;
        lib.addReader(u"A1"_s);
        lib.addReader(u"A1%x"_s);
        lib.addReader(u"ab_c"_s);
        auto conn = lib.connect();
        const Dialect &sql = conn->dialect();
        QCOMPARE(OpenRecords(conn, u"select * from reader where "_s + Sql::Equals(sql, Schema::Reader::Card),
                             {u"a1"_s})
                     .RecordCount(),
                 1);
        // The condition takes two values: the pattern with its closing %, then the plain text it
        // was made from. Each use below passes both, in that order.
        const QString beginsWith = u"select * from reader where "_s + sql.caseBlindBeginsWith(u"借书证号"_s);
        // "a%" finds A1, A1%x and ab_c, so the letter case is ignored in a prefix too.
        QCOMPARE(OpenRecords(conn, beginsWith, {u"a%"_s, u"a"_s}).RecordCount(), 3);
        // Typed pattern characters match only themselves once escaped.
        const auto literally = [&](const QString &typed) {
            return OpenRecords(conn, beginsWith, {EscapeLikePattern(typed) + u"%"_s, typed}).RecordCount();
        };
        // Of A1 and A1%x only the second begins with the three characters a1%. Unescaped, the %
        // would let A1 in as well and give 2.
        QCOMPARE(literally(u"a1%"_s), 1);
        // No card has an underscore as its second character. Unescaped, _ would stand for one
        // character of whatever kind, and all three cards would match.
        QCOMPARE(literally(u"A_"_s), 0);
        QCOMPARE(literally(u"AB_"_s), 1);
    }

    // A whole table, and the rows of one key, come in the order the rows were added, also after
    // a row was changed (which the server would otherwise give last).
    void wholeTableReadsKeepTheOrderRowsWereAdded_data() {
        // The insert fills two columns of each table: key tells the rows apart and changed is
        // overwritten later. A table added here needs both to take text, and its remaining columns
        // to do without a value.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("changed");
        QTest::newRow("books") << Schema::Table::Book << Schema::Book::Number << Schema::Book::Status;
        QTest::newRow("readers") << Schema::Table::Reader << Schema::Reader::Card << Schema::Reader::Name;
        QTest::newRow("operators") << Schema::Table::Account << Schema::Account::UserId
                                   << Schema::Account::Password;
        QTest::newRow("loans") << Schema::Table::Loan << Schema::Loan::Book << Schema::Loan::Reader;
    }
    void wholeTableReadsKeepTheOrderRowsWereAdded() {
        QFETCH(QString, table);
        QFETCH(QString, key);
        QFETCH(QString, changed);
        // The comparisons expect K1 to K4 and nothing else in the table. A plain TestLibrary will
        // not do, since its admin table already has a row, which readOnlySetsRefuseChanges reads.
        TestLibrary lib({}, {});
        const QStringList keys{u"K1"_s, u"K2"_s, u"K3"_s, u"K4"_s};
        for (const QString &k : keys)
            lib.exec(u"INSERT INTO %1 (%2, %3) VALUES (?, 'same')"_s.arg(table, QuotedName(key),
                                                                         QuotedName(changed)),
                     {k});
        // Changes the first and the third row, so a store that moved changed rows to the end would
        // give K2, K4, K1, K3. K2 and K4 keep 'same' for the lookup by that value further down.
        for (const QString &k : {u"K1"_s, u"K3"_s}) {
            Recordset row =
                OpenRecords(lib.connect(), Sql::RowsWhere(lib.connect()->dialect(), table, key), {k});
            row.SetField(changed, u"changed"_s);
            row.Update();
        }
        // Starts at the current row without MoveFirst, which is enough because it is handed sets
        // that were just opened and stand on their first row.
        const auto keysOf = [&](Recordset rows) {
            QStringList out;
            for (; !rows.Eof(); rows.MoveNext())
                out << rows.Field(key).toText();
            return out;
        };
        QCOMPARE(keysOf(OpenRecords(lib.connect(), Sql::AllRows(table))), keys);
        QCOMPARE(keysOf(OpenRecords(lib.connect(), Sql::RowsWhere(lib.connect()->dialect(), table, changed),
                                    {u"same"_s})),
                 (QStringList{u"K2"_s, u"K4"_s}));
        // The same order has to hold on the way the grids read: a DataControl opens the table by
        // its name and the file's path rather than through a statement built here.
        DataControl grid;
        grid.setConnectionString(LibraryFilePath());
        grid.setCommandType(DataControl::CommandType::Table);
        grid.setLockType(LockType::ReadOnly);
        grid.setRecordSource(table);
        grid.Refresh();
        QStringList shown;
        const Recordset *rows = grid.rows();
        // rows is a pointer into the control, so it is checked for null before use and read while
        // grid still exists.
        QVERIFY(rows);
        // Reads by row and column index, which leaves the control's current row alone.
        for (int r = 0; r < rows->RecordCount(); ++r)
            shown << rows->cell(r, rows->columnIndex(key)).toText();
        QCOMPARE(shown, keys);
    }

    // Of two rule rows, the first added is the one start-up reads, also after it was changed.
    void firstRuleRowIsTheOneAddedFirst() {
        TestLibrary lib({10, 5, 60, 30});
        // A second rule row with different numbers, so reading the wrong row would show as 20 and
        // 8 instead of 10 and 6.
        lib.exec(u"INSERT INTO rule VALUES (20, 8, 90, 45)"_s);
        Recordset first = OpenRecords(lib.connect(), Sql::AllRows(Schema::Table::Rule));
        // Changes the first row's student limit from 5 to 6. On a server an updated row may be
        // returned after the others, which is the case this test is about.
        first.SetField(Schema::Rule::StudentBooks, 6);
        first.Update();
        ReadLendingRules();
        // Index 0 takes the 10 of the first row and index 1 the student limit, now 6.
        QCOMPARE(gdeclar.gMaxBooks[0], qint16(10));
        QCOMPARE(gdeclar.gMaxBooks[1], qint16(6));
        QCOMPARE(OpenRecords(lib.connect(), Sql::AllRows(Schema::Table::Rule))
                     .Field(Schema::Rule::StudentBooks)
                     .toInteger(),
                 6);
        // gdeclar is global to the process, so it is put back to its initial state to keep these
        // rules out of later tests.
        gdeclar = AppState();
    }

    // A statement built with its connection's dialect means the same on both stores: the letter
    // case of A-Z ignored in every comparison, IN, DISTINCT, GROUP BY and ORDER BY, also of an
    // expression that is not a bare column; other letters compared as they are.
    void dialectStatementsAgreeOnBothStores_data() {
        // The expected rows come from four books, added in the order B1, B3, B2, B4: Apple by Lu
        // Xun, Cherry by O'Reilly, Qt编程 by Ärger and banana by lu xun. B3 comes before B2 on
        // purpose, so that ordering by rowid can be told from ordering by number.
        QTest::addColumn<QString>("statement");  // %1: the table; {cb:x} and friends filled below
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("equality") << u"SELECT 图书编号 FROM book WHERE {=:书名} ORDER BY rowid"_s
                                  << QStringList{u"qt编程"_s} << QStringList{u"B2"_s};
        QTest::newRow("key equality") << u"SELECT 图书编号 FROM book WHERE {key:作者} ORDER BY rowid"_s
                                      << QStringList{u"LU XUN"_s} << QStringList{u"B1"_s, u"B4"_s};
        // Compares two columns instead of a column and a value. The author of B4 is lu xun, so the
        // join finds B1 as well as B4 itself.
        QTest::newRow("key equality, two columns")
            << u"SELECT b.图书编号 FROM book b, book o WHERE {keys:b.作者=o.作者} AND o.图书编号 = 'B4' ORDER BY b.rowid"_s
            << QStringList() << QStringList{u"B1"_s, u"B4"_s};
        // The group holds both Lu Xun and lu xun, and which of them stands for it is left to the
        // store. lower() makes the expected text the same either way.
        QTest::newRow("grouped value") << u"SELECT lower(作者) FROM (SELECT {group:作者}, count(*) AS n FROM "
                                          u"book GROUP BY {cb:作者}) AS g"
                                          " WHERE n > 1"_s
                                       << QStringList() << QStringList{u"lu xun"_s};
        QTest::newRow("IN") << u"SELECT 图书编号 FROM book WHERE {in2:作者} ORDER BY rowid"_s
                            << QStringList{u"LU XUN"_s, u"o'reilly"_s}
                            << QStringList{u"B1"_s, u"B3"_s, u"B4"_s};
        // Apple alone sorts before "b". banana starts with it but is longer, so it comes after.
        QTest::newRow("less than") << u"SELECT 图书编号 FROM book WHERE {<:书名} ORDER BY rowid"_s
                                   << QStringList{u"b"_s} << QStringList{u"B1"_s};
        // banana equals BANANA without letter case and so is not greater. Compared by character
        // code, it would be.
        QTest::newRow("greater than") << u"SELECT 图书编号 FROM book WHERE {>:书名} ORDER BY rowid"_s
                                      << QStringList{u"BANANA"_s} << QStringList{u"B3"_s, u"B2"_s};
        // An expression in place of a bare column. The missing publisher of B3 becomes an empty
        // text, and people and People both match.
        QTest::newRow("coalesce")
            << u"SELECT 图书编号 FROM book WHERE {=:coalesce(出版社, '')} ORDER BY rowid"_s
            << QStringList{u"PEOPLE"_s} << QStringList{u"B1"_s, u"B4"_s};
        // Ä and ä lie outside A-Z and stay different, so ärger does not find Ärger.
        QTest::newRow("only A-Z folded") << u"SELECT 图书编号 FROM book WHERE {=:作者} ORDER BY rowid"_s
                                         << QStringList{u"ärger"_s} << QStringList();
        QTest::newRow("begins with") << u"SELECT 图书编号 FROM book WHERE {begins:书名} ORDER BY rowid"_s
                                     << QStringList{u"A%"_s, u"A"_s} << QStringList{u"B1"_s};
        QTest::newRow("distinct")
            << u"SELECT count(*) FROM (SELECT DISTINCT {cb:作者} FROM book) AS authors"_s << QStringList()
            << QStringList{u"3"_s};
        // The groups come as lu xun with 2 books, o'reilly with 1 and Ärger with 1, since Ä sorts
        // after the letters A-Z.
        QTest::newRow("group by") << u"SELECT count(*) FROM book GROUP BY {cb:作者} ORDER BY {cb:作者}"_s
                                  << QStringList() << QStringList{u"2"_s, u"1"_s, u"1"_s};
        // By character code banana would come last but for nothing after it, behind Cherry and
        // Qt编程. Ignoring case puts it second.
        QTest::newRow("order by") << u"SELECT 书名 FROM book ORDER BY {cb:书名}, rowid"_s << QStringList()
                                  << QStringList{u"Apple"_s, u"banana"_s, u"Cherry"_s, u"Qt编程"_s};
    }
    void dialectStatementsAgreeOnBothStores() {
        QFETCH(QString, statement);
        QFETCH(QStringList, params);
        QFETCH(QStringList, rows);
        TestLibrary lib({}, {});
        const auto book = [&](const QString &number, const QString &title, const QString &author,
                              const Value &publisher) {
            lib.exec(u"INSERT INTO book (图书编号, 书名, 作者, 出版社) VALUES (?, ?, ?, ?)"_s,
                     {number, title, author, publisher});
        };
        book(u"B1"_s, u"Apple"_s, u"Lu Xun"_s, u"people"_s);
        // An empty Value is stored as NULL, which gives the coalesce row something to replace.
        book(u"B3"_s, u"Cherry"_s, u"O'Reilly"_s, Value());
        book(u"B2"_s, u"Qt编程"_s, u"Ärger"_s, u"Press"_s);
        book(u"B4"_s, u"banana"_s, u"lu xun"_s, u"People"_s);
        const ConnectionPtr conn = lib.connect();
        const Dialect &sql = conn->dialect();
        // Splits {how:what} at the first colon. The part before it picks the dialect's method and
        // the rest is the column or expression, which may hold commas, brackets and quotes but
        // neither a colon nor a closing brace.
        static const QRegularExpression part(uR"(\{([^:}]+):([^}]+)\})"_s);
        QString built = statement;
        // Replacing a part moves the text behind it, so the search starts again from the beginning
        // each time. It ends when no {how:what} is left, which requires that the dialect's pieces
        // hold none themselves.
        for (QRegularExpressionMatch m = part.match(built); m.hasMatch(); m = part.match(built)) {
            const QString how = m.captured(1), what = m.captured(2);
            // The word before the colon selects the call, and one that is not listed is taken as a
            // comparison operator, such as =, < or >. "keys" cuts its text at the = into two
            // columns, and "in2" makes room for exactly two values, so its row must give two.
            const QString piece = how == u"cb"    ? sql.caseBlind(what)
                                  : how == u"key" ? sql.caseBlindEquals(what, u"?"_s)
                                  : how == u"keys"
                                      ? sql.caseBlindEquals(what.section(u'=', 0, 0), what.section(u'=', 1))
                                  : how == u"group"  ? sql.caseBlindGroupValue(what, what)
                                  : how == u"in2"    ? sql.caseBlindIn(what, 2)
                                  : how == u"begins" ? sql.caseBlindBeginsWith(what)
                                                     : sql.caseBlindCompare(what, how, u"?"_s);
            built.replace(m.capturedStart(), m.capturedLength(), piece);
        }
        Params values;
        for (const QString &p : params)
            values << Value(p);
        QStringList found;
        // Reads the first column only, so a statement in the table has to select what it wants
        // compared there.
        for (Recordset rs = Execute(conn, built, values); !rs.Eof(); rs.MoveNext())
            found << rs.Field(0).toText();
        QCOMPARE(found, rows);
    }

    // A set without rows opens at its end. Reading, setting and deleting then throw instead of
    // acting on nothing, so callers must test Eof or RecordCount first.
    void emptyResultHasNoCurrentRow() {
        TestLibrary lib;
        Recordset rs = OpenRecords(lib.connect(), u"select * from book where 图书编号 = ?"_s, {u"none"_s});
        QCOMPARE(rs.RecordCount(), 0);
        QVERIFY(rs.Eof());
        QVERIFY_THROWS_EXCEPTION(DbError, rs.Field(u"状况"_s));
        QVERIFY_THROWS_EXCEPTION(DbError, rs.SetField(u"状况"_s, u"借出"_s));
        QVERIFY_THROWS_EXCEPTION(DbError, rs.Delete());
    }

    void nullDiffersFromEmptyText() {
        TestLibrary lib;
        // ISBN is quoted because PostgreSQL folds unquoted names to lower case and would look for
        // isbn.
        lib.exec(u"insert into book (图书编号, \"ISBN\", 出版社) values ('B1', '', NULL)"_s);
        Recordset rs = OpenRecords(lib.connect(), u"select * from book"_s);
        QVERIFY(rs.Field(u"ISBN"_s).isText());
        QVERIFY(!rs.Field(u"ISBN"_s).isNull());
        QVERIFY(rs.Field(u"出版社"_s).isNull());
        // toText turns a null into an empty text, so a caller who needs the difference has to ask
        // isNull.
        QCOMPARE(rs.Field(u"出版社"_s).toText(), QString());
        QCOMPARE(rs.Field(0).toText(), u"B1"_s);
    }

    void settingConvertsToTheColumnKind() {
        TestLibrary lib;
        lib.addReader(u"R1"_s);
        lib.addBook(u"B1"_s);
        auto conn = lib.connect();
        Recordset reader = OpenRecords(conn, u"select * from reader"_s);
        // Four ways to miss a whole number: letters, nothing at all, a fraction and a number of
        // twenty digits, which is more than 64 bits hold. An empty text is refused rather than
        // read as 0, and 1.5 is not rounded.
        for (const QString &bad : {u"abc"_s, u""_s, u"1.5"_s, u"99999999999999999999"_s}) {
            // Caught by hand because the error's number is checked as well as its type. QFAIL
            // leaves the test by returning, so it does not land in the catch.
            try {
                reader.SetField(u"借书数"_s, bad);
                QFAIL(qPrintable(u"accepted "_s + bad));
            } catch (const DbError &e) {
                QCOMPARE(e.number(), StoreErrors::Conversion);
            }
        }
        // The refused values left the set usable: the next good one is converted from text to a
        // number and stored.
        reader.SetField(u"借书数"_s, u"12"_s);
        reader.Update();
        QCOMPARE(lib.scalar(u"select 借书数 from reader"_s).toInteger(), 12);

        Recordset book = OpenRecords(conn, u"select * from book"_s);
        QVERIFY_THROWS_EXCEPTION(DbError, book.SetField(u"被借阅时间"_s, u"yesterday"_s));
        book.SetField(u"被借阅时间"_s, QDateTime(QDate(2026, 3, 1), QTime(10, 15, 0)));
        book.Update();
        // A date-time is stored as text with the date first, a blank and seconds, here 2026-03-01
        // 10:15:00. Texts of this shape sort in order of time.
        QCOMPARE(lib.scalar(u"select 被借阅时间 from book"_s).toText(), u"2026-03-01 10:15:00"_s);
    }

    void updateStoresOnlyWhileTheRowIsUnchanged_data() {
        // Each row is what another program does between the read and the Update. The reader starts
        // as R1, li, no sex given, count 0.
        QTest::addColumn<QString>("otherChange");
        QTest::newRow("count changed") << u"update reader set 借书数 = 1"_s;
        // Lookups ignore letter case, but the check for a changed row must not: li turned into LI
        // counts as a change.
        QTest::newRow("letter case changed") << u"update reader set 姓名 = 'LI'"_s;
        // The value read was NULL, and in SQL a plain = with NULL is not true. The check has to
        // treat NULL as a value of its own to see that 女 replaced it.
        QTest::newRow("null became a value") << u"update reader set 性别 = '女'"_s;
        QTest::newRow("row removed") << u"delete from reader"_s;
    }
    void updateStoresOnlyWhileTheRowIsUnchanged() {
        QFETCH(QString, otherChange);
        TestLibrary lib;
        lib.exec(u"insert into reader (借书证号, 姓名, 性别, 借书数) values ('R1', 'li', NULL, 0)"_s);
        const ConnectionPtr conn = lib.connect();
        // Found by r1 although the card is R1. The set keeps the values read here, and Update
        // compares the stored row with them.
        Recordset mine =
            OpenRecords(conn, Sql::RowsWhere(conn->dialect(), u"reader"_s, u"借书证号"_s), {u"r1"_s});
        lib.exec(otherChange);
        // Takes the row after the other change and before this one, as a single text: with the
        // count changed it is "1li-". coalesce is needed because joining a NULL would make the
        // whole text NULL. A removed row gives an empty text without asking for a value.
        const QString before =
            lib.query(u"select * from reader"_s).RecordCount()
                ? lib.scalar(u"select 借书数 || 姓名 || coalesce(性别, '-') from reader"_s).toText()
                : QString();
        mine.SetField(u"借书数"_s, 5);
        try {
            mine.Update();
            QFAIL("the update was stored over another program's change");
        } catch (const DbError &e) {
            QCOMPARE(e.number(), StoreErrors::RowChanged);
        }
        // Built the same way as before, so equal texts mean the refused Update changed none of the
        // three columns and did not bring back a removed row.
        const QString after =
            lib.query(u"select * from reader"_s).RecordCount()
                ? lib.scalar(u"select 借书数 || 姓名 || coalesce(性别, '-') from reader"_s).toText()
                : QString();
        QCOMPARE(after, before);
    }

    // Changes of a transaction that sends them together with its commit stand or fall together:
    // one whose row another program changed since it was read fails as it would alone, and none
    // of the others is stored; a row added in it has what the store gave it once committed.
    void changesSentTogetherStandOrFallTogether_data() {
        QTest::addColumn<QString>("otherChange");
        // An empty text means that nothing else happened, and the test derives from it whether the
        // changes should be stored.
        QTest::newRow("nothing changed meanwhile") << QString();
        QTest::newRow("the book row edited") << u"update book set 书名 = '新书名'"_s;
        QTest::newRow("the book row removed") << u"delete from book"_s;
    }
    void changesSentTogetherStandOrFallTogether() {
        QFETCH(QString, otherChange);
        const bool stored = otherChange.isEmpty();
        TestLibrary lib;
        lib.addReader(u"R1"_s);
        lib.addBook(u"B1"_s);
        const ConnectionPtr conn = lib.connect();
        const Dialect &sql = conn->dialect();
        // Declared outside the try block so that the added row can still be read once the
        // transaction is over.
        std::vector<Recordset> sets;
        try {
            // With this way of sending, the conflict may come to light at Commit rather than at
            // the Update that causes it. The try block therefore spans the reads, the changes and
            // the commit.
            Transaction t(conn, Transaction::Sending::Together);
            sets = OpenRecordsTogether(conn, {{Sql::RowsWhere(sql, u"reader"_s, u"借书证号"_s), {u"R1"_s}},
                                              {Sql::RowsWhere(sql, u"book"_s, u"图书编号"_s), {u"B1"_s}}});
            QCOMPARE(sets[0].RecordCount(), 1);
            QCOMPARE(sets[1].RecordCount(), 1);
            // The other change falls after both sets were read and before they are changed, so the
            // values the sets hold for the book are out of date when they are sent.
            if (!stored)
                lib.exec(otherChange);
            sets[0].SetField(u"借书数"_s, 1);
            sets[0].Update();
            // Adds a second reader through the set that has just changed the first. Its count is
            // not set, so that the store's default can be checked later.
            sets[0].AddNew();
            sets[0].SetField(u"借书证号"_s, u"R2"_s);
            sets[0].Update();
            sets[1].SetField(u"状况"_s, u"借出"_s);
            sets[1].Update();
            t.Commit();
            // Reaching this point after a conflict means the commit went through, which is the
            // failure the test looks for.
            QVERIFY2(stored, "stored over another program's change");
        } catch (const DbError &e) {
            QVERIFY2(!stored, qPrintable(e.description()));
            QCOMPARE(e.number(), StoreErrors::RowChanged);
            QCOMPARE(e.description(), u"记录已被其他用户更改或删除，您的修改没有保存。"_s);
        }
        // Nobody else touched the reader row, so its own update would have passed. A count still
        // at 0 shows that the conflict on the book undid it.
        QCOMPARE(lib.scalar(u"select 借书数 from reader where 借书证号 = 'R1'"_s).toInteger(),
                 stored ? 1 : 0);
        QCOMPARE(lib.count(u"reader"_s), stored ? 2 : 1);
        if (stored) {
            QCOMPARE(lib.scalar(u"select 状况 from book"_s).toText(), u"借出"_s);
            // The added row as the store made it: its count the column's default.
            QCOMPARE(sets[0].Field(u"借书证号"_s).toText(), u"R2"_s);
            // The set itself has the default, with its kind, without being opened again.
            QVERIFY(sets[0].Field(u"借书数"_s).isInteger());
            QCOMPARE(sets[0].Field(u"借书数"_s).toInteger(), 0);
        } else {
            // Counts the lent books instead of reading the status, because in one case the book
            // row is gone and there would be no value to read.
            QVERIFY(lib.scalar(u"select count(*) from book where 状况 = '借出'"_s).toInteger() == 0);
        }
    }

    void updateChangesOnlyTheSetColumns() {
        TestLibrary lib;
        lib.addReader(u"R1"_s, u"教师"_s, 2, u"张三"_s);
        Recordset rs = OpenRecords(lib.connect(), u"select * from reader"_s);
        // A set hands out the value it read, so counting up is a read and a write by the caller: 2
        // becomes 3. Update refuses if the row changed in between.
        rs.SetField(u"借书数"_s, rs.Field(u"借书数"_s).toInteger() + 1);
        rs.Update();
        // A second change on the same set compares with what the first stored.
        rs.SetField(u"姓名"_s, u"李四"_s);
        // This would fail as a changed row if the set still compared with a count of 2, because
        // the first Update stored 3.
        rs.Update();
        // Reads the row again from the store, so the check does not rely on what the set
        // remembers.
        Recordset stored = lib.query(u"select * from reader"_s);
        QCOMPARE(stored.Field(u"借书数"_s).toInteger(), 3);
        QCOMPARE(stored.Field(u"姓名"_s).toText(), u"李四"_s);
        QCOMPARE(stored.Field(u"身份"_s).toText(), u"教师"_s);
    }

    void deleteThenUpdateStoresNothingMore() {
        TestLibrary lib;
        const QDateTime t(QDate(2026, 1, 1), QTime(9, 0));
        lib.addLoan(u"B1"_s, u"R1"_s, t, t.addDays(30));
        lib.addLoan(u"B2"_s, u"R1"_s, t, t.addDays(30));
        Recordset rs = OpenRecords(lib.connect(), u"select * from lendbook where 图书编号 = ?"_s, {u"B1"_s});
        // Delete takes effect at once, and the Update after it finds nothing waiting to be stored.
        // Callers that end with Update in either case lose no further row.
        rs.Delete();
        rs.Update();
        QCOMPARE(lib.count(u"lendbook"_s), 1);
        QCOMPARE(lib.scalar(u"select 图书编号 from lendbook"_s).toText(), u"B2"_s);
        // The deleted row was the set's only one, so there is no current row left to read.
        QVERIFY_THROWS_EXCEPTION(DbError, rs.Field(u"图书编号"_s));
    }

    void addNewTakesDefaultsAndCancelUpdateDiscards() {
        TestLibrary lib;
        auto conn = lib.connect();
        Recordset rs = OpenRecords(conn, u"select * from reader where 借书证号 = ?"_s, {u"N1"_s});
        // The condition matches no row. An empty set still knows its columns, which is enough for
        // AddNew.
        rs.AddNew();
        rs.SetField(u"借书证号"_s, u"N1"_s);
        // Drops the row being added, and the Update that follows has nothing to store. The count
        // of 0 shows it.
        rs.CancelUpdate();
        rs.Update();
        QCOMPARE(lib.count(u"reader"_s), 0);

        rs.AddNew();
        // The blanks around N1 must survive, since the set stores a text as it was given and trims
        // nothing.
        rs.SetField(u"借书证号"_s, u" N1 "_s);
        rs.SetField(u"姓名"_s, u""_s);
        rs.Update();
        // The count was not set, and the set shows the column's default of 0 right after Update.
        QCOMPARE(rs.Field(u"借书数"_s).toInteger(), 0);
        Recordset stored = lib.query(u"select * from reader"_s);
        QCOMPARE(stored.Field(u"借书证号"_s).toText(), u" N1 "_s);
        // The name was set to an empty text and stays one, while the class was not set at all and
        // is null.
        QVERIFY(stored.Field(u"姓名"_s).isText());
        QVERIFY(stored.Field(u"班级"_s).isNull());
        QCOMPARE(stored.Field(u"借书数"_s).toInteger(), 0);
    }

    void uniqueNumbersAreRefusedByTheStore() {
        TestLibrary lib;
        lib.addBook(u"B1"_s);
        Recordset rs = OpenRecords(lib.connect(), u"select * from book where 图书编号 = ?"_s, {u"x"_s});
        rs.AddNew();
        // b1 differs from the stored B1 by letter case only, and the store's unique rule counts
        // them as the same number. The check happens at Update, not at SetField.
        rs.SetField(u"图书编号"_s, u"b1"_s);
        QVERIFY_THROWS_EXCEPTION(DbError, rs.Update());
        QCOMPARE(lib.count(u"book"_s), 1);
    }

    void sortOrdersByPinyinNumbersAndTime() {
        TestLibrary lib;
        // In pinyin the names read an, chen, li, wang, zhang, and the empty name comes before
        // them.
        const QStringList names = {u"张三"_s, u"李四"_s, u""_s, u"王五"_s, u"安然"_s, u"陈晨"_s};
        // Gives the counts 0, 7, 2, 9, 4, 11, which are all different. Sorted as text, 11 would
        // come right after 0; sorted as numbers it comes last.
        for (int i = 0; i < names.size(); ++i)
            lib.addReader(u"R%1"_s.arg(i), u"学生"_s, (i * 7) % 12, names[i]);
        // Sort needs a client-side set. sortOfLatinLettersIgnoresCase shows that a set opened the
        // default way refuses it.
        Recordset rs = OpenRecords(lib.connect(), u"select * from reader"_s, {}, CursorLocation::Client);
        rs.Sort(u"姓名"_s);
        QCOMPARE(Column(rs, u"姓名"_s),
                 (QStringList{u""_s, u"安然"_s, u"陈晨"_s, u"李四"_s, u"王五"_s, u"张三"_s}));
        rs.Sort(u"姓名 DESC"_s);
        QCOMPARE(Column(rs, u"姓名"_s),
                 (QStringList{u"张三"_s, u"王五"_s, u"李四"_s, u"陈晨"_s, u"安然"_s, u""_s}));
        rs.Sort(u"借书数"_s);
        QCOMPARE(Column(rs, u"借书数"_s), (QStringList{u"0"_s, u"2"_s, u"4"_s, u"7"_s, u"9"_s, u"11"_s}));
        QCOMPARE(rs.RecordCount(), 6);
    }

    // A column's order is worked out once; a later sort starts from the order the set has then, and
    // a stored row is sorted by its new value.
    void sortFollowsThePresentOrderAndStoredChanges() {
        // Two counts, two identities and four names, so that ties are plenty and the order before
        // a sort shows in the result after it.
        TestLibrary lib;
        lib.addReader(u"R1"_s, u"学生"_s, 2, u"王五"_s);
        lib.addReader(u"R2"_s, u"教师"_s, 1, u"李四"_s);
        lib.addReader(u"R3"_s, u"学生"_s, 1, u"张三"_s);
        lib.addReader(u"R4"_s, u"教师"_s, 2, u"安然"_s);
        Recordset rs = OpenRecords(lib.connect(), u"select * from reader"_s, {}, CursorLocation::Client);
        rs.Sort(u"借书数"_s);
        // R2 and R3 have count 1, R1 and R4 count 2, and within each pair the order of reading
        // stays.
        QCOMPARE(Column(rs, u"借书证号"_s), (QStringList{u"R2"_s, u"R3"_s, u"R1"_s, u"R4"_s}));
        rs.Sort(u"姓名"_s);
        rs.Sort(u"借书数 DESC"_s);  // equal counts in the order by name
        // By name the order was R4, R2, R1, R3. Descending by count then takes R4 and R1, and
        // after them R2 and R3. Descending turns the values round but not the rows that tie.
        QCOMPARE(Column(rs, u"借书证号"_s), (QStringList{u"R4"_s, u"R1"_s, u"R2"_s, u"R3"_s}));
        rs.Sort(u"身份"_s);
        // 教师 comes before 学生 in pinyin. Both groups keep their places from the sort before: R4, R2
        // and then R1, R3.
        QCOMPARE(Column(rs, u"借书证号"_s), (QStringList{u"R4"_s, u"R2"_s, u"R1"_s, u"R3"_s}));

        rs.MoveFirst();  // R4, 安然
        rs.SetField(u"姓名"_s, u"赵六"_s);
        rs.Update();
        // The order by name was worked out earlier, before R4 became 赵六. Storing a row has to make
        // that order invalid, or R4 would still come first.
        rs.Sort(u"姓名"_s);
        QCOMPARE(Column(rs, u"姓名"_s), (QStringList{u"李四"_s, u"王五"_s, u"张三"_s, u"赵六"_s}));
        rs.AddNew();
        rs.SetField(u"借书证号"_s, u"R5"_s);
        rs.SetField(u"姓名"_s, u"陈晨"_s);
        rs.Update();
        // An added row has to enter the order too, and 陈晨 comes first.
        rs.Sort(u"姓名"_s);
        QCOMPARE(Column(rs, u"姓名"_s), (QStringList{u"陈晨"_s, u"李四"_s, u"王五"_s, u"张三"_s, u"赵六"_s}));
        rs.Sort(u"借书数"_s);
        // R5 has the default count of 0 and leads. The ties follow the sort by name just before:
        // R2 ahead of R3, and R1 ahead of R4.
        QCOMPARE(Column(rs, u"借书证号"_s), (QStringList{u"R5"_s, u"R2"_s, u"R3"_s, u"R1"_s, u"R4"_s}));
    }

    void sortOfLatinLettersIgnoresCase() {
        TestLibrary lib;
        // Upper and lower case are mixed so that ordering by character code would put Apple and
        // Blue in front of the rest.
        for (const QString &n : {u"banana"_s, u"Apple"_s, u"cherry"_s, u"apricot"_s, u"Blue"_s})
            lib.addReader(n, u"学生"_s, 0, n);
        Recordset rs = OpenRecords(lib.connect(), u"select * from reader"_s, {}, CursorLocation::Client);
        rs.Sort(u"借书证号"_s);
        QCOMPARE(Column(rs, u"借书证号"_s),
                 (QStringList{u"Apple"_s, u"apricot"_s, u"banana"_s, u"Blue"_s, u"cherry"_s}));
        // Opened without asking for a client cursor, and such a set refuses to sort.
        Recordset server = OpenRecords(lib.connect(), u"select * from reader"_s);
        QVERIFY_THROWS_EXCEPTION(DbError, server.Sort(u"姓名"_s));
    }

    // The fast road through the characters' ranks must give exactly the collator's order, and a
    // text with a character it does not rank takes the collator's own road.
    void sortMatchesTheChineseCollator_data() {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("start");  // every text's
        QTest::addColumn<int>("longest");    // characters after the start
        QTest::newRow("ranked characters only") << QString() << QString() << 6;
        QTest::newRow("with ß") << u"Straße"_s << QString() << 6;
        QTest::newRow("with an emoji") << u"书😀"_s << QString() << 6;
        // Past the part of a key held beside its row, and runs of one start longer than a
        // comparison sort takes.
        QTest::newRow("long texts of one start") << QString() << u"中国古代文学作品选读第"_s << 14;
        // At most two characters after a common start, drawn 3000 times, so equal texts are
        // frequent and the order among them is tested.
        QTest::newRow("many copies of few texts") << QString() << u"图书"_s << 2;
    }
    void sortMatchesTheChineseCollator() {
        QFETCH(QString, extra);
        QFETCH(QString, start);
        QFETCH(int, longest);
        // Mixes Chinese characters with Latin letters of both cases, accents, digits, punctuation
        // and full-width forms, so that neighbours often differ in one respect only.
        const QString alphabet =
            u"重行长乐阿啊爱安北白张章李理王汪赵陈晨刘流中国书书"
            u"abcABCxyzXYZ0129 -()·：《》，、éèêÉàüÜÀＡＢａ１（）"_s;
        QStringList texts;
        // A fixed seed makes the same 3000 texts on every run, so a failure can be repeated.
        quint32 seed = 7;
        // A linear congruential generator that wraps at 32 bits. The lowest bits of such a
        // generator repeat after a short cycle, so the lowest eight are dropped.
        const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
        for (int i = 0; i < 3000; ++i) {
            QString t = start;
            // The length is drawn once, from 0 to longest, so some texts are just the common start
            // or empty.
            for (quint32 n = next() % quint32(longest + 1); n > 0; --n)
                t += alphabet[qsizetype(next() % quint32(alphabet.size()))];
            texts << t;
        }
        if (!extra.isEmpty())
            texts << extra;
        TestLibrary lib;
        auto conn = lib.connect();
        {
            // One transaction for about 3000 rows, which spares a commit for each insert.
            Transaction t(conn);
            for (int i = 0; i < texts.size(); ++i)
                Execute(conn, u"insert into reader (借书证号, 姓名) values (?, ?)"_s,
                        {QString::number(i), texts[i]});
            t.Commit();
        }
        // The reference is set up for Chinese as used in China and ignores case. The sort has to
        // agree with it under just these settings.
        QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        Recordset rs = OpenRecords(conn, u"select * from reader"_s, {}, CursorLocation::Client);
        for (const bool descending : {false, true}) {
            rs.Sort(descending ? u"姓名 DESC"_s : u"姓名"_s);
            QCOMPARE(rs.RecordCount(), texts.size());
            // Comparing neighbours is enough: if no row is out of order with the next, the whole
            // set is in order. Column 0 is the card and column 1 the name.
            for (int r = 1; r < rs.RecordCount(); ++r) {
                const QString a = rs.cellText(r - 1, 1), b = rs.cellText(r, 1);
                const int order = collator.compare(a, b);
                // A tie passes in both directions, since order is then 0.
                QVERIFY2(descending ? order >= 0 : order <= 0, qPrintable(a + u" | "_s + b));
                // Equal texts keep the order they had (here: as read, then reversed by nothing).
                if (order == 0 && !descending)
                    QVERIFY(rs.cellText(r - 1, 0).toInt() < rs.cellText(r, 0).toInt());
            }
        }
    }

    // The ranks the sort reads from its table are the collator's own: made again whenever the
    // collator's order moves (tools/collation-table).
    void collationTableIsTheCollators() {
        const std::vector<CollationRanks::Entry> table = CollationRanks::instance().entries();
        const std::vector<CollationRanks::Entry> collator = CollationRanks::fromCollator().entries();
        // The sizes are checked first, because the loop pairs entries by their index and would
        // otherwise read past the shorter list.
        QCOMPARE(table.size(), collator.size());
        for (std::size_t i = 0; i < table.size(); ++i) {
            const CollationRanks::Entry &t = table[i], &c = collator[i];
            // Names the first character that differs, with its code in hexadecimal and the class
            // and accent from both sides, so that one can see whether a single rank or the whole
            // order has moved.
            if (!(t == c))
                QFAIL(qPrintable(u"U+%1 (%2): the table says class %3, accent %4; the collator U+%5, %6, %7"_s
                                     .arg(uint(t.character), 4, 16, QChar(u'0'))
                                     .arg(QChar(t.character))
                                     .arg(t.primary)
                                     .arg(t.accent)
                                     .arg(uint(c.character), 4, 16, QChar(u'0'))
                                     .arg(c.primary)
                                     .arg(c.accent)));
        }
    }

    void readOnlySetsRefuseChanges() {
        TestLibrary lib;
        Recordset rs = OpenRecords(lib.connect(), u"select * from admin"_s, {}, CursorLocation::Server,
                                   LockType::ReadOnly);
        QCOMPARE(rs.Field(0).toText(), u"administrator"_s);
        QCOMPARE(rs.Field(2).toText(), u"0"_s);
        // The refusal comes at SetField, so a caller finds out before it has gathered a row's
        // changes.
        QVERIFY_THROWS_EXCEPTION(DbError, rs.SetField(u"Class"_s, u"1"_s));
    }

    void transactionRollsBackWhenNotCommitted() {
        TestLibrary lib;
        auto conn = lib.connect();
        {
            // Leaves the block without Commit, and the transaction's destructor undoes the insert.
            // An exception or an early return ends the same way.
            Transaction t(conn);
            Execute(conn, u"insert into reader (借书证号) values ('R1')"_s);
        }
        QCOMPARE(lib.count(u"reader"_s), 0);
        {
            Transaction t(conn);
            // The same card can be added again because the first insert left nothing behind.
            Execute(conn, u"insert into reader (借书证号) values ('R1')"_s);
            t.Commit();
        }
        QCOMPARE(lib.count(u"reader"_s), 1);
    }

    // The file keeps its statements prepared between runs; each run must still start afresh.
    void statementRunAgainKeepsNothingOfTheRunBefore() {
        if (TestLibrary::OnServer())
            QSKIP("the library file's kept statements");
        TestLibrary lib;
        auto conn = lib.connect();
        const QString insert = u"insert into reader (借书证号, 姓名, 班级) values (?, ?, ?)"_s;
        // 300 characters and one outside the basic plane, which takes two UTF-16 units. The much
        // shorter 王 in the next run would show remains of this text if its length or bytes were
        // carried over.
        const QString longName = QString(300, u'长') + u"𠮷"_s;
        Execute(conn, insert, {u"R1"_s, longName, u"高一(1)班"_s});
        // The explicit null must replace the class given in the first run.
        Execute(conn, insert, {u"R2"_s, u"王"_s, Value::Null()});
        // A value left out is no value, not the one the statement was given last time.
        Execute(conn, insert, {u"R3"_s});
        Recordset rs = OpenRecords(conn, u"select * from reader order by rowid"_s);
        QCOMPARE(Column(rs, u"借书证号"_s), (QStringList{u"R1"_s, u"R2"_s, u"R3"_s}));
        QCOMPARE(Column(rs, u"姓名"_s), (QStringList{longName, u"王"_s, u"<null>"_s}));
        QCOMPARE(Column(rs, u"班级"_s), (QStringList{u"高一(1)班"_s, u"<null>"_s, u"<null>"_s}));
    }

    // A statement still being read when the same text runs again: each run reads all its rows.
    void sameStatementReadTwiceAtOnce() {
        if (TestLibrary::OnServer())
            QSKIP("the server's session runs one statement at a time");
        TestLibrary lib;
        for (const QString &card : {u"R1"_s, u"R2"_s, u"R3"_s})
            lib.addReader(card);
        auto conn = lib.connect();
        const QString sql = u"select 借书证号 from reader order by 借书证号"_s;
        // Run on the engine directly, which hands out rows one by one, so the statement is still
        // in progress when the same text runs again.
        const auto outer = conn->engine().run(sql, {});
        QVERIFY(outer->next());
        // If both runs shared one prepared statement, this one would start it again from the top
        // and disturb the outer reading.
        Recordset inner = Execute(conn, sql);
        QCOMPARE(Column(inner, u"借书证号"_s), (QStringList{u"R1"_s, u"R2"_s, u"R3"_s}));
        int rest = 0;
        while (outer->next())
            ++rest;
        // One of the three rows was taken before the inner run, so two remain.
        QCOMPARE(rest, 2);
    }

    // A read let go half-way holds no lock on the file: another desk can still write.
    void readLetGoHalfWayLeavesTheFileFree() {
        if (TestLibrary::OnServer())
            QSKIP("the library file's locks");
        TestLibrary lib;
        lib.addReader(u"R1"_s);
        lib.addReader(u"R2"_s);
        auto desk = lib.connect();
        {
            // Goes out of scope after one of two rows, while desk itself stays open. Ending the
            // read must release the file's lock without waiting for the connection to close.
            const auto rows = desk->engine().run(u"select 借书证号 from reader"_s, {});
            QVERIFY(rows->next());
        }
        auto other = lib.connect();
        // In SQLite a read still in progress on another connection can keep a writer from
        // committing, so the Commit below is what shows the lock is gone.
        Transaction t(other);
        Execute(other, u"update reader set 姓名 = ? where 借书证号 = ?"_s, {u"李四"_s, u"R2"_s});
        t.Commit();
        QCOMPARE(lib.scalar(u"select 姓名 from reader where 借书证号 = 'R2'"_s).toText(), u"李四"_s);
    }

    // A kept statement whose table another connection changed reads the table as it is now.
    void tableChangedSinceTheLastRunIsReadAsItIsNow() {
        if (TestLibrary::OnServer())
            QSKIP("the library file's kept statements");
        TestLibrary lib;
        auto conn = lib.connect();
        const QString sql = u"select * from rule"_s;
        // Runs the statement once so that it is already prepared when the table changes.
        const int before = Execute(conn, sql).columnCount();
        // Goes through a second connection, so conn is not told of the new column and has to
        // notice it when the statement runs again.
        Execute(lib.connect(), u"alter table rule add column note TEXT"_s);
        const Recordset after = Execute(conn, sql);
        QCOMPARE(after.columnCount(), before + 1);
        // Columns count from 0, so the old count is the index of the one added at the end.
        QCOMPARE(after.columnName(before), u"note"_s);
    }

    // A closed connection is kept on the file for the next command (one descriptor, however many
    // statements it ran and kept) until it is let go, and then the file is closed.
    void closedConnectionLeavesTheFileClosed() {
#ifndef Q_OS_LINUX
        QSKIP("reads the process's open files from /proc");
#endif
        if (TestLibrary::OnServer())
            QSKIP("the library file");
        TestLibrary lib;
        // Connections kept from earlier work would distort the count, so they are let go before it
        // is taken.
        ReleaseKeptConnections();
        const int before = DescriptorsOpenOn(lib.filePath());
        {
            auto conn = lib.connect();
            // The number is part of the text, which makes 40 different statements. Each is kept
            // prepared, and none of them may hold a descriptor of its own.
            for (int i = 0; i < 40; ++i)
                QCOMPARE(Execute(conn, u"select %1 + ?"_s.arg(i), {1}).Field(0).toInteger(), i + 1);
            // A result still being read when the block ends. It is declared after conn and so is
            // destroyed first, before the connection is handed back.
            const auto halfRead = conn->engine().run(u"select * from rule"_s, {});
            QVERIFY(DescriptorsOpenOn(lib.filePath()) > before);
        }
        // One more than before: the connection itself, kept for the next use. Letting it go by the
        // file's path brings the number back to the start.
        QCOMPARE(DescriptorsOpenOn(lib.filePath()), before + 1);
        ReleaseKeptConnections(lib.filePath());
        QCOMPARE(DescriptorsOpenOn(lib.filePath()), before);
    }

    void opensOnlyLibraryFiles_data() {
        // QByteArray() is null and means that no contents are given, while QByteArray("") is an
        // empty file that does exist. The test tells "missing" by its row name, because the other
        // SQLite file has null contents too.
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("sqlite");
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("garbage") << QByteArray(5000, '\x5a') << false;
        QTest::newRow("empty file") << QByteArray("") << false;
        QTest::newRow("another SQLite file") << QByteArray() << true;
    }
    void opensOnlyLibraryFiles() {
        QFETCH(QByteArray, contents);
        QFETCH(bool, sqlite);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"libary.mdb"_s);
        if (sqlite) {
            QTemporaryDir otherDir;
            const QString other = otherDir.filePath(u"other.mdb"_s);
            Schema::CreateLibraryFile(other);
            // Takes a complete library file and clears its application id. Its tables are right,
            // so a refusal rests on the id alone.
            Execute(OpenLibraryConnection(other), u"PRAGMA application_id = 0"_s);
            // Copied as a file once no program has it open: the file alone holds it.
            ReleaseKeptConnections(other);
            QFile::copy(other, path);
        } else if (!contents.isNull() || QByteArray(QTest::currentDataTag()) != "missing") {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(contents);
        }
        // Taken before the attempt, to show that a refused open writes nothing into the file.
        const QByteArray before = ReadAll(path);
        try {
            OpenLibraryConnection(path);
            QFAIL("opened a file that is not a library");
        } catch (const DbError &e) {
            // The message must name the file, written the way the system writes paths, so the user
            // can find it.
            QVERIFY2(e.description().contains(QDir::toNativeSeparators(path)), qPrintable(e.description()));
        }
        QCOMPARE(ReadAll(path), before);
        // ReadAll gives the same for a missing and an empty file, so this is what shows that the
        // attempt did not create one.
        QCOMPARE(QFile::exists(path), QByteArray(QTest::currentDataTag()) != "missing");
        QVERIFY(!QFile::exists(path + u"-journal"_s));
    }

    void aggregatesReadAsWholeNumbers() {
        TestLibrary lib;
        lib.addReader(u"R1"_s, u"学生"_s, 2);
        lib.addReader(u"R2"_s, u"教师"_s, 3);
        Recordset rs = Execute(lib.connect(), u"select count(*), sum(借书数), max(姓名) from reader"_s);
        // A count or a sum is no column of a table, so its kind comes from the engine's result and
        // not from the schema. It must read as a plain whole number on both stores, here 2 readers
        // and 2 + 3 = 5 books. Both readers have the name addReader gives by default.
        QCOMPARE(rs.Field(0), Value(2));
        QCOMPARE(rs.Field(1), Value(5));
        QCOMPARE(rs.Field(2), Value(u"读者"_s));
    }

    // Both engines refuse the same values with the same numbers and descriptions.
    void refusedValuesCarryTheFilesNumbers_data() {
        // The description is only the beginning, up to the opening bracket. The engine's own words
        // follow it and differ between the two.
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("description");
        QTest::newRow("text in a count") << u"insert into reader (借书证号, 借书数) values ('R2', 'many')"_s
                                         << EngineCodes::DataType << u"输入的值与字段的类型不符。（"_s;
        // Same words for the user as a text in a count but another number: the column's check
        // refuses the value, not its type.
        QTest::newRow("not a date-time") << u"insert into lendbook (借书时间) values ('not a time')"_s
                                         << EngineCodes::Check << u"输入的值与字段的类型不符。（"_s;
        QTest::newRow("same card, other case")
            << u"insert into reader (借书证号) values ('r1')"_s << EngineCodes::Unique
            << u"该编号已经存在，不能重复添加。（"_s;
    }
    void refusedValuesCarryTheFilesNumbers() {
        QFETCH(QString, sql);
        QFETCH(int, number);
        QFETCH(QString, description);
        TestLibrary lib;
        lib.addReader(u"R1"_s);
        try {
            // Runs the SQL directly, past the conversion in SetField, so that the store itself has
            // to refuse the value.
            Execute(lib.connect(), sql);
            QFAIL("the value was stored");
        } catch (const DbError &e) {
            QCOMPARE(e.number(), number);
            QVERIFY2(e.description().startsWith(description), qPrintable(e.description()));
        }
    }

    void groupsAndOrderIgnoreLetterCase() {
        TestLibrary lib;
        for (const auto &[number, category] :
             {std::pair{u"B1"_s, u"tp"_s}, {u"B2"_s, u"I"_s}, {u"B3"_s, u"TP"_s}, {u"B4"_s, u"h"_s}})
            lib.exec(u"insert into book (图书编号, 分类) values (?, ?)"_s, {number, category});
        const ConnectionPtr conn = lib.connect();
        const Dialect &sql = conn->dialect();
        // The grouped column is selected through caseBlindGroupValue, because the rows of a group
        // may hold different spellings, while grouping and ordering both use the same key.
        Recordset rs =
            Execute(conn, u"select %1, count(*) from book group by %2 order by %2"_s.arg(
                              sql.caseBlindGroupValue(u"分类"_s, u"分类"_s), sql.caseBlindKey(u"分类"_s)));
        QStringList groups;
        // The group of tp and TP may be shown in either spelling, so the text is made lower case
        // before it is compared.
        for (; !rs.Eof(); rs.MoveNext())
            groups << rs.Field(0).toText().toLower() + u' ' + rs.Field(1).toText();
        QCOMPARE(groups, (QStringList{u"h 1"_s, u"i 1"_s, u"tp 2"_s}));
    }

    // A date-time column takes its text only in the stored shape, and only a time that exists.
    void dateTimeTextIsTakenOnlyInTheStoredShape_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::newRow("stored shape") << u"2026-03-01 10:15:00"_s << true;
        QTest::newRow("leap day") << u"2024-02-29 23:59:59"_s << true;
        QTest::newRow("no leap day") << u"2023-02-29 00:00:00"_s << false;
        QTest::newRow("30 February") << u"2024-02-30 00:00:00"_s << false;
        QTest::newRow("month 13") << u"2024-13-01 00:00:00"_s << false;
        QTest::newRow("hour 24") << u"2024-03-05 24:00:00"_s << false;
        // A minute ends at second 59. 60, used for leap seconds elsewhere, is refused.
        QTest::newRow("second 60") << u"2024-03-05 08:09:60"_s << false;
        QTest::newRow("one-digit fields") << u"2024-3-5 8:09:10"_s << false;
        QTest::newRow("blank before") << u" 2024-03-05 08:09:10"_s << false;
        QTest::newRow("blank after") << u"2024-03-05 08:09:10 "_s << false;
        QTest::newRow("T between") << u"2024-03-05T08:09:10"_s << false;
        // Unicode counts these as digits, and the text has the right 19 characters, so neither its
        // length nor a general test for digits would catch it.
        QTest::newRow("full-width digits") << u"２０２４-03-05 08:09:10"_s << false;
        // Also 19 characters long. A number reader that accepts a sign would take +8 for 8.
        QTest::newRow("signed hour") << u"2024-03-05 +8:09:10"_s << false;
    }
    void dateTimeTextIsTakenOnlyInTheStoredShape() {
        QFETCH(QString, text);
        QFETCH(bool, taken);
        TestLibrary lib;
        lib.addBook(u"B1"_s);
        Recordset book = OpenRecords(lib.connect(), u"select * from book"_s);
        try {
            // The text is judged here, so a refused one throws before Update is reached.
            book.SetField(Schema::Book::LentTime, text);
            QVERIFY2(taken, "an impossible date-time was taken");
            book.Update();
            // What is stored is the text exactly as typed, with no shift to another time zone.
            QCOMPARE(lib.scalar(u"select 被借阅时间 from book"_s).toText(), text);
        } catch (const DbError &e) {
            QVERIFY2(!taken, qPrintable(e.description()));
            QCOMPARE(e.number(), StoreErrors::Conversion);
        }
    }

    // Where the clocks go forward, the skipped hour holds no time.
    void skippedLocalHourIsNoTime() {
#ifdef Q_OS_WIN
        QSKIP("the local zone comes from the system's settings, not from TZ");
#endif
        // Null when TZ was not set, which differs from set but empty. The guard uses this to
        // choose between removing the variable and writing it back.
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        // The C library reads TZ when told to, so both the change here and the way back need
        // tzset.
        tzset();
        // A failing check returns from the test at once, and the guard restores the zone on that
        // way out as well.
        const auto restore = qScopeGuard([&] {
            zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
            tzset();
        });
        // In Berlin the clocks went from 02:00 to 03:00 on that night, so 02:30 did not occur and
        // the result is empty. An hour later is a real time again.
        QVERIFY(!DateTimeFromStoreText(u"2024-03-31 02:30:00"_s));
        QCOMPARE(DateTimeFromStoreText(u"2024-03-31 03:30:00"_s)->toString(Qt::ISODate),
                 u"2024-03-31T03:30:00"_s);
        // When the clocks go back, 02:30 occurs twice. It is a time that exists, so it is taken.
        QCOMPARE(DateTimeFromStoreText(u"2024-10-27 02:30:00"_s)->time(), QTime(2, 30));
    }

    void textWithNulIsRefusedWhereItIsStored() {
        TestLibrary lib;
        lib.addReader(u"R1"_s);
        Recordset readers = OpenRecords(lib.connect(), u"select * from reader"_s);
        try {
            // The length of 3 is given because the text holds a NUL. Measured up to the first
            // zero, it would end after 李 and be an ordinary name.
            readers.SetField(Schema::Reader::Name, QString::fromUtf16(u"李\0四", 3));
            QFAIL("a text holding NUL was taken");
        } catch (const DbError &e) {
            QCOMPARE(e.number(), StoreErrors::Conversion);
            QCOMPARE(e.description(), u"输入的内容含有空字符（NUL），不能存入字段 姓名。"_s);
        }
        // The refused value was not kept in the set, so this stores nothing and the name stays as
        // addReader made it.
        readers.Update();
        QCOMPARE(lib.scalar(u"select 姓名 from reader"_s).toText(), u"读者"_s);
        // Looked up, it matches nothing: no stored text holds one.
        QCOMPARE(OpenRecords(lib.connect(), u"select * from reader where 借书证号 = ?"_s,
                             {QString::fromUtf16(u"R1\0x", 4)})
                     .RecordCount(),
                 0);
    }

    void settingsFileNamesOnlyTheServerService_data() {
        // No file and an empty file are different rows: without library.ini the program uses the
        // library file, while a file that exists must name an engine.
        QTest::addColumn<QByteArray>("ini");  // null: no library.ini
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("refusal");  // %1: the ini's path
        QTest::newRow("no ini") << QByteArray() << QString() << QString();
        QTest::newRow("the file named") << QByteArray("[store]\nengine=sqlite\n") << QString() << QString();
        // The engine's name is taken in either letter case, and the blanks around the service's
        // name are dropped.
        QTest::newRow("server") << QByteArray("[store]\nengine=PostgreSQL\nservice= desks \n") << u"desks"_s
                                << QString();
        // The reason names the key but not its value. The test also checks that hunter2 appears
        // nowhere in the message.
        QTest::newRow("password")
            << QByteArray("[store]\nengine=postgresql\nservice=desks\npassword=hunter2\n") << QString()
            << u"设置文件 %1 "
               u"不能使用：其中写有密码（store/password）。密码不能写在这里，请删去它：各台电脑上，"
               "操作员在登录窗口输入自己的密码；library-admin 所用的服务的主人密码只放在运行 library-admin "
               "的电脑上 libpq 的密码文件（.pgpass）里。"_s;
        // A key that is not known is refused, not skipped, so nobody believes that a host written
        // here has an effect.
        QTest::newRow("host")
            << QByteArray("[store]\nengine=postgresql\nservice=desks\nhost=db1\n") << QString()
            << u"设置文件 %1 不能使用：其中的 store/host 不是可用的设置。这里只写 [store] 下的 engine "
               "和 service；服务器的地址、端口、数据库、用户和 TLS 写在 pg_service.conf 中。"_s;
        QTest::newRow("other engine")
            << QByteArray("[store]\nengine=mysql\nservice=desks\n") << QString()
            << u"设置文件 %1 不能使用：engine=mysql 不是可用的数据库（只能是 postgresql 或 "
               "sqlite）。"_s;
        // Some editors put this mark at the start of a file. It has to be skipped, or the first
        // row would not be recognised as [store].
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBF[store]\nengine=sqlite\n") << QString() << QString();
        QTest::newRow("garbage") << QByteArray("\x89PNG\r\n") << QString()
                                 << u"设置文件 %1 不能使用：第 1 行不是设置（[节] 或 键=值）。"_s;
        // Counts the file's rows from 1, so the message points to "service desks", the third.
        QTest::newRow("a line that is no setting")
            << QByteArray("[store]\nengine=postgresql\nservice desks\n") << QString()
            << u"设置文件 %1 不能使用：第 3 行不是设置（[节] 或 键=值）。"_s;
        QTest::newRow("empty")
            << QByteArray("") << QString()
            << u"设置文件 %1 不能使用：没有写出 [store] 下的 engine=（postgresql 或 sqlite）。"_s;
        // Comments and other sections are no error in themselves. The file is refused because it
        // leaves the engine open.
        QTest::newRow("no store section")
            << QByteArray("# desks\n[other]\n") << QString()
            << u"设置文件 %1 不能使用：没有写出 [store] 下的 engine=（postgresql 或 sqlite）。"_s;
        QTest::newRow("no service") << QByteArray("[store]\nengine=postgresql\n") << QString()
                                    << u"设置文件 %1 不能使用：没有写出数据库服务器的服务名（[store] 下的 "
                                       "service=）。"_s;
    }
    void settingsFileNamesOnlyTheServerService() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, service);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const QString path = dir.filePath(LibrarySettings::FileName);
        if (!ini.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ini);
        }
        try {
            // No service means that the library file is used, and value_or turns it into the empty
            // text of the table.
            QCOMPARE(ServerServiceIn(dir.path()).value_or(QString()), service);
            QVERIFY2(refusal.isEmpty(), "a settings file that is refused was taken");
        } catch (const DbError &e) {
            // All refusals of the settings file share one number, so the full text is compared to
            // tell them apart.
            QCOMPARE(e.number(), StoreErrors::NotALibrary);
            QCOMPARE(e.description(), refusal.arg(QDir::toNativeSeparators(path)));
            QVERIFY(!e.description().contains(u"hunter2"_s));
        }
    }

    // The program reads its settings once, at start-up: an edit takes effect at the next start.
    void settingsAreReadOnceAtStartUp() {
        QTemporaryDir dir;
        const QString path = dir.filePath(LibrarySettings::FileName);
        // Truncates first, so that a shorter text leaves no end of the longer one before it.
        const auto write = [&](const QByteArray &text) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
        };
        // The directory is a setting of the whole process. An empty one takes it back, also when a
        // check fails halfway.
        const auto restore = qScopeGuard([] { SetLibraryDirectoryForTesting(QString()); });
        write("[store]\nengine=postgresql\nservice=desk1\n");
        // Stands for a start of the program: the settings kept so far are dropped, and the next
        // ProgramStoreLocation reads the file.
        SetLibraryDirectoryForTesting(dir.path());
        QCOMPARE(ProgramStoreLocation().service, u"desk1"_s);
        // Holds a password, so reading it would throw. That desk1 still comes back shows the file
        // was not read again, and neither is its removal noticed.
        write("[store]\nengine=postgresql\nservice=desk2\npassword=x\n");
        QCOMPARE(ProgramStoreLocation().service, u"desk1"_s);
        QVERIFY(QFile::remove(path));
        QCOMPARE(ProgramStoreLocation().service, u"desk1"_s);
        // The next start.
        write("[store]\nengine=postgresql\nservice=desk2\npassword=x\n");
        SetLibraryDirectoryForTesting(dir.path());
        QVERIFY_THROWS_EXCEPTION(DbError, ProgramStoreLocation());
        QVERIFY(QFile::remove(path));
        // There was no new start after the refusal, yet the removed file is noticed. A refused
        // reading is therefore not kept, while a good one is.
        QCOMPARE(ProgramStoreLocation().service, QString());
        QCOMPARE(ProgramStoreLocation().filePath, dir.filePath(Schema::FileName));
#ifndef Q_OS_WIN
        // A library.ini whose share went away is no "no setting": the program never falls back to
        // a libary.mdb lying beside it.
        Schema::CreateLibraryFile(dir.filePath(Schema::FileName));
        // The link points to a file that does not exist, as when a share is not mounted. A simple
        // test for existence follows the link and would report that there is no library.ini.
        QVERIFY(QFile::link(dir.filePath(u"share/library.ini"_s), path));
        SetLibraryDirectoryForTesting(dir.path());
        // A proper library file lies in the same directory, so silently falling back would succeed
        // here and the user would work in the wrong library.
        QVERIFY_THROWS_EXCEPTION(DbError, OpenLibraryConnection());
#endif
    }

    // Anything named library.ini or pg_service.conf beside the program is a readable regular file
    // of at most 64 KiB, or the start-up's refusal says what it is; never "no setting".
    void settingsFilesByStrictRules_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("refusal");  // empty: taken
        const QStringList files{LibrarySettings::FileName, LibrarySettings::ServiceFileName};
        for (const QString &file : files) {
            // Puts the file's name into the row's name, since both files go through the same
            // kinds.
            const auto row = [&](const char *kind, const QString &refusal) {
                QTest::addRow("%s, %s", qPrintable(file), kind)
                    << file << QString::fromLatin1(kind) << refusal;
            };
            row("regular", QString());
            // Exactly the limit is still taken, and the last row is one byte longer.
            row("64 KiB", QString());
            row("link to a regular file", QString());
            row("link to nothing", u"它是一个链接，指向的文件不存在。"_s);
            row("link loop", u"它是一个循环的链接。"_s);
            row("directory", u"它是一个目录，不是文件。"_s);
            // Opening a pipe to read normally waits until somebody writes, which would hang the
            // start. The kind has to be known before the file is read in the ordinary way.
            row("pipe", u"它不是普通文件（是设备、管道或套接字）。"_s);
            // The device gives bytes without end and reports no useful size, so the limit on the
            // size alone would not stop it.
            row("link to /dev/zero", u"它不是普通文件（是设备、管道或套接字）。"_s);
            row("over 64 KiB", u"文件超过 64 KiB，不是设置文件。"_s);
        }
    }
    void settingsFilesByStrictRules() {
#ifdef Q_OS_WIN
        QSKIP("links, pipes and devices are POSIX's");
#endif
        QFETCH(QString, file);
        QFETCH(QString, kind);
        QFETCH(QString, refusal);
        // The service file is read through the server store, so its rows make no sense in a build
        // without one.
        if (file == LibrarySettings::ServiceFileName && !ServerStoreAvailable())
            QSKIP("a build without the server store reads no service file");
        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        // The smallest content that each file's reader accepts, so a refusal comes from the kind
        // of file and not from what it says.
        const QByteArray content = file == LibrarySettings::FileName
                                       ? QByteArray("[store]\nengine=postgresql\nservice=desks\n")
                                       : QByteArray("[desks]\nhost=db1\n");
        const auto writeTo = [](const QString &target, const QByteArray &bytes) {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        // One long comment that fills the file up to the limit. The content of library.ini has 40
        // bytes, so 40 and the newline are taken off: the # signs, the newline and the content
        // together make exactly MaxFileSize. One more # puts it over.
        const QByteArray comments = QByteArray(LibrarySettings::MaxFileSize - content.size() - 1, '#') + '\n';
        if (kind == u"regular")
            writeTo(path, content);
        else if (kind == u"64 KiB")
            writeTo(path, comments + content);
        else if (kind == u"over 64 KiB")
            writeTo(path, comments + '#' + content);
        else if (kind == u"link to a regular file") {
            // The target has another name, so the link is followed and the target's own name does
            // not matter.
            writeTo(dir.filePath(u"elsewhere"_s), content);
            QVERIFY(QFile::link(dir.filePath(u"elsewhere"_s), path));
        } else if (kind == u"link to nothing")
            QVERIFY(QFile::link(dir.filePath(u"share/gone"_s), path));
        else if (kind == u"link loop")
            QVERIFY(QFile::link(path, path));
        else if (kind == u"directory")
            QVERIFY(QDir(dir.path()).mkdir(file));
#ifndef Q_OS_WIN
        else if (kind == u"pipe")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
        else if (kind == u"link to /dev/zero")
            QVERIFY(QFile::link(u"/dev/zero"_s, path));
        try {
            // The two files have different readers, ServerServiceIn for library.ini and
            // ServerKeywords for the service file, but both must refuse with the same words.
            if (file == LibrarySettings::FileName) {
                QCOMPARE(ServerServiceIn(dir.path()), std::optional<QString>(u"desks"_s));
            } else {
                const auto keywords = ServerKeywords(u"desks"_s, dir.path());
                QVERIFY(keywords.contains(std::pair(QByteArray("host"), QByteArray("db1"))));
            }
            QVERIFY2(refusal.isEmpty(), "a settings file that is refused was taken");
        } catch (const DbError &e) {
            QCOMPARE(e.number(), StoreErrors::NotALibrary);
            QCOMPARE(e.description(), u"设置文件 %1 不能使用：%2"_s.arg(path, refusal));
        }
    }

    // library.ini's values are taken whole; the service file beside the program holds no
    // password; a service's keywords are the same whichever file holds it, the program's own
    // added only where the service says nothing of them, its options kept.
    void serviceKeywordsAreTheSameFromEitherFile() {
        if (!ServerStoreAvailable())
            QSKIP("a build without the server store reads no service file");
        QTemporaryDir dir;
        const auto writeTo = [](const QString &target, const QByteArray &bytes) {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        };
        // The comma and the semicolon belong to the name. An ini reader such as QSettings would
        // make a list of the first and start a comment at the second.
        writeTo(dir.filePath(LibrarySettings::FileName), "[store]\nengine=postgresql\nservice=desks,a;b\n");
        QCOMPARE(ServerServiceIn(dir.path()), std::optional<QString>(u"desks,a;b"_s));

        // Sets some keywords the program has values of its own for, and leaves out others such as
        // keepalives_count, so both cases show in one section.
        const QByteArray section =
            "[desks]\nhost=db1\ndbname=library\noptions=-c search_path=lib\n"
            "connect_timeout=3\nkeepalives_idle=7\n";
        QTemporaryDir user;
        const QString userFile = user.filePath(u"services.conf"_s);
        writeTo(userFile, section);
        // PGSERVICEFILE tells libpq where the user's service file is. It belongs to the process,
        // so it is saved here and put back by the guard, or removed if it was not set.
        const QByteArray savedServiceFile = qgetenv("PGSERVICEFILE");
        const auto restore = qScopeGuard([&] {
            savedServiceFile.isNull() ? qunsetenv("PGSERVICEFILE")
                                      : qputenv("PGSERVICEFILE", savedServiceFile);
        });
        qputenv("PGSERVICEFILE", QFile::encodeName(userFile));
        // At this point there is no service file beside the program, so the section comes from the
        // user's file. The same text is then written beside the program for the second reading.
        const auto fromUser = ServerKeywords(u"desks"_s, dir.path());
        writeTo(dir.filePath(LibrarySettings::ServiceFileName), section);
        const auto besideProgram = ServerKeywords(u"desks"_s, dir.path());
        QCOMPARE(besideProgram, fromUser);
        // Gives an empty value for a keyword that is not there, so a missing one fails the
        // comparison instead of stopping the loop.
        const auto value = [&](const char *name) {
            for (const auto &[key, v] : besideProgram)
                if (key == name)
                    return v;
            return QByteArray();
        };
        QCOMPARE(value("connect_timeout"), QByteArray("3"));
        QCOMPARE(value("keepalives_idle"), QByteArray("7"));
        // The service says nothing of this one, so the program adds its own value, while the
        // timeout of 3 and the idle time of 7 stay as the service has them.
        QCOMPARE(value("keepalives_count"), QByteArray("3"));
        // PostgreSQL applies these from left to right and a later one wins. The service's options
        // stand after the lock timeout, so they could override it, but before the date style and
        // the string rule, which they cannot.
        QCOMPARE(value("options"), QByteArray("-c lock_timeout=5000 -c search_path=lib -c DateStyle=ISO,YMD "
                                              "-c standard_conforming_strings=on"));

        // The password is in another section than the one asked for. The file is refused as a
        // whole, whichever service is used.
        writeTo(dir.filePath(LibrarySettings::ServiceFileName), "[other]\npassword=hunter2\n" + section);
        try {
            ServerKeywords(u"desks"_s, dir.path());
            QFAIL("a password in the service file beside the program was taken");
        } catch (const DbError &e) {
            QCOMPARE(e.description(),
                     u"服务文件 %1 不能使用：其中写有密码。密码不能写在这里，请删去它：各台电脑上，"
                     "操作员在登录窗口输入自己的密码；library-admin 所用的服务的主人密码只放在运行 "
                     "library-admin 的电脑上 libpq 的密码文件（.pgpass）里。"_s.arg(
                         QDir::toNativeSeparators(dir.filePath(LibrarySettings::ServiceFileName))));
        }
    }

    void passwordForms_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("matches");
        // Hashed with blanks around it, and the row "trimmed entry" still matches, so blanks are
        // dropped when the hash is made as well as when an entry is checked.
        const QString hash = HashPassword(u"  s3cret "_s);
        QTest::newRow("hash, trimmed entry") << u"s3cret"_s << hash << true;
        QTest::newRow("hash, blanks around entry") << u"  s3cret  "_s << hash << true;
        QTest::newRow("hash, other case") << u"S3cret"_s << hash << false;
        // A stored value without the hash's prefix is the password itself in plain text. It is
        // trimmed like the entry, but letter case counts.
        QTest::newRow("legacy with blanks") << u"pass"_s << u" pass "_s << true;
        QTest::newRow("legacy, other case") << u"PASS"_s << u" pass "_s << false;
        QTest::newRow("legacy, empty") << u"  "_s << u""_s << true;
        // Begins like a hash but cannot be read as one. It must not match and must not be treated
        // as a plain password.
        QTest::newRow("garbage hash") << u"x"_s << u"$argon2id$v=19$garbage"_s << false;
        QTest::newRow("hash of empty") << u""_s << HashPassword(u""_s) << true;
    }
    void passwordForms() {
        QFETCH(QString, entry);
        QFETCH(QString, stored);
        QFETCH(bool, matches);
        QCOMPARE(VerifyPassword(entry, stored), matches);
    }

    void hashesNameTheirSchemeAndAreSalted() {
        const QString a = HashPassword(u"same"_s);
        // The prefix is how a stored value shows that it is a hash and not a plain text.
        QVERIFY(a.startsWith(u"$argon2id$"_s));
        // Each call uses a new salt, so hashes cannot be compared with each other. A password is
        // checked through VerifyPassword, which takes the salt from the stored hash.
        QVERIFY(a != HashPassword(u"same"_s));
        QVERIFY(!a.contains(u"same"_s));
    }
};

// Makes a main without a graphical application, so the tests run on a machine with no display. The
// class is declared in a source file, which is why its moc output is included after it.
QTEST_GUILESS_MAIN(tst_store)
#include "tst_store.moc"
