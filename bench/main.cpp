// library-bench: the program's costs on a large library, side by side with the bare SQLite C API
// and with Qt's own SQL grid.
//   library-bench [--books N] [--readers N] [--loans N] [--runs N] [--report-only]
//   library-bench [--books N] [--readers N] [--loans N] --generate DIR   (only writes DIR/libary.mdb)
//   library-bench ... --server SERVICE --desks-server SERVICE2   (also on the server, and the desks table)
//   library-bench --desks [--desks-server SERVICE2] [--desk-seconds S]   (only the desks table)
// Prints one table and, last, the line "ratios: ..."; exits 1 when a ratio is over its target
// (unless --report-only) and 2 when a measurement could not be made. The targets are set for a
// library of 200,000 books or more; on a smaller one the fixed costs of a window weigh more, and the
// table only shows how each cost grows.

#include "Generator.h"
#include "Ours.h"
#include "References.h"
#include "SeveralDesks.h"
#include "core/OpenLibrary.h"
#ifdef BENCH_WITH_SERVER
#include "ServerBench.h"
#endif
#include "MarcImport.h"
#include "Timing.h"
#include "Transfer.h"

#include "core/gdeclar.h"
#include "db/Dialect.h"
#include "db/Schema.h"
#include "db/Store.h"
#include "db/sqlite/SqliteDialect.h"
#include "queries/QueryCommands.h"

#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QSortFilterProxyModel>
#include <QSqlQueryModel>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>

using namespace bench;
using Clock = std::chrono::steady_clock;

namespace {

// What the command line asked for. main() picks one mode from it, testing in this order:
// memoryChild, generateOnly, desksOnly, and otherwise the full benchmark in Run(). When several
// are given, the first in that order wins.
struct Options {
    LibrarySize size;
    int runs = 7;
    bool reportOnly = false;
    // Internal: a fresh process that measures one grid's memory.
    QString memoryChild;  // "ours" or "qt"
    // Filled by --memory-child alone; Run() makes its own two directories inside a temporary one.
    QString libraryDir, warmDir;
    QString generateOnly;
    bool desksOnly = false;
    // Empty without --server. When set, it also makes Run() print the desks table after its own.
    QString server;  // the libpq service of an empty database for the large library
    SeveralDesksOptions desks;
};

// Ends with status 2, as a failed measurement does. Being noreturn, it lets the callers reject an
// argument without handling what would come after.
[[noreturn]] void Usage() {
    std::cerr << "usage: library-bench [--books N] [--readers N] [--loans N] [--runs N] [--report-only]\n"
                 "       library-bench [--books N] [--readers N] [--loans N] --generate DIR\n";
    std::exit(2);
}

// Walks the arguments once. An option with a value moves `i` onto that value, so the loop's own
// step then lands on the next option. An unknown word, or an option whose text value is missing,
// falls through to the last else and ends in Usage().
Options ParseOptions(const QStringList &args) {
    Options o;
    bool readersGiven = false, loansGiven = false;
    // Reads the argument after position `i` as a whole number and moves `i` onto it, by reference.
    // A missing value, text that is no number and a negative number all end in Usage().
    auto number = [&](qsizetype &i) {
        if (i + 1 >= args.size())
            Usage();
        bool ok = false;
        const int n = args[++i].toInt(&ok);
        if (!ok || n < 0)
            Usage();
        return n;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == u"--books")
            o.size.books = number(i);
        else if (a == u"--readers")
            o.size.readers = number(i), readersGiven = true;
        else if (a == u"--loans")
            o.size.loans = number(i), loansGiven = true;
        else if (a == u"--runs")
            o.runs = std::max(1, number(i));
        else if (a == u"--report-only")
            o.reportOnly = true;
        else if (a == u"--desks")
            o.desksOnly = true;
        else if (a == u"--server" && i + 1 < args.size())
            o.server = args[++i];
        else if (a == u"--desks-server" && i + 1 < args.size())
            o.desks.service = args[++i];
        else if (a == u"--desk-seconds")
            o.desks.seconds = number(i);
        else if (a == u"--generate" && i + 1 < args.size())
            o.generateOnly = args[++i];
        else if (a == u"--memory-child" && i + 3 < args.size()) {
            // Kind, library directory, warm directory: the order in which MeasureMemory() passes
            // them.
            o.memoryChild = args[++i];
            o.libraryDir = args[++i];
            o.warmDir = args[++i];
        } else
            Usage();
    }
    // A tiny library keeps its proportions: at most half of the books out, no more readers than books.
    if (!loansGiven)
        o.size.loans = std::min(o.size.loans, o.size.books / 2);
    // The cap does not fall below 100: --books 40 allows up to 100 readers, --books 5000 up to
    // 5000. A count given with --readers is kept as it is, as --loans is above.
    if (!readersGiven)
        o.size.readers = std::min(o.size.readers, std::max(o.size.books, 100));
    return o;
}

