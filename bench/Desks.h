#pragma once
// The desks table: several desk processes lending and returning on one library at once, each
// through the program's own commands, with throughput, latency, refusals and a bookkeeping check.

#include <QList>
#include <QString>
#include <QStringList>

namespace bench {

struct DeskLibrary {
    QString engine;     // as the table names it: "file" or "server"
    QString directory;  // what the desks are pointed at: its libary.mdb or its library.ini
    QString service;    // the libpq service, for the server
};

struct DeskRun {
    int desks = 0;
    double seconds = 0;
    qint64 lent = 0, returned = 0;
    qint64 refused = 0;  // the command's own refusal ("图书已经借出" ...)
    qint64 failed = 0;   // a failure notice: the row changed meanwhile, a lock waited out
    double medianMs = 0, p99Ms = 0;
    QStringList anomalies;  // double loans, count drift, lost or extra loan rows
    double loansPerSecond() const { return seconds > 0 ? double(lent) / seconds : 0; }
};

// Desk n logs in as the account "desk<n>" with this password.
inline constexpr const char *kDeskPassword = "desk-password";
inline QString DeskAccount(int desk) {
    return QStringLiteral("desk%1").arg(desk);
}

// The readers D0... and books DB0... the desks draw from, and an account for each desk, sized for the largest
// count, written into an empty library through the program's own connection; the lending limits set out of
// reach.
void PrepareDeskLibrary(const DeskLibrary &library, int readers, int books);

// Starts `desks` desk processes, lets them work for `seconds` together, and checks the library
// afterwards. Throws std::runtime_error when a desk could not run.
DeskRun RunDesks(const DeskLibrary &library, int desks, double seconds, const QString &deskProgram);

// The desks table, one row per run.
void PrintDesksTable(const QList<std::pair<QString, DeskRun>> &runs);

}  // namespace bench
