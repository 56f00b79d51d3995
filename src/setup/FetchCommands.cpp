#include "setup/FetchCommands.h"

#include "core/Clock.h"
#include "setup/LibraryLocation.h"
#include "setup/Usage.h"
#include "transfer/CopyCataloguing.h"
#include "transfer/Records.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <iostream>

namespace {

QByteArray ReadList(const QString &path) {
    QFile file;
    OpenHandedInFile(file, path);
    return file.readAll();
}

// The summary under the ISBNs' lines, as the import words its own.
int TellOutcome(const ImportOutcome &outcome, const std::vector<FetchedBook> &books, bool checkOnly,
                bool skipBad) {
    QHash<int, QString> isbnAt;
    for (const FetchedBook &fetched : books)
        isbnAt.insert(fetched.request.line, fetched.request.isbn);
    // The ISBNs not found have had their lines; the import's own findings follow.
    for (const RowProblem &problem : outcome.problems) {
        const auto at = std::find_if(books.begin(), books.end(),
                                     [&](const FetchedBook &b) { return b.request.line == problem.line; });
        if (at != books.end() && at->book)
            PrintLine(QStringLiteral("ISBN %1：%2").arg(isbnAt.value(problem.line), problem.text));
    }
    const qint64 bad = outcome.problemCount;
    if (checkOnly) {
        if (bad > 0) {
            PrintLine(QStringLiteral("发现 %1 个问题；%2 个 ISBN 可以导入。没有写入任何内容。")
                          .arg(bad)
                          .arg(outcome.goodRows));
            return kExitFailure;
        }
        PrintLine(QStringLiteral("检查通过：可以导入 %1 本图书。没有写入任何内容。").arg(outcome.goodRows));
        return kExitSuccess;
    }
    if (bad > 0 && !skipBad) {
        PrintLine(
            QStringLiteral(
                "发现 %1 个问题，没有导入任何图书。改正后再取，或者用 --skip-bad 只导入没有问题的 ISBN。")
                .arg(bad));
        return kExitFailure;
    }
    if (bad > 0)
        PrintLine(QStringLiteral("已导入 %1 本图书，跳过了上面 %2 个 ISBN。").arg(outcome.stored).arg(bad));
    else
        PrintLine(QStringLiteral("已导入 %1 本图书").arg(outcome.stored));
    return kExitSuccess;
}

}  // namespace

int FetchCommand(const QStringList &arguments) {
    QStringList args = arguments;
    QStringList targetTexts;
    while (const std::optional<QString> target = TakeValue(args, QStringLiteral("--target"))) {
        if (target->isEmpty())
            return UsageError();
        targetTexts << *target;
    }
    const std::optional<QString> list = TakeValue(args, QStringLiteral("--from"));
    const std::optional<QString> accounts = TakeValue(args, QStringLiteral("--accounts"));
    const bool show = TakeFlag(args, QStringLiteral("--show"));
    ImportOptions options;
    options.checkOnly = TakeFlag(args, QStringLiteral("--check")) || show;
    options.skipBad = TakeFlag(args, QStringLiteral("--skip-bad"));
    if (targetTexts.isEmpty() || (list && list->isEmpty()) || (accounts && accounts->isEmpty()) ||
        (options.checkOnly && options.skipBad))
        return UsageError();
    const std::optional<LibraryLocation> location = TakeLibraryLocation(args);
    if (!location || (args.isEmpty() && !list))
        return UsageError();
    for (const QString &arg : args) {
        if (arg.startsWith(u'-'))
            return UsageError();
    }
    std::vector<FetchTarget> targets;
    for (const QString &text : targetTexts) {
        QString why;
        const std::optional<FetchTarget> target = ParseFetchTarget(text, why);
        if (!target)
            return Failure(why);
        targets.push_back(*target);
    }
    if (accounts) {
        QString why;
        if (!ReadTargetAccounts(*accounts, targets, why))
            return Failure(why);
    }
    return TellingFailures([&]() -> int {
        QStringList lines = args;
        if (list)
            lines << FetchListLines(ReadList(*list));
        if (lines.isEmpty())
            return Failure(QStringLiteral("没有要取的 ISBN。"));
        std::vector<FetchRequest> requests;
        for (const QString &line : lines)
            requests.push_back(FetchRequestOf(line, int(requests.size()) + 1));
        // The library is opened before the first question: a wrong LIBRARY asks no catalogue.
        const ConnectionPtr conn = OpenLibraryAt(*location);
        RecordFetcher fetcher(std::move(targets));
        const std::vector<FetchedBook> books = FetchBooks(fetcher, requests, [](const FetchedBook &fetched) {
            // Each line as its answer comes, also into a pipe: a long list shows its progress.
            PrintLine(fetched.line);
            std::cout.flush();
        });
        std::function<void(const Table::Row &)> shown;
        if (show) {
            PrintLine(MarcImportHeader().join(u'\t'));
            shown = [](const Table::Row &row) { PrintLine(row.cells.join(u'\t')); };
        }
        const ImportOutcome outcome = StoreFetchedBooks(conn, books, options, Now().date(), shown);
        return TellOutcome(outcome, books, options.checkOnly, options.skipBad);
    });
}
