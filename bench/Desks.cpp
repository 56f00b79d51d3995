/*
 * Fills a library with readers, books and desk accounts, then sets several desk processes to work
 * on it at once and turns their result files into totals, latencies and a list of anomalies.
 * PrepareDeskLibrary has to come first, with pools at least as large as those RunDesks derives
 * from its desk count. The desks are held back and released over their standard input and output,
 * while their figures come back through files in a temporary directory.
 * SetLibraryDirectoryForTesting decides which library OpenLibraryConnection opens, so it is called
 * before each connection.
 */
#include "Desks.h"
#include "core/OpenLibrary.h"

#include "core/ServerAccounts.h"
#include "db/Engine.h"
#include "db/Passwords.h"
#include "db/Schema.h"
#include "db/Store.h"
#include "setup/LibraryCheck.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace bench {
namespace {

qint64 LoanRows(const DeskLibrary &library) {
    SetLibraryDirectoryForTesting(library.directory);
    const ConnectionPtr conn = OpenLibraryConnection();
    return Execute(conn, QStringLiteral("SELECT count(*) FROM ") + Schema::Table::Loan).Field(0).toInteger();
}

// Nearest-rank percentile of microseconds, given in milliseconds; the values must already be in
// ascending order. With 250 values and a fraction of 0.99 the rank is ceil(247.5) = 248, so index
// 247 is read. With 5 values and 0.5 it is index 2, the middle one.
double Percentile(const std::vector<qint64> &sorted, double fraction) {
    if (sorted.empty())
        return 0;
    const auto at = std::size_t(std::ceil(fraction * double(sorted.size()))) - 1;
    return double(sorted[std::min(at, sorted.size() - 1)]) / 1000.0;
}

}  // namespace

void PrepareDeskLibrary(const DeskLibrary &library, int readers, int books) {
    SetLibraryDirectoryForTesting(library.directory);
    const ConnectionPtr conn = OpenLibraryConnection();
    Transaction transaction(conn);
    Execute(conn, QStringLiteral("UPDATE %1 SET %2 = 255, %3 = 255")
                      .arg(Schema::Table::Rule, Schema::Rule::TeacherBooks, Schema::Rule::StudentBooks));
    // A new reader holds no book, so the count of books held is a literal 0 and only the other
    // five columns are bound.
    const QString addReader =
        QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5, %6, %7) VALUES (?, ?, ?, ?, ?, 0)")
            .arg(Schema::Table::Reader, Schema::Reader::Card, Schema::Reader::Name, Schema::Reader::Sex,
                 Schema::Reader::Identity, Schema::Reader::Class, Schema::Reader::BooksHeld);
    for (int r = 0; r < readers; ++r)
        Execute(conn, addReader,
                {QStringLiteral("D%1").arg(r), QStringLiteral("读者%1").arg(r), Schema::Sex::Female,
                 Schema::Identity::Student, QStringLiteral("高一(1)班")});
    const QString addBook =
        QStringLiteral("INSERT INTO %1 (%2, %3, %4, %5, %6) VALUES (?, ?, ?, ?, ?)")
            .arg(Schema::Table::Book, Schema::Book::Number, QuotedName(Schema::Book::Isbn),
                 Schema::Book::Title, Schema::Book::Author, Schema::Book::Status);
    // The books share one ISBN and differ by their number, DB0, DB1 and so on. They start as in
    // the library because no loan is written for them here.
    for (int b = 0; b < books; ++b)
        Execute(conn, addBook,
                {QStringLiteral("DB%1").arg(b), QStringLiteral("978-7-0000-0000-0"),
                 QStringLiteral("书%1").arg(b), QStringLiteral("作者"), Schema::Status::InLibrary});
    // Each desk logs in with an ordinary account of its own: on the server, a role of its own.
    for (int d = 0; d < readers / 4; ++d) {
        // RunDesks takes four readers for each desk, so a quarter of the readers is the number of
        // desks: 16 readers give desk0 to desk3.
        const QString account = DeskAccount(d);
        if (conn->onServer()) {
            ServerAccounts::AddAccount(conn, account, kDeskPassword, Schema::Account::OrdinaryGrade);
        } else {
            // A file library keeps its accounts in a table, where the password goes in as a hash;
            // the server branch hands over the password itself.
            Execute(
                conn,
                QStringLiteral("INSERT INTO admin (\"UserID\", \"Password\", \"Class\") VALUES (?, ?, ?)"),
                {account, HashPassword(QString::fromLatin1(kDeskPassword)), Schema::Account::OrdinaryGrade});
        }
    }
    transaction.Commit();
}

