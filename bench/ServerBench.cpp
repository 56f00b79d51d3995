/*
 * Measures the program against bare libpq on a PostgreSQL server. A copy of the file library is
 * moved to the server, and a temporary library.ini then points the program's own code there, while
 * the reference works on one libpq connection kept open throughout. Opening the book grid is
 * compared with a single-row read of the table, and lending and returning with two references: one
 * that sends each statement by itself and one that does a whole command in a single prepared
 * statement. A refusal or a mismatch throws, so no figures come from work that failed.
 */
#include "ServerBench.h"
#include "core/OpenLibrary.h"

#include "Ours.h"
#include "References.h"
#include "Timing.h"

#include "db/Schema.h"
#include "db/Store.h"
#include "db/pg/PgEngine.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <libpq-fe.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {
namespace {

// Keeps the reads from being optimised away.
volatile std::size_t gSink;

// Owns one libpq connection. Results are cleared before a failure is thrown, which loses nothing
// because the error text is kept on the connection.
class PgConnection {
  public:
    explicit PgConnection(const std::string &service) {
        // libpq takes two parallel arrays, each closed by a null. Only the service name is given;
        // host, database and user come from the service definition or libpq's defaults.
        const char *keywords[] = {"service", nullptr};
        const char *values[] = {service.c_str(), nullptr};
        conn_ = PQconnectdbParams(keywords, values, 0);
        if (PQstatus(conn_) != CONNECTION_OK)
            Fail("connect");
        // Makes the server print dates year first, whatever its own setting, so that they compare
        // as text with what StoreTime writes.
        Exec("SET DateStyle = ISO");
    }
    ~PgConnection() { PQfinish(conn_); }
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;
    PGconn *get() const { return conn_; }

