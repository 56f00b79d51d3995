/*
 * Turns ISBNs from the command line and from a list file into numbered requests, asks the given
 * targets for them, and hands the answers to the import of books. The arguments are checked in
 * full first, so a usage error costs neither a connection nor a query. The work then runs inside
 * TellingFailures: collect the lines, open the library, fetch, store, report. The request's line
 * number ties the steps together, since the import's findings are matched to their ISBN by it.
 */
#include "setup/FetchCommands.h"

#include "core/Clock.h"
#include "setup/LibraryLocation.h"
#include "setup/Usage.h"
#include "transfer/CopyCataloguing.h"
#include "transfer/HandedInFile.h"
#include "transfer/Records.h"

#include <QFile>
#include <QHash>

#include <iostream>

namespace {

QByteArray ReadList(const QString &path) {
    QFile file;
    OpenHandedInFile(file, path);
    return file.readAll();
}

// The book's columns as a row stores them, for --show.
QStringList BookColumns() {
    QStringList names;
    for (const ImportColumn &column : ImportColumns(RecordKind::Books))
        names << column.column;
    return names;
}

// Under the ISBNs' lines: the import's own findings (the ISBNs not found have had their lines),
// then its closing line.
int TellOutcome(const ImportOutcome &outcome, const std::vector<FetchedBook> &books,
                const ImportOptions &options) {
    // The pointers lead into `books`, which outlives this table.
    QHash<int, const FetchedBook *> at;
    for (const FetchedBook &fetched : books)
        at.insert(fetched.request.line, &fetched);
    for (const RowProblem &problem : outcome.problems) {
        // An unknown line number gives null and the problem is passed over. So is one whose book
        // has no row: that ISBN was not found, and its line was printed during the fetch.
        const FetchedBook *fetched = at.value(problem.line);
        if (fetched && fetched->row)
            PrintLine(QStringLiteral("ISBN %1：%2").arg(fetched->request.isbn, problem.text));
    }
    for (const RowProblem &warning : outcome.warnings)
        PrintLine(warning.text);
    // Of the report's lines just the last is printed, because the findings have been told above.
    // last() needs at least one line in the list.
    const ImportReport report = ReportOfImport(outcome, RecordKind::Books, options);
    PrintLine(report.lines.last());
    return report.succeeded ? kExitSuccess : kExitFailure;
}

}  // namespace

int FetchCommand(const QStringList &arguments) {
    QStringList args = arguments;
    QStringList targetTexts;
    // --target may be repeated: each pass takes one out of `args`, until none is left.
    while (const std::optional<QString> target = TakeValue(args, QStringLiteral("--target"))) {
        if (target->isEmpty())
            return UsageError(QStringLiteral("fetch"), QStringLiteral("--target 后面缺少目标。"));
        targetTexts << *target;
    }
    const std::optional<QString> list = TakeValue(args, QStringLiteral("--from"));
    const std::optional<QString> accounts = TakeValue(args, QStringLiteral("--accounts"));
    const bool show = TakeFlag(args, QStringLiteral("--show"));
    ImportOptions options;
    // --show also sets checkOnly, so listing the rows is a trial run of the import.
    options.checkOnly = TakeFlag(args, QStringLiteral("--check")) || show;
    options.skipBad = TakeFlag(args, QStringLiteral("--skip-bad"));
    const QString command = QStringLiteral("fetch");
    if (targetTexts.isEmpty())
        return UsageError(command, QStringLiteral("缺少 --target：要写至少一个查询的目标。"));
    if ((list && list->isEmpty()) || (accounts && accounts->isEmpty()))
        return UsageError(command, QStringLiteral("%1 后面缺少文件名。")
                                       .arg(list && list->isEmpty() ? QStringLiteral("--from")
                                                                    : QStringLiteral("--accounts")));
    if (options.checkOnly && options.skipBad)
        return UsageError(command, QStringLiteral("%1 和 --skip-bad 不能一起用。")
                                       .arg(show ? QStringLiteral("--show") : QStringLiteral("--check")));
    // TakeLibraryLocation takes its part out of `args`, while the error message needs the
    // arguments as they stood before.
    const QStringList given = args;
    const std::optional<LibraryLocation> location = TakeLibraryLocation(args);
    if (!location)
        return UsageError(command, MissingLibraryReason(given));
    // What is left now should be ISBNs, so anything starting with a dash is an option this command
    // does not know.
    for (const QString &arg : args) {
        if (arg.startsWith(u'-'))
            return UsageError(command, LeftOverReason({arg}));
    }
    if (args.isEmpty() && !list)
        return UsageError(command,
                          QStringLiteral("缺少要查询的 ISBN（写在命令行上，或者用 --from 给出文件）。"));
    std::vector<FetchTarget> targets;
    for (const QString &text : targetTexts) {
        QString why;
        const std::optional<FetchTarget> target = ParseFetchTarget(text, why);
        if (!target)
            return Failure(why);
        targets.push_back(*target);
    }
    // The accounts go into targets that are already parsed, so this has to follow the loop above.
    if (accounts) {
        QString why;
        if (!ReadTargetAccounts(*accounts, targets, why))
            return Failure(why);
    }
    return TellingFailures([&]() -> int {
        QStringList lines = args;
        if (list)
            lines << FetchListLines(ReadList(*list));
        // Needed besides the check on the arguments: a --from file may hold no usable line.
        if (lines.isEmpty())
            return Failure(QStringLiteral("没有要取的 ISBN。"));
        std::vector<FetchRequest> requests;
        // Numbering starts at 1 and runs on across both sources: with two ISBNs on the command
        // line, the first from the file is number 3. The numbers must stay unique, as TellOutcome
        // looks books up by them.
        for (const QString &line : lines)
            requests.push_back(FetchRequestOf(line, int(requests.size()) + 1));
        // The library is opened before the first question: a wrong LIBRARY asks no catalogue.
        const ConnectionPtr conn = OpenLibraryAt(*location);
        // `targets` is moved from here and must not be used afterwards.
        RecordFetcher fetcher(std::move(targets));
        const std::vector<FetchedBook> books =
            FetchBooks(fetcher, requests, Now().date(), [](const FetchedBook &fetched) {
                // Each line as its answer comes, also into a pipe: a long list shows its progress.
                PrintLine(fetched.line);
                std::cout.flush();
            });
        if (show) {
            const QStringList header = BookColumns();
            PrintLine(header.join(u'\t'));
            // `header` is captured by copy because it goes out of scope before StoreFetchedBooks
            // can call this. Values beyond the header's width are cut off, so a printed row has no
            // more fields than the heading.
            options.accepted = [header](int, const QStringList &values) {
                PrintLine(values.mid(0, header.size()).join(u'\t'));
            };
        }
        const ImportOutcome outcome = StoreFetchedBooks(conn, books, options);
        return TellOutcome(outcome, books, options);
    });
}
