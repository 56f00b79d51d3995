// library-bench-desk: one desk of the desks table, in a process of its own. It lends and takes back
// books through the program's own commands for a fixed time, then writes what happened.
//   library-bench-desk DIR SEED READERS BOOKS SECONDS OUT
// DIR is the library's directory as the program finds it (its libary.mdb, or its library.ini).
// The desk prints "READY" once its first connection worked and starts on the line "go". Each round
// picks a reader ("D<n>") and a book ("DB<n>") at random from the shared pool, lends, and on success
// takes the book back at once (a failed return is tried again). OUT gets one line of counts
//   lent returned refused failed
// and one line per command: its kind (L or R), 1 for success or 0, and its microseconds.

#include "Desks.h"
#include "circulation/Lending.h"
#include "core/OpenLibrary.h"
#include "core/ShellCommands.h"
#include "core/Startup.h"
#include "core/gdeclar.h"
#include "db/Schema.h"
#include "db/Store.h"
#include "notices/ShowMessage.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Answers every box as the librarian would and keeps whether the last one was a failure report.
class CountingPresenter : public MessagePresenter {
  public:
    bool lastWasFailure = false;
    MessageAnswer present(const Message &m) override {
        lastWasFailure = m.prompt.startsWith(QStringLiteral("我们很抱歉")) ||
                         m.prompt.startsWith(QStringLiteral("很抱歉告诉您"));
        return m.buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Yes;
    }
};

struct Sample {
    char kind;
    bool ok;
    qint64 micros;
};

}  // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 6) {
        std::fprintf(stderr, "usage: library-bench-desk DIR SEED READERS BOOKS SECONDS OUT\n");
        return 2;
    }
    SetLibraryDirectoryForTesting(args[0]);
    QRandomGenerator random(args[1].toUInt());
    const int readers = args[2].toInt(), books = args[3].toInt();
    const double seconds = args[4].toDouble();
    CountingPresenter presenter;
    SetMessagePresenter(&presenter);
    // Desk n (seed 1000 + n) logs in as its own account, as an operator would.
    if (AttemptLogin(bench::DeskAccount(int(args[1].toUInt()) - 1000),
                     QString::fromLatin1(bench::kDeskPassword)) != LoginOutcome::Passed) {
        std::fprintf(stderr, "desk: the login did not pass\n");
        return 1;
    }
    try {
        ReadLendingRules();
    } catch (const DbError &e) {
        std::fprintf(stderr, "desk: %s\n", e.description().toUtf8().constData());
        return 1;
    }
    std::printf("READY\n");
    std::fflush(stdout);
    std::string line;
    if (!std::getline(std::cin, line) || line != "go")
        return 1;

    using Clock = std::chrono::steady_clock;
    std::vector<Sample> samples;
    samples.reserve(200000);
    qint64 lent = 0, returned = 0, refused = 0, failed = 0;
    const auto timed = [&](char kind, auto command) {
        presenter.lastWasFailure = false;
        const auto start = Clock::now();
        const bool ok = command();
        const qint64 micros =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        samples.push_back({kind, ok, micros});
        if (!ok)
            ++(presenter.lastWasFailure ? failed : refused);
        return ok;
    };
    const auto end = Clock::now() + std::chrono::microseconds(qint64(seconds * 1e6));
    while (Clock::now() < end) {
        const QString card = QStringLiteral("D%1").arg(random.bounded(readers));
        const QString book = QStringLiteral("DB%1").arg(random.bounded(books));
        if (!timed('L', [&] { return LendBook(card, book); }))
            continue;
        ++lent;
        // The book goes back before the next loan; a desk that lost a race on the reader row tries
        // again, for a while after the time is up too.
        const auto giveUp = std::max(end, Clock::now()) + std::chrono::seconds(10);
        while (Clock::now() < giveUp) {
            if (timed('R', [&] { return ReturnBook(card, book); })) {
                ++returned;
                break;
            }
        }
    }

    QFile out(args[5]);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    QByteArray text = QByteArray::number(lent) + ' ' + QByteArray::number(returned) + ' ' +
                      QByteArray::number(refused) + ' ' + QByteArray::number(failed) + '\n';
    for (const Sample &s : samples) {
        text += s.kind;
        text += s.ok ? " 1 " : " 0 ";
        text += QByteArray::number(s.micros) + '\n';
    }
    out.write(text);
    return out.error() == QFile::NoError ? 0 : 1;
}