// Starts the desks, waits until each is ready, releases them, gathers their files and then checks
// the books. A desk that fails to run throws; a disagreement in the bookkeeping is only recorded
// in the anomalies, for the caller to judge.
DeskRun RunDesks(const DeskLibrary &library, int desks, double seconds, const QString &deskProgram) {
    QTemporaryDir work;
    if (!work.isValid())
        throw std::runtime_error("no working directory for the desks");
    // The library may hold loans already, so the check at the end compares the change in rows, not
    // their number.
    const qint64 rowsBefore = LoanRows(library);
    // Pools that grow with the desks, so that some desks meet on a book or a reader at every count.
    const int readers = 4 * desks, books = 8 * desks;
    // QProcess can be neither copied nor moved, hence the pointers. Being declared after the
    // temporary directory, the processes are destroyed before it, and on a throw those still
    // running are killed before their files are removed.
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int d = 0; d < desks; ++d) {
        auto p = std::make_unique<QProcess>();
        // Only standard error is passed through; standard output stays readable here for the READY
        // line.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(deskProgram, {library.directory, QString::number(1000 + d), QString::number(readers),
                               QString::number(books), QString::number(seconds),
                               work.filePath(QStringLiteral("desk%1").arg(d))});
        processes.push_back(std::move(p));
    }
    // One deadline for all desks together, not a minute for each.
    const QDeadlineTimer ready(60000);
    for (auto &p : processes) {
        // Waits in short slices so that a desk that has exited or the passed deadline is noticed;
        // readLine then gives no READY and the run is abandoned.
        while (!p->canReadLine() && p->state() != QProcess::NotRunning && !ready.hasExpired())
            p->waitForReadyRead(100);
        if (p->readLine().trimmed() != "READY")
            throw std::runtime_error("a desk did not start");
    }
    // The release waits for the slowest desk, so that starting up does not count as work. No event
    // loop runs here, so waitForBytesWritten is what pushes the line out to the desk.
    for (auto &p : processes) {
        p->write("go\n");
        p->waitForBytesWritten(5000);
    }
    DeskRun run;
    run.desks = desks;
    run.seconds = seconds;
    std::vector<qint64> latencies;
    for (int d = 0; d < desks; ++d) {
        QProcess &p = *processes[std::size_t(d)];
        // The desks get two minutes beyond the run to finish: a run of 10 s waits up to 130,000 ms
        // for each.
        if (!p.waitForFinished(int(seconds * 1000) + 120000) || p.exitCode() != 0)
            throw std::runtime_error("a desk did not finish its run");
        QFile out(work.filePath(QStringLiteral("desk%1").arg(d)));
        if (!out.open(QIODevice::ReadOnly))
            throw std::runtime_error("a desk wrote no result");
        // The first line holds four counts in this order: lent, returned, refused, failed.
        const QList<QByteArray> counts = out.readLine().trimmed().split(' ');
        if (counts.size() != 4)
            throw std::runtime_error("a desk's result is unreadable");
        run.lent += counts[0].toLongLong();
        run.returned += counts[1].toLongLong();
        run.refused += counts[2].toLongLong();
        run.failed += counts[3].toLongLong();
        while (!out.atEnd()) {
            // The lines after it have three fields, the last being a latency in microseconds; a
            // line of another shape is skipped.
            const QList<QByteArray> f = out.readLine().trimmed().split(' ');
            if (f.size() == 3)
                latencies.push_back(f[2].toLongLong());
        }
    }
    std::sort(latencies.begin(), latencies.end());
    run.medianMs = Percentile(latencies, 0.5);
    run.p99Ms = Percentile(latencies, 0.99);

    // Every loan the desks report is in the library, once, and every count agrees with the loans.
    const qint64 rowsAfter = LoanRows(library);
    // With 10 rows before, 50 lent and 45 returned, 15 must remain. More or fewer means that a
    // desk's report and the table disagree.
    if (rowsAfter != rowsBefore + run.lent - run.returned)
        run.anomalies << QStringLiteral("%1 loan rows, the desks account for %2")
                             .arg(rowsAfter)
                             .arg(rowsBefore + run.lent - run.returned);
    SetLibraryDirectoryForTesting(library.directory);
    run.anomalies << CheckLibrary(OpenLibraryConnection());
    return run;
}

void PrintDesksTable(const QList<std::pair<QString, DeskRun>> &runs) {
    std::printf("%-8s %6s %10s %11s %9s %8s %8s  %s\n", "engine", "desks", "loans/s", "median ms", "p99 ms",
                "refused", "failed", "anomalies");
    for (const auto &[engine, r] : runs) {
        // The temporaries made by toUtf8 live until the whole printf call ends, so their constData
        // pointers stay valid while it prints.
        std::printf(
            "%-8s %6d %10.0f %11.1f %9.1f %8lld %8lld  %s\n", engine.toUtf8().constData(), r.desks,
            r.loansPerSecond(), r.medianMs, r.p99Ms, static_cast<long long>(r.refused),
            static_cast<long long>(r.failed),
            r.anomalies.isEmpty() ? "none" : r.anomalies.join(QStringLiteral("; ")).toUtf8().constData());
    }
}

}  // namespace bench