    [[noreturn]] void Fail(const std::string &what) const {
        throw std::runtime_error("libpq reference: " + what + ": " + PQerrorMessage(conn_));
    }
    void Exec(const char *sql) {
        PGresult *r = PQexec(conn_, sql);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
        if (!ok)
            Fail(sql);
    }
    // Runs a statement with text parameters; the rows, each as text.
    std::vector<std::vector<std::string>> Query(const std::string &sql,
                                                const std::vector<std::string> &params) {
        // Holds pointers into `params`, which therefore has to stay unchanged until the call below
        // returns. Passing no types leaves the server to infer each one from its place in the
        // statement.
        std::vector<const char *> values;
        for (const std::string &p : params)
            values.push_back(p.c_str());
        PGresult *r =
            PQexecParams(conn_, sql.c_str(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) {
            PQclear(r);
            Fail(sql);
        }
        std::vector<std::vector<std::string>> rows;
        for (int row = 0; row < PQntuples(r); ++row) {
            std::vector<std::string> cells;
            // A NULL comes back as an empty string of length 0, so callers cannot tell it from
            // empty text.
            for (int c = 0; c < PQnfields(r); ++c)
                cells.emplace_back(PQgetvalue(r, row, c), std::size_t(PQgetlength(r, row, c)));
            rows.push_back(std::move(cells));
        }
        PQclear(r);
        return rows;
    }

  private:
    PGconn *conn_ = nullptr;
};

std::string StoreTime(const QDateTime &time) {
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

// Reads `select * from book` in single-row mode, every value as text, as a grid would show it.
int PgReadBooks(PgConnection &conn) {
    // Single-row mode has to be chosen right after sending, before the first result is fetched;
    // otherwise libpq collects the whole table in memory first.
    if (!PQsendQuery(conn.get(), "SELECT * FROM book") || !PQsetSingleRowMode(conn.get()))
        conn.Fail("select");
    int rows = 0;
    std::size_t bytes = 0;
    // Three books arrive as three single-tuple results, then one empty PGRES_TUPLES_OK, then null.
    // Reading on to the null is required, or the connection would refuse its next command.
    while (PGresult *r = PQgetResult(conn.get())) {
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_SINGLE_TUPLE) {
            for (int c = 0; c < PQnfields(r); ++c)
                bytes += std::size_t(PQgetlength(r, 0, c)) + (PQgetvalue(r, 0, c)[0] != 0);
            ++rows;
        } else if (status != PGRES_TUPLES_OK) {
            PQclear(r);
            conn.Fail("select");
        }
        PQclear(r);
    }
    gSink = bytes;
    return rows;
}

// The reads and writes of a loan as a developer of bare libpq would write them, on the connection
// it keeps open and in one transaction: the statements of the C API's reference, written for the
// server as the program writes them (its letter-case-blind comparisons included).

void PgLend(PgConnection &conn, const LendPair &pair, int loanDays) {
    static const std::string readReader =
        std::string("select rowid, * from reader where nocase(借书证号) = nocase($1)");
    static const std::string readBook =
        std::string("select rowid, * from book where nocase(图书编号) = nocase($1)");
    static const std::string readLoans =
        std::string("select rowid, * from lendbook where nocase(借书者) = nocase($1)");
    static const std::string addLoan =
        std::string("insert into lendbook (图书编号, 借书时间, 还书时间, 借书者) values ($1, $2, $3, $4)");
    static const std::string countLoan = std::string("update reader set 借书数 = $1 where rowid = $2");
    static const std::string markLent =
        std::string("update book set 被借阅时间 = $1, 状况 = '借出' where rowid = $2");
    // From here to COMMIT a loan costs eight round trips: BEGIN, three reads, three writes and
    // COMMIT. The floor below does the same work in one.
    conn.Exec("BEGIN");
    const auto reader = conn.Query(readReader, {pair.card});
    const auto book = conn.Query(readBook, {pair.book});
    const auto loans = conn.Query(readLoans, {pair.card});
    // rowid is selected first, so book[0][11] is the table's eleventh column and reader[0][6]
    // further down the reader's sixth, the loan count that is written back plus one.
    if (reader.empty() || book.empty() || book[0][11] == "借出")
        throw std::runtime_error("libpq reference: cannot lend " + pair.book);
    const QDateTime lent = QDateTime::currentDateTime();
    // The due time sits at index 3. An empty one is skipped, because it would sort before any time
    // and look overdue.
    for (const auto &loan : loans)
        if (!loan[3].empty() && loan[3] < StoreTime(lent))
            throw std::runtime_error("libpq reference: overdue loan of " + pair.card);
    conn.Query(addLoan, {pair.book, StoreTime(lent), StoreTime(lent.addDays(loanDays)), pair.card});
    conn.Query(countLoan, {std::to_string(std::stoll(reader[0][6]) + 1), reader[0][0]});
    conn.Query(markLent, {StoreTime(lent), book[0][0]});
    conn.Exec("COMMIT");
}

void PgReturn(PgConnection &conn, const LendPair &pair) {
    static const std::string readReader =
        std::string("select rowid, * from reader where nocase(借书证号) = nocase($1)");
    static const std::string readBook =
        std::string("select rowid, * from book where nocase(图书编号) = nocase($1)");
    static const std::string readLoan =
        std::string("select rowid, * from lendbook where nocase(图书编号) = nocase($1)");
    static const std::string countReturn = std::string("update reader set 借书数 = $1 where rowid = $2");
    static const std::string markIn = std::string("update book set 状况 = '在馆' where rowid = $1");
    static const std::string removeLoan = std::string("delete from lendbook where rowid = $1");
    conn.Exec("BEGIN");
    const auto reader = conn.Query(readReader, {pair.card});
    const auto book = conn.Query(readBook, {pair.book});
    const auto loan = conn.Query(readLoan, {pair.book});
    // The lookup ignores letter case but this comparison does not: a loan found under another
    // spelling of the number, or held by another card, is refused.
    if (reader.empty() || book.empty() || loan.empty() || loan[0][1] != pair.book || loan[0][4] != pair.card)
        throw std::runtime_error("libpq reference: no loan of " + pair.book);
    conn.Query(countReturn, {std::to_string(std::stoll(reader[0][6]) - 1), reader[0][0]});
    conn.Query(markIn, {book[0][0]});
    conn.Query(removeLoan, {loan[0][0]});
    conn.Exec("COMMIT");
}

// The floor of a loan on the server: each command one prepared statement, one round trip, its
// reads, checks and writes in one implicit transaction.
constexpr const char *kFloorLend =
    "WITH r AS (SELECT rowid FROM reader WHERE nocase(借书证号) = nocase($1)),"
    " b AS (SELECT rowid FROM book WHERE nocase(图书编号) = nocase($2) AND 状况 <> '借出'),"
    " late AS (SELECT 1 FROM lendbook WHERE nocase(借书者) = nocase($1) AND 还书时间 < $3),"
    " ok AS (SELECT r.rowid AS reader, b.rowid AS book FROM r, b WHERE NOT EXISTS (SELECT 1 FROM late)),"
    " ins AS (INSERT INTO lendbook (图书编号, 借书时间, 还书时间, 借书者) SELECT $2, $3, $4, $1 FROM ok"
    " RETURNING 1),"
    " ur AS (UPDATE reader SET 借书数 = 借书数 + 1 FROM ok WHERE reader.rowid = ok.reader RETURNING 1),"
    " ub AS (UPDATE book SET 被借阅时间 = $3, 状况 = '借出' FROM ok WHERE book.rowid = ok.book RETURNING 1)"
    " SELECT (SELECT count(*) FROM ins) + (SELECT count(*) FROM ur) + (SELECT count(*) FROM ub)";
// `l` picks at most one loan, the one with the lowest rowid for this exact book and card, and the
// three writes depend on it: without a loan nothing changes and the sum is 0. The writes run
// although the final select only counts their RETURNING rows; one loan, one reader and one book
// give 3.
constexpr const char *kFloorReturn =
    "WITH l AS (SELECT rowid FROM lendbook WHERE nocase(图书编号) = nocase($1) AND 图书编号 = $1"
    " AND 借书者 = $2 ORDER BY rowid LIMIT 1),"
    " d AS (DELETE FROM lendbook WHERE rowid = (SELECT rowid FROM l) RETURNING 1),"
    " ur AS (UPDATE reader SET 借书数 = 借书数 - 1 WHERE nocase(借书证号) = nocase($2)"
    " AND EXISTS (SELECT 1 FROM l) RETURNING 1),"
    " ub AS (UPDATE book SET 状况 = '在馆' WHERE nocase(图书编号) = nocase($1)"
    " AND EXISTS (SELECT 1 FROM l) RETURNING 1)"
    " SELECT (SELECT count(*) FROM d) + (SELECT count(*) FROM ur) + (SELECT count(*) FROM ub)";

// Prepared statements belong to the session, so RunFloor has to use this same connection. Calling
// this twice on one connection fails, as the names are then taken.
void PrepareFloor(PgConnection &conn) {
    for (const auto &[name, sql] :
         {std::pair{"floor_lend", kFloorLend}, std::pair{"floor_return", kFloorReturn}}) {
        PGresult *r = PQprepare(conn.get(), name, sql, 0, nullptr);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok)
            conn.Fail(name);
    }
}

// Sends no BEGIN: the server runs a single statement in its own transaction, so its three writes
// take effect together or not at all.
void RunFloor(PgConnection &conn, const char *name, const std::vector<std::string> &params) {
    std::vector<const char *> values;
    for (const std::string &p : params)
        values.push_back(p.c_str());
    PGresult *r = PQexecPrepared(conn.get(), name, int(values.size()), values.data(), nullptr, nullptr, 0);
    // The statement answers with the number of rows it wrote, and a complete command writes 3: the
    // loan, the reader's count and the book's state. A refused loan returns 0 without any SQL
    // error, so the status alone would not show it.
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1 &&
                    std::string_view(PQgetvalue(r, 0, 0)) == "3";
    PQclear(r);
    if (!ok)
        conn.Fail(std::string(name) + " " + params.at(0));
}

void PgFloorLend(PgConnection &conn, const LendPair &pair, int loanDays) {
    const QDateTime lent = QDateTime::currentDateTime();
    RunFloor(conn, "floor_lend", {pair.card, pair.book, StoreTime(lent), StoreTime(lent.addDays(loanDays))});
}

// The book comes first here and the card second, the reverse of floor_lend, matching $1 and $2 in
// each statement.
void PgFloorReturn(PgConnection &conn, const LendPair &pair) {
    RunFloor(conn, "floor_return", {pair.book, pair.card});
}

void RunAdmin(const QString &libraryAdmin, const QStringList &arguments) {
    QProcess admin;
    admin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    admin.start(libraryAdmin, arguments);
    // Waits up to 3600000 ms, one hour, since moving a large library can take long. A program that
    // cannot be started also ends here, because the wait then returns false.
    if (!admin.waitForFinished(3600000) || admin.exitStatus() != QProcess::NormalExit ||
        admin.exitCode() != 0)
        throw std::runtime_error("library-admin " + arguments.join(u' ').toStdString() + " failed");
}

// A copy of the library goes to the server: a move marks the file it moved as no longer used,
// and the benchmark goes on with its file.
void MoveToServer(const QString &libraryAdmin, const QString &fileDirectory, const QString &service) {
    QTemporaryDir copy;
    if (!copy.isValid())
        throw std::runtime_error("no directory for the library's copy");
    // The backup has to finish first, as the move reads what it wrote. The temporary directory and
    // the used-up copy in it disappear when this function returns.
    RunAdmin(libraryAdmin, {QStringLiteral("backup"), fileDirectory, copy.path()});
    RunAdmin(libraryAdmin, {QStringLiteral("move"), copy.path(), QStringLiteral("--server"), service});
}

// Opens a connection of its own for one query and returns the first column, so it leaves the
// session of the timed reference alone.
std::vector<std::string> Texts(const std::string &service, const std::string &sql) {
    PgConnection conn(service);
    std::vector<std::string> values;
    for (const auto &row : conn.Query(sql, {}))
        values.push_back(row.at(0));
    return values;
}

}  // namespace