QString BenchTool(const char *path) {
    return QString::fromUtf8(path);
}

// The first column of the first row as an integer. A statement that does not prepare, one without
// a row and a NULL all give 0, where Column() throws for a statement that does not prepare.
qint64 Scalar(BareConnection &conn, const std::string &sql) {
    sqlite3_stmt *stmt = nullptr;
    qint64 value = 0;
    if (sqlite3_prepare_v2(conn.handle(), sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        value = sqlite3_column_int64(stmt, 0);
    // Reached on every path: after a failed prepare `stmt` is still null, which sqlite3_finalize
    // accepts.
    sqlite3_finalize(stmt);
    return value;
}

// The first column of each row as text, in the order the statement yields them. Callers that need
// a row use .at(0), which throws on an empty result and so ends the benchmark with status 2.
std::vector<std::string> Column(BareConnection &conn, const std::string &sql) {
    std::vector<std::string> values;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(conn.handle(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("query: ") + sqlite3_errmsg(conn.handle()));
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        // The pointer is good only until the next step or the finalize, so the text is copied at
        // once. It is null for an SQL NULL, which becomes an empty string and keeps one entry per
        // row.
        const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        values.emplace_back(t ? t : "");
    }
    sqlite3_finalize(stmt);
    return values;
}

// The size of the book rows' text, as the file holds it.
qint64 BookTextBytes(BareConnection &conn) {
    // One sum over all the columns, so that a single pass over the table is enough.
    std::string sum;
    for (const char *c : {"图书编号", "ISBN", "入库时间", "书名", "作者", "出版社", "出版日期", "分类",
                          "价格", "册数", "状况", "被借阅时间"}) {
        if (!sum.empty())
            sum += " + ";
        // length() of a blob counts bytes, of a text characters: in a UTF-8 database 书名 counts 6
        // this way, not 2. sum() over no values is NULL, and one NULL term would make the whole
        // addition NULL, hence the coalesce.
        sum += std::string("coalesce(sum(length(cast(") + c + " as blob))), 0)";
    }
    return Scalar(conn, "select " + sum + " from book");
}

// ---------------------------------------------------------------------------------------------
// The memory child: a fresh process, warmed up on a tiny library so that fonts, styles and the
// window's code are paid for, then measured around the loading of the large grid.

int MemoryChild(const Options &o) {
    // Opens the grid of the asked kind on `dir` and hands it back still loaded. The two kinds
    // share no type here, so the owner is a shared_ptr<void>, which still destroys the object as
    // what it was made as.
    const auto openOnce = [&](const QString &dir) {
        SetLibraryDirectoryForTesting(dir);
        if (o.memoryChild == u"ours") {
            auto window = std::make_unique<OursSearchWindow>(OursSearchWindow::Kind::Books);
            window->open();
            return std::shared_ptr<void>(std::move(window));
        }
        auto grid = std::make_shared<QtSqlGrid>(QDir(dir).filePath(Schema::FileName));
        grid->open();
        return std::shared_ptr<void>(std::move(grid));
    };
    // The warm grid is destroyed before the first reading, so its rows are not held while the
    // baseline is taken.
    openOnce(o.warmDir).reset();
    const qint64 before = ResidentBytes();
    // `held` has to outlive the second reading; without it the grid would be gone, and its rows
    // with it, before they were counted.
    auto held = openOnce(o.libraryDir);
    const qint64 after = ResidentBytes();
    // MeasureMemory() looks for this exact prefix in the child's output.
    std::printf("grid_bytes %lld\n", static_cast<long long>(after - before));
    return 0;
}

// Runs this same program as a memory child and returns the bytes it printed. Each sample has its
// own process because memory freed by earlier work may stay with a process and be used again,
// which would hide part of the growth.
qint64 MeasureMemory(const QString &kind, const QString &libraryDir, const QString &warmDir) {
    QProcess child;
    // The child's error messages go straight to the benchmark's own error output; only standard
    // output is captured, for the number.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--memory-child"), kind, libraryDir, warmDir});
    // Ten minutes. A child killed here did not exit normally, so the check below throws for it.
    if (!child.waitForFinished(600000)) {
        child.kill();
        child.waitForFinished();
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        throw std::runtime_error("the memory measurement of " + kind.toStdString() + " failed");
    const QByteArray out = child.readAllStandardOutput();
    const qsizetype at = out.indexOf("grid_bytes ");
    if (at < 0)
        throw std::runtime_error("the memory measurement printed nothing");
    // 11 is the length of "grid_bytes ": from "grid_bytes 5242880" and a line end this returns
    // 5242880.
    return out.mid(at + 11).trimmed().toLongLong();
}

// Seconds from starting the process until it reports its window painted.
double MeasureStartup(const QString &program, const QStringList &arguments = {}) {
    QProcess child;
    // Taken before the process is started, so creating the process and loading its libraries count
    // as start-up.
    const auto start = Clock::now();
    child.start(program, arguments);
    if (!child.waitForFinished(60000)) {
        child.kill();
        child.waitForFinished();
        throw std::runtime_error(program.toStdString() + " showed no window within a minute");
    }
    // The probe ends with 0 once its window has painted; another code means that it gave up
    // earlier, and its error output is put in the message.
    if (child.exitCode() != 0)
        throw std::runtime_error("start-up of " + program.toStdString() +
                                 " failed: " + child.readAllStandardError().toStdString());
    const QByteArray out = child.readAllStandardOutput();
    const qsizetype at = out.indexOf("shown ");
    if (at < 0)
        throw std::runtime_error(program.toStdString() + " showed no window");
    // 6 is the length of "shown "; what follows is the child's steady clock in nanoseconds at its
    // first paint.
    const long long shown = out.mid(at + 6).trimmed().toLongLong();
    // Subtracts this process's clock reading from the child's, so both must read the same steady
    // clock. With a start at 5,000,000,000 ns and "shown 5250000000" the result is 0.25 s. The
    // time the child takes to end is left out, as its exit is not what is timed.
    return double(shown - std::chrono::nanoseconds(start.time_since_epoch()).count()) / 1e9;
}

// ---------------------------------------------------------------------------------------------
// The report

struct Row {
    QString name;
    QString key;  // the name in the ratios line
    // Both in the row's unit, as plain seconds or bytes; Amount() scales them only for printing.
    double ours, reference;
    enum class Unit { Seconds, Bytes } unit = Unit::Seconds;
    // Without a value the row is shown but not judged.
    std::optional<double> target;
    QString note;
    // A reference of 0 gives the ratio 0 instead of a division by zero, so such a row does not
    // count as over its target.
    double ratio() const { return reference > 0 ? ours / reference : 0; }
    // Compares the unrounded ratio, and a ratio equal to the target passes. With a target of 1.5,
    // a ratio of 1.504 prints as 1.50 and is still marked OVER.
    bool over() const { return target && ratio() > *target; }
};

// Fills a Row measured in seconds. The values follow the order of Row's fields, so a field added
// or moved there must be matched here and in Memory().
Row Timing(const QString &name, const QString &key, double ours, double reference,
           std::optional<double> target, const QString &note = {}) {
    return {name, key, ours, reference, Row::Unit::Seconds, target, note};
}

// The same for a Row measured in bytes.
Row Memory(const QString &name, const QString &key, double ours, double reference,
           std::optional<double> target, const QString &note = {}) {
    return {name, key, ours, reference, Row::Unit::Bytes, target, note};
}

QString Amount(double value, Row::Unit unit) {
    if (unit == Row::Unit::Bytes)
        return QString::number(value / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
    // Below 10 ms the amount is shown in whole microseconds, as one decimal of a millisecond would
    // be too coarse for the short searches and sorts.
    if (value < 0.01)
        return QString::number(value * 1e6, 'f', 0) + QStringLiteral(" µs");
    return QString::number(value * 1e3, 'f', 1) + QStringLiteral(" ms");
}

// Prints one line per row in the order given, with "-" for a row that has no target and OVER
// behind one that missed it.
void PrintTable(const QList<Row> &rows) {
    std::printf("%-58s %12s %12s %7s %7s\n", "measurement", "ours", "reference", "ratio", "target");
    for (const Row &r : rows) {
        const QString target =
            r.target ? QStringLiteral("≤") + QString::number(*r.target) : QStringLiteral("-");
        std::printf("%-58s %12s %12s %7.2f %7s%s\n", r.name.toUtf8().constData(),
                    Amount(r.ours, r.unit).toUtf8().constData(),
                    Amount(r.reference, r.unit).toUtf8().constData(), r.ratio(), target.toUtf8().constData(),
                    r.over() ? "  OVER" : "");
        // A note gets a line of its own, so that a long one, such as a query plan, does not push
        // the columns apart.
        if (!r.note.isEmpty())
            std::printf("    %s\n", r.note.toUtf8().constData());
    }
}

// Generates a library, measures each operation and its reference `runs` times, and prints the
// medians. The steps build on each other: sorting and searching use the windows that the opening
// step filled, and everything works on the one generated file. Returns the exit status; a
// measurement that cannot be made throws, which main() turns into 2.
int Run(const Options &o) {
    // Made beside the program and removed with all its contents when `work` goes out of scope,
    // also when a step throws.
    QTemporaryDir work(QCoreApplication::applicationDirPath() + QStringLiteral("/bench-XXXXXX"));
    if (!work.isValid())
        throw std::runtime_error("no working directory");
    const QString libraryDir = work.filePath(QStringLiteral("library"));
    const QString warmDir = work.filePath(QStringLiteral("warm"));
    QDir().mkpath(libraryDir);
    QDir().mkpath(warmDir);
    const QString file = QDir(libraryDir).filePath(Schema::FileName);

    // Progress goes to the error output, so standard output holds only the report.
    std::fprintf(stderr, "generating %d books, %d readers, %d loans ...\n", o.size.books, o.size.readers,
                 o.size.loans);
    const double generated = Time([&] { GenerateLibrary(libraryDir, o.size, BenchTool(LIBRARY_ADMIN)); });
    // The tiny library on which the memory children warm up.
    GenerateLibrary(warmDir, {40, 20, 5}, BenchTool(LIBRARY_ADMIN));
    std::fprintf(stderr, "generated in %.1f s\n", generated);
    // From here the program's own code finds this library by itself; the references are given
    // `file` instead.
    SetLibraryDirectoryForTesting(libraryDir);

    BareConnection conn(file);
    // Counted in the file, not taken from the options. The grids' row counts are checked against
    // it, and it decides at the end whether a missed target fails the run.
    const qint64 books = Scalar(conn, "select count(*) from book");
    const qint64 textBytes = BookTextBytes(conn);
    // The lending limits and loan days come from the library's own rule table. The student days
    // are handed to the reference lends further down.
    gdeclar.gMaxBooks = {qint16(Scalar(conn, "select teacherbooks from rule")),
                         qint16(Scalar(conn, "select studentbooks from rule"))};
    gdeclar.gLoanDays = {qint16(Scalar(conn, "select teacherdays from rule")),
                         qint16(Scalar(conn, "select studentdays from rule"))};

    QList<Row> rows;
    const int R = o.runs;

    // Opening the book search window.
    std::fprintf(stderr, "opening ...\n");
    // The same window and grid are opened anew in each run, so constructing them is not part of
    // the time.
    OursSearchWindow bookWindow(OursSearchWindow::Kind::Books);
    QtSqlGrid qtGrid(file);
    std::vector<double> oursOpen, bareOpen, qtOpen;
    // Ours and the references take turns within each run, so a slow spell of the machine falls on
    // all of them and not on one alone.
    for (int r = 0; r < R; ++r) {
        int held = 0;
        oursOpen.push_back(Time([&] { held = bookWindow.open(); }));
        // A grid that was filled only in part would look fast, so a wrong count stops the
        // benchmark instead of giving a time.
        if (held != books)
            throw std::runtime_error("the book grid holds " + std::to_string(held) + " of " +
                                     std::to_string(books));
        bareOpen.push_back(Time([&] { held = BareReadBooks(file); }));
        qtOpen.push_back(Time([&] { held = qtGrid.open(); }));
        if (held != books)
            throw std::runtime_error("the Qt grid holds " + std::to_string(held) + " rows");
    }
    const QString rowsNote = QStringLiteral("%1 rows").arg(books);
    rows.append(Timing(QStringLiteral("open book search, all rows + first paint vs C API"),
                       QStringLiteral("open"), Median(oursOpen), Median(bareOpen), 1.5, rowsNote));
    // At most 70% of the time Qt's own model and view take for the same rows.
    rows.append(Timing(QStringLiteral("open book search vs QSqlQueryModel + QTableView"),
                       QStringLiteral("open_vs_qt"), Median(oursOpen), Median(qtOpen), 0.7));

    // Sorting the held rows by title.
    std::fprintf(stderr, "sorting ...\n");
    const QString title = QStringLiteral("书名");
    // Sorts the rows qtGrid already holds, so it has to come after the opening loop.
    ProxySort proxy(qtGrid.model(), qtGrid.column(title));
    const std::vector<std::string> titles = Column(conn, "select 书名 from book");
    std::vector<double> oursSort, proxySort, floorSort, firstSorts;
    // The first sort by a column works out its order; every later one reuses it. Each first sort
    // is a new window's, just opened.
    for (int r = 0; r < R; ++r) {
        // Constructing and opening the window stay outside the timed call; only the sort is
        // measured.
        OursSearchWindow fresh(OursSearchWindow::Kind::Books);
        fresh.open();
        firstSorts.push_back(Time([&] { fresh.sort(title); }));
        fresh.close();
    }
    // Works out the title order once, untimed, so that the samples below measure only the later
    // sorts.
    bookWindow.sort(title);
    for (int r = 0; r < R; ++r) {
        // Moves the grid away from the title order; otherwise the timed sort would be asked for
        // the order it already has. unsort() does the same for the proxy.
        bookWindow.sort(QStringLiteral("ISBN"));
        oursSort.push_back(Time([&] { bookWindow.sort(title); }));
        proxy.unsort();
        proxySort.push_back(Time([&] { proxy.sort(); }));
        // std::sort works in place, so each run gets a new copy; sorting the same vector again
        // would time input that is already in order.
        std::vector<std::string> copy = titles;
        floorSort.push_back(Time([&] { std::sort(copy.begin(), copy.end()); }));
    }
    // Puts the first title of both orders side by side for the reader of the table; nothing
    // compares them.
    QString sortNote =
        QStringLiteral("first title: ours %1, proxy %2").arg(bookWindow.firstCell(title), proxy.firstText());
    // At most a fifth of the proxy model's time.
    rows.append(Timing(QStringLiteral("sort by title (pinyin) vs proxy model, locale-aware"),
                       QStringLiteral("sort"), Median(oursSort), Median(proxySort), 0.2, sortNote));
    rows.append(Timing(QStringLiteral("sort by title (pinyin) vs std::sort by code point"),
                       QStringLiteral("sort_vs_floor"), Median(oursSort), Median(floorSort), 2.0));
    rows.append(Timing(QStringLiteral("first sort by title after opening vs std::sort by code point"),
                       QStringLiteral("first_sort_vs_floor"), Median(firstSorts), Median(floorSort), 2.0));

    // Searches, each against the same statement on the bare C API.
    std::fprintf(stderr, "searching ...\n");
    // Turns false at the first search whose plan uses no index and stays so; that alone fails the
    // run, on a library of any size.
    bool indexesUsed = true;
    // The statement and bound values the window's search runs, which the reference steps through
    // the bare C API on a connection of the program's, as the statement calls its begins_with().
    const ConnectionPtr searchConn = OpenLibraryConnection(file);
    // Times the window's search against the same statement on the C API and adds a row. The window
    // must already be open. It throws when the window ran another statement or the two found
    // different numbers of rows, since the times would then not be comparable.
    const auto measureSearch = [&](OursSearchWindow &window, const QString &column, const QString &text,
                                   const QString &statement, const Params &values, const QString &name,
                                   const QString &key) {
        std::vector<double> ours, bare;
        int found = 0, bareFound = 0;
        std::vector<std::string> params;
        // The reference binds all its values as text, so each one is turned into a string first.
        for (const Value &v : values)
            params.push_back(v.toText().toStdString());
        for (int r = 0; r < R; ++r) {
            ours.push_back(Time([&] { found = window.search(column, text); }));
            // `statement` is built by the caller, apart from the window, so this shows that both
            // sides really ran the same SQL. It is checked after the timed call and adds nothing
            // to the time.
            if (window.statement() != statement)
                throw std::runtime_error("the window ran " + window.statement().toStdString());
            bare.push_back(Time(
                [&] { bareFound = StepAllAsText(searchConn->handle(), statement.toStdString(), params); }));
        }
        if (found != bareFound)
            throw std::runtime_error("the search for " + text.toStdString() + " found " +
                                     std::to_string(found) + " rows, the statement " +
                                     std::to_string(bareFound));
        // Asks for the plan with the same connection, statement and values as the timed reference.
        const QString plan = QueryPlan(searchConn->handle(), statement.toStdString(), params);
        const bool indexed = PlanUsesIndex(plan);
        indexesUsed = indexesUsed && indexed;
        rows.append(
            Timing(name, key, Median(ours), Median(bare), 2.0,
                   QStringLiteral("%1 “%2”: %3 rows; %4; plan: %5")
                       .arg(column, text)
                       .arg(found)
                       .arg(indexed ? QStringLiteral("index used") : QStringLiteral("NO INDEX"), plan)));
    };
    // A title from the middle of the table: with 200,000 books the one at rowid 100,000. The lower
    // bound of 1 keeps the rowid valid on a library of one book.
    const QString titleText = QString::fromStdString(
        Column(conn, "select 书名 from book where rowid = " + std::to_string(std::max<qint64>(1, books / 2)))
            .at(0));
    QString numberText =
        QString::fromStdString(Column(conn, "select 图书编号 from book where rowid = " +
                                                std::to_string(std::max<qint64>(1, books / 3)))
                                   .at(0));
    // Without its last character the number is a true prefix, so the begins-with search may match
    // more than the one book it was taken from.
    numberText.chop(1);
    // Used for the row to pick here and again in the report's heading.
    const qint64 readers = Scalar(conn, "select count(*) from reader");
    const QString cardText =
        QString::fromStdString(Column(conn, "select 借书证号 from reader where rowid = " +
                                                std::to_string(std::max<qint64>(1, readers / 2)))
                                   .at(0));
    measureSearch(bookWindow, title, titleText, Queries::BookSearchSql(FileDialect(), title),
                  Queries::BeginsWithParams(titleText),
                  QStringLiteral("search title begins-with vs same statement"),
                  QStringLiteral("search_title"));
    const QString number = QStringLiteral("图书编号");
    measureSearch(bookWindow, number, numberText, Queries::BookSearchSql(FileDialect(), number),
                  Queries::BeginsWithParams(numberText),
                  QStringLiteral("search book number begins-with vs same statement"),
                  QStringLiteral("search_number"));
    bookWindow.close();
    OursSearchWindow readerWindow(OursSearchWindow::Kind::Readers);
    readerWindow.open();
    const QString card = QStringLiteral("借书证号");
    // An equality search binds the card number itself and not the parameters of a begins-with
    // search.
    measureSearch(readerWindow, card, cardText, Queries::ReaderSearchSql(FileDialect(), card), {cardText},
                  QStringLiteral("search card number equality vs same statement"),
                  QStringLiteral("search_card"));
    readerWindow.close();

    // One lend and one return, against the same reads and writes in one transaction.
    std::fprintf(stderr, "lending and returning ...\n");
    // Against a bare program opening the file for each command, and against the floor: a bare
    // program keeping its connection (write-ahead, full sync), which decides.
    const auto cards = Column(conn,
                              "select 借书证号 from reader where 借书数 = 0 and 身份 = '学生' and "
                              "借书证号 not in (select 借书者 from lendbook) limit " +
                                  std::to_string(3 * R));
    // Books that are in, taken from every seventh rowid (3, 10, 17, ...). Like the cards above,
    // there are three lots of R: one for the program, one for the bare program and one for the
    // floor.
    const auto numbers =
        Column(conn, "select 图书编号 from book where 状况 = '在馆' and rowid % 7 = 3 limit " +
                         std::to_string(3 * R));
    // Seven runs need 21 cards and 21 books; with fewer the indexes below would run past the end.
    if (int(cards.size()) < 3 * R || int(numbers.size()) < 3 * R)
        throw std::runtime_error("the library is too small to lend " + std::to_string(3 * R) + " books");
    std::vector<double> oursLend, oursReturn, bareLend, bareReturn, floorLend, floorReturn;
    // Made once, outside the timed calls, and kept for all the runs, whereas BareLend() and
    // BareReturn() are given the file each time.
    FloorDesk floorDesk(file);
    for (int r = 0; r < R; ++r) {
        // The three lots do not overlap: with 7 runs, run 0 takes the entries 0, 7 and 14. No side
        // therefore lends a book or uses a card that another side has just used.
        const LendPair ours{cards[std::size_t(r)], numbers[std::size_t(r)]};
        const LendPair bare{cards[std::size_t(R + r)], numbers[std::size_t(R + r)]};
        const LendPair floor{cards[std::size_t(2 * R + r)], numbers[std::size_t(2 * R + r)]};
        // Each lend comes right before its own return, which needs the loan to exist.
        oursLend.push_back(Time([&] { OursLend(ours); }));
        oursReturn.push_back(Time([&] { OursReturn(ours); }));
        bareLend.push_back(Time([&] { BareLend(file, bare, gdeclar.gLoanDays[kStudent]); }));
        bareReturn.push_back(Time([&] { BareReturn(file, bare); }));
        floorLend.push_back(Time([&] { floorDesk.lend(floor, gdeclar.gLoanDays[kStudent]); }));
        floorReturn.push_back(Time([&] { floorDesk.giveBack(floor); }));
    }
    // These two rows have no target; the pair against the kept connection is judged, at 1.3.
    rows.append(Timing(QStringLiteral("lend one book vs C API, a connection a command"),
                       QStringLiteral("lend"), Median(oursLend), Median(bareLend), std::nullopt));
    rows.append(Timing(QStringLiteral("return one book vs C API, a connection a command"),
                       QStringLiteral("return"), Median(oursReturn), Median(bareReturn), std::nullopt));
    rows.append(Timing(QStringLiteral("lend one book vs C API, kept connection (the floor)"),
                       QStringLiteral("lend_vs_floor"), Median(oursLend), Median(floorLend), 1.3));
    rows.append(Timing(QStringLiteral("return one book vs C API, kept connection (the floor)"),
                       QStringLiteral("return_vs_floor"), Median(oursReturn), Median(floorReturn), 1.3));
#ifdef BENCH_WITH_SERVER
    // The server's rows join the same table with their own targets, and so count in the ratios
    // line and in the exit status like the others.
    if (!o.server.isEmpty()) {
        for (const ServerComparison &c :
             MeasureOnServer(o.server, libraryDir, R, BenchTool(LIBRARY_ADMIN), gdeclar.gLoanDays[kStudent]))
            rows.append(Timing(c.name, c.key, c.ours, c.reference, c.target, c.note));
    }
#endif

    // Start-up: the program's own start until the login window has painted, from a copy beside
    // the library file, against a bare Qt program showing one empty main window.
    std::fprintf(stderr, "starting up ...\n");
    // QFile::copy takes the permissions along, so the copy can be run; it is removed together with
    // the working directory.
    const QString oursStartup = QDir(libraryDir).filePath(QStringLiteral("library-startup"));
    if (!QFile::copy(BenchTool(STARTUP_OURS), oursStartup))
        throw std::runtime_error("cannot copy the start-up probe");
    std::vector<double> oursStart, bareStart, textStart;
    for (int r = 0; r < R; ++r) {
        // Each sample is a new process, and the three programs take turns.
        oursStart.push_back(MeasureStartup(oursStartup));
        bareStart.push_back(MeasureStartup(BenchTool(STARTUP_BARE)));
        textStart.push_back(MeasureStartup(BenchTool(STARTUP_BARE), {QStringLiteral("--text")}));
    }
    // The empty window draws no text and so never starts the font system, which any window with
    // text must: the reference that paints one line of Chinese is the one with a target.
    rows.append(Timing(QStringLiteral("start-up until the login window painted vs bare Qt window"),
                       QStringLiteral("startup"), Median(oursStart), Median(bareStart), std::nullopt));
    rows.append(Timing(QStringLiteral("start-up vs bare Qt window with one line of Chinese text"),
                       QStringLiteral("startup_vs_text"), Median(oursStart), Median(textStart), 1.25));

    // Memory: what the loaded book grid adds to the process, each in a fresh process.
    std::fprintf(stderr, "memory ...\n");
    // Two child processes per run, one for each kind of grid, so neither is measured in a process
    // the other has used.
    std::vector<double> oursMemory, qtMemory;
    for (int r = 0; r < R; ++r) {
        oursMemory.push_back(double(MeasureMemory(QStringLiteral("ours"), libraryDir, warmDir)));
        qtMemory.push_back(double(MeasureMemory(QStringLiteral("qt"), libraryDir, warmDir)));
    }
    rows.append(Memory(QStringLiteral("memory of the loaded book grid vs QSqlQueryModel's"),
                       QStringLiteral("mem_vs_qt"), Median(oursMemory), Median(qtMemory), std::nullopt));
    // The target allows twice the bytes of the text itself: 30 MB of book text lets the grid take
    // 60 MB.
    rows.append(Memory(QStringLiteral("memory of the loaded book grid vs the book rows' text"),
                       QStringLiteral("mem"), Median(oursMemory), double(textBytes), 2.0));

    // The whole book table out to CSV and into a new library, each as its own process.
    std::fprintf(stderr, "exporting and importing ...\n");
    // The times come back as medians already, so they go into the rows as they are.
    const TransferTimes transfer = MeasureTransfer(BenchTool(LIBRARY_ADMIN), BenchTool(XLSX_BARE),
                                                   BenchTool(TOOLS_IMPORT), libraryDir, work.path(), R);
    const QString transferNote = QStringLiteral("%1 rows").arg(transfer.rows);
    rows.append(Timing(QStringLiteral("import books from CSV vs sqlite3 shell .import"),
                       QStringLiteral("import"), transfer.importOurs, transfer.importShell, 1.2,
                       transferNote));
    // The reference here is the program's own command-line import, not a foreign tool: the page
    // may cost at most a tenth more than that command.
    rows.append(Timing(QStringLiteral("import books through 图书馆工具's page vs library-admin import"),
                       QStringLiteral("tools_import"), transfer.importPage, transfer.importOurs, 1.1,
                       transferNote));
    rows.append(Timing(QStringLiteral("export books to CSV vs sqlite3 -csv"), QStringLiteral("export"),
                       transfer.exportOurs, transfer.exportShell, 1.5));
    std::fprintf(stderr, "importing MARC records ...\n");
    const MarcImportTimes marc = MeasureMarcImport(BenchTool(LIBRARY_ADMIN), file, work.path(), R);
    rows.append(Timing(QStringLiteral("import books from MARC (ISO 2709) vs the same from CSV"),
                       QStringLiteral("marc_import"), marc.marc, marc.csv, 1.2,
                       QStringLiteral("%1 records").arg(marc.records)));
    // Again measured against the program's own CSV import, so the ratio shows what reading the
    // .xlsx adds.
    rows.append(Timing(QStringLiteral("import books from .xlsx vs from CSV"), QStringLiteral("import_xlsx"),
                       transfer.importXlsx, transfer.importOurs, 1.5));
    rows.append(Timing(QStringLiteral("export books to .xlsx vs bare libxlsxwriter"),
                       QStringLiteral("export_xlsx"), transfer.exportXlsx, transfer.exportXlsxBare, 1.5));

    // Books and readers are counted in the file; the loans are the number that was asked for.
    std::printf("library: %lld books, %lld readers, %d loans; median of %d runs\n",
                static_cast<long long>(books), static_cast<long long>(readers), o.size.loans, R);
    PrintTable(rows);
    if (!indexesUsed)
        std::printf("a search did not use an index\n");
    // A search without an index counts as over, whatever its ratio.
    bool over = !indexesUsed;
    bool desksSound = true;
    // Printed after the main table. Without --desks-server the service is empty and only the
    // library file is measured. The two program paths are not options and are filled in here.
    if (!o.server.isEmpty()) {
        SeveralDesksOptions desks = o.desks;
        desks.libraryAdmin = BenchTool(LIBRARY_ADMIN);
        desks.deskProgram = BenchTool(DESK_PROGRAM);
        desksSound = RunDesksTable(desks);
    }
    QStringList ratios;
    for (const Row &r : rows) {
        // Gives entries such as "open=1.23", parted by spaces. The keys name the rows for whatever
        // reads this line, so renaming one changes the output.
        ratios << r.key + u'=' + QString::number(r.ratio(), 'f', 2);
        over = over || r.over();
    }
    std::printf("ratios: %s\n", ratios.join(u' ').toUtf8().constData());
    std::fflush(stdout);
    // With --report-only neither a missed target, nor a missing index, nor the desks table changes
    // the status; a step that throws still ends in 2.
    if (o.reportOnly)
        return 0;
    // A search without an index or a failed desks table gives 1 at any size, a missed ratio only
    // from 200,000 books on. With 50,000 books a row can be marked OVER and the status still be 0.
    return !indexesUsed || !desksSound || (over && books >= 200000) ? 1 : 0;
}

}  // namespace

int main(int argc, char *argv[]) {
    // The benchmark draws offscreen; it never needs a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is chosen while this object is constructed, so the variable above has to be set
    // before it.
    QApplication app(argc, argv);
    // The reference's locale-aware sort compares in the Chinese locale, as the program's sort does.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // Read through the application object, which has by then taken out the options that Qt handles
    // itself; mid(1) drops the program's name.
    const Options options = ParseOptions(app.arguments().mid(1));
    try {
        // Tested first: the child is this same program, and it must only measure and never start
        // the whole benchmark again.
        if (!options.memoryChild.isEmpty())
            return MemoryChild(options);
        if (!options.generateOnly.isEmpty()) {
            QDir().mkpath(options.generateOnly);
            GenerateLibrary(options.generateOnly, options.size, BenchTool(LIBRARY_ADMIN));
            return 0;
        }
        // Needs no generated library from here, so it goes straight to the desks table, whose
        // result alone decides between 0 and 1.
        if (options.desksOnly) {
            SeveralDesksOptions desks = options.desks;
            desks.libraryAdmin = BenchTool(LIBRARY_ADMIN);
            desks.deskProgram = BenchTool(DESK_PROGRAM);
            return RunDesksTable(desks) ? 0 : 1;
        }
        return Run(options);
    } catch (const DbError &e) {
        // Brings out what was already printed before the error message, so the two appear in order
        // when both go to the same place.
        std::fflush(stdout);
        std::cerr << "library-bench: " << e.description().toStdString() << "\n";
        return 2;
    } catch (const std::exception &e) {
        std::fflush(stdout);
        std::cerr << "library-bench: " << e.what() << "\n";
        return 2;
    }
}