QList<ServerComparison> MeasureOnServer(const QString &service, const QString &fileDirectory, int runs,
                                        const QString &libraryAdmin, int loanDays) {
    std::fprintf(stderr, "moving the library to the server ...\n");
    MoveToServer(libraryAdmin, fileDirectory, service);
    // Has to live as long as the program is pointed at it, because the directory is deleted with
    // this object.
    QTemporaryDir desk;
    QFile ini(QDir(desk.path()).filePath(QStringLiteral("library.ini")));
    if (!desk.isValid() || !ini.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write library.ini");
    ini.write("[store]\nengine=postgresql\nservice=" + service.toUtf8() + "\n");
    // Closing writes out the buffered text, so the file is complete before the program is told to
    // use its directory.
    ini.close();
    SetLibraryDirectoryForTesting(desk.path());
    const std::string svc = service.toStdString();
    // The reference keeps one connection, as the program keeps its sessions between commands.
    PgConnection reference(svc);

    QList<ServerComparison> rows;
    std::fprintf(stderr, "opening on the server ...\n");
    {
        OursSearchWindow window(OursSearchWindow::Kind::Books);
        std::vector<double> ours, bare;
        int held = 0, read = 0;
        // The two sides take turns within each pass, so a slow spell of the server weighs on both
        // and not on one alone.
        for (int r = 0; r < runs; ++r) {
            ours.push_back(Time([&] { held = window.open(); }));
            bare.push_back(Time([&] { read = PgReadBooks(reference); }));
        }
        window.close();
        // Different row counts would mean that the two sides did not do the same work, and their
        // times could not be compared.
        if (held != read)
            throw std::runtime_error("the server's book grid holds " + std::to_string(held) + " of " +
                                     std::to_string(read));
        rows.append({QStringLiteral("server: open book search vs libpq single-row mode"),
                     QStringLiteral("pg_open"), Median(ours), Median(bare), 1.5,
                     QStringLiteral("%1 rows").arg(held)});
    }

    std::fprintf(stderr, "lending and returning on the server ...\n");
    int loans = LoanSamples(runs);
    // Readers with no loans at all cannot be refused for an overdue book. Three times the sample
    // is fetched because each of the three contenders needs cards of its own.
    const auto cards =
        Texts(svc,
              "SELECT 借书证号 FROM reader WHERE 借书数 = 0 AND 身份 = '学生' AND 借书证号 NOT IN "
              "(SELECT 借书者 FROM lendbook) ORDER BY rowid LIMIT " +
                  std::to_string(3 * loans));
    // Takes books that are in, with rowid 5, 16, 27 and so on, which spreads the loans over the
    // table instead of bunching them at its start.
    const auto numbers =
        Texts(svc, "SELECT 图书编号 FROM book WHERE 状况 = '在馆' AND rowid % 11 = 5 ORDER BY rowid LIMIT " +
                       std::to_string(3 * loans));
    // Shrinks the sample to what the library offers: with 20 wanted, 47 cards and 60 books, it
    // becomes min(20, 15, 20) = 15. Fewer loans than runs is an error.
    loans = std::min({loans, int(cards.size()) / 3, int(numbers.size()) / 3});
    if (loans < runs)
        throw std::runtime_error("the server's library is too small to lend " + std::to_string(3 * runs) +
                                 " books");
    // Done ahead of the loop, so that sending and parsing the two long statements is not part of
    // the floor's times.
    PrepareFloor(reference);
    std::vector<double> oursLend, oursReturn, bareLend, bareReturn, floorLend, floorReturn;
    for (int r = 0; r < loans; ++r) {
        // The lists are cut into three blocks that do not overlap: with 15 loans the program uses
        // entries 0 to 14, the statement-by-statement reference 15 to 29 and the floor 30 to 44.
        // No contender meets a reader or book that another has just touched.
        const LendPair ours{cards[std::size_t(r)], numbers[std::size_t(r)]};
        const LendPair bare{cards[std::size_t(loans + r)], numbers[std::size_t(loans + r)]};
        const LendPair floor{cards[std::size_t(2 * loans + r)], numbers[std::size_t(2 * loans + r)]};
        oursLend.push_back(Time([&] { OursLend(ours); }));
        // Follows its own loan at once, since a return needs the loan to exist; afterwards the
        // book is in again and the reader's count is back at 0.
        oursReturn.push_back(Time([&] { OursReturn(ours); }));
        bareLend.push_back(Time([&] { PgLend(reference, bare, loanDays); }));
        bareReturn.push_back(Time([&] { PgReturn(reference, bare); }));
        floorLend.push_back(Time([&] { PgFloorLend(reference, floor, loanDays); }));
        floorReturn.push_back(Time([&] { PgFloorReturn(reference, floor); }));
    }
    // Figures of a server that skips its syncs say nothing of a school's: the settings as it has them.
    const QString syncs = QStringLiteral("server's fsync=%1, synchronous_commit=%2")
                              .arg(QString::fromStdString(Texts(svc, "SHOW fsync").at(0)),
                                   QString::fromStdString(Texts(svc, "SHOW synchronous_commit").at(0)));
    rows.append({QStringLiteral("server: lend one book vs bare libpq, statement by statement"),
                 QStringLiteral("pg_lend"), Median(oursLend), Median(bareLend), std::nullopt, syncs});
    rows.append({QStringLiteral("server: return one book vs bare libpq, statement by statement"),
                 QStringLiteral("pg_return"),
                 Median(oursReturn),
                 Median(bareReturn),
                 std::nullopt,
                 {}});
    rows.append({QStringLiteral("server: lend one book vs bare libpq, one statement (the floor)"),
                 QStringLiteral("pg_lend_vs_floor"),
                 Median(oursLend),
                 Median(floorLend),
                 1.5,
                 {}});
    rows.append({QStringLiteral("server: return one book vs bare libpq, one statement (the floor)"),
                 QStringLiteral("pg_return_vs_floor"),
                 Median(oursReturn),
                 Median(floorReturn),
                 1.5,
                 {}});
    // Points the program back at the file library before the temporary directory goes away at the
    // end of this function.
    SetLibraryDirectoryForTesting(fileDirectory);
    return rows;
}

}  // namespace bench
