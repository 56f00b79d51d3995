/*
 * Runs the labels and stocktake commands and parses the MARC options. Each command takes its known
 * options out of a copy of the arguments, so whatever is left over is either a file name or a
 * mistake. Usage errors are returned before a file or the library is opened; the work itself then
 * runs inside TellingFailures, which yields the exit code. There the output file is set up first,
 * the input is read next, and the result is written last.
 */
#include "setup/CatalogueCommands.h"

#include "core/Clock.h"
#include "setup/LibraryLocation.h"
#include "setup/Usage.h"
#include "transfer/Export.h"
#include "transfer/HandedInFile.h"
#include "transfer/Labels.h"
#include "transfer/Progress.h"
#include "transfer/Stocktake.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Both callers run this inside TellingFailures, so a failure to open the file can be thrown from
// here.
QByteArray ReadWholeFile(const QString &path) {
    QFile file;
    OpenHandedInFile(file, path);
    return file.readAll();
}

// What a sheet of labels or cards came to, and how many of its numbers (`what`) had to be QR
// codes, and why.
int TellWritten(const QString &text, const LabelsWritten &written, const QString &what) {
    PrintLine(text);
    if (written.qrCodes > 0)
        PrintLine(QStringLiteral("其中 %1 个%2含有 Code 128 写不了的字符，印成了二维码。")
                      .arg(written.qrCodes)
                      .arg(what));
    if (written.longNumbers > 0)
        PrintLine(
            QStringLiteral("其中 %1 个%2太长，印成条码时线条会窄于 %3 毫米、扫描枪读不出来，印成了二维码。")
                .arg(written.longNumbers)
                .arg(what)
                .arg(kNarrowestBar));
    // Falling back to QR codes is worth a note but is no failure, so callers can return this value
    // as the command's own.
    return kExitSuccess;
}

// Looks at the name alone: "A.PDF" passes, and nothing is said about the content.
bool IsPdfName(const QString &path) {
    return path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive);
}

// The arguments come by value because each TakeValue removes what it finds. An option that was
// given without a value shows up as an empty string, unlike an absent one, and is refused below.
int LabelsForBooks(const LibraryLocation &location, const QString &pdf, QStringList args) {
    BookSelection selection;
    const std::optional<QString> from = TakeValue(args, QStringLiteral("--from"));
    const std::optional<QString> to = TakeValue(args, QStringLiteral("--to"));
    const std::optional<QString> since = TakeValue(args, QStringLiteral("--added-since"));
    const std::optional<QString> list = TakeValue(args, QStringLiteral("--numbers"));
    const std::optional<QString> sheetName = TakeValue(args, QStringLiteral("--sheet"));
    const std::optional<QString> start = TakeValue(args, QStringLiteral("--start-at"));
    // --from and --to count as one way of choosing, whether one or both are given. With --from,
    // --to and --numbers the sum is 2 and the command is refused; a sum of 0 leaves the selection
    // at its defaults.
    const int ways = int(from.has_value() || to.has_value()) + int(since.has_value()) + int(list.has_value());
    const QString command = QStringLiteral("labels");
    if (!args.isEmpty())
        return UsageError(command, LeftOverReason(args));
    if (ways > 1)
        return UsageError(command, QStringLiteral("--from/--to、--added-since 和 --numbers 只能用一种。"));
    if (from.has_value() != to.has_value() || (from && (from->isEmpty() || to->isEmpty())))
        return UsageError(command, QStringLiteral("--from 和 --to 要一起写，各带一个图书编号。"));
    // The message names the first empty option in the order tested; when the other three are ruled
    // out, it can only be --sheet.
    if ((since && since->isEmpty()) || (list && list->isEmpty()) || (sheetName && sheetName->isEmpty()) ||
        (start && start->isEmpty()))
        return UsageError(command, QStringLiteral("%1 后面缺少值。")
                                       .arg(since && since->isEmpty()   ? QStringLiteral("--added-since")
                                            : list && list->isEmpty()   ? QStringLiteral("--numbers")
                                            : start && start->isEmpty() ? QStringLiteral("--start-at")
                                                                        : QStringLiteral("--sheet")));
    if (from) {
        selection.from = *from;
        selection.to = *to;
    }
    if (since) {
        // The day must exist in the calendar as well as fit the pattern: 2024-02-30 is refused.
        const QDate day = QDate::fromString(*since, QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid())
            return UsageError(
                command, QStringLiteral("--added-since 的日期“%1”不对，要写成 YYYY-MM-DD。").arg(*since));
        selection.addedSince = day;
    }
    // The message below dereferences sheetName, which holds only while the default 3x8 is a known
    // sheet, so that a failure means a name was given.
    const std::optional<LabelSheet> sheet = LabelSheetNamed(sheetName.value_or(QStringLiteral("3x8")));
    if (!sheet)
        return UsageError(command,
                          QStringLiteral("没有标签纸“%1”，可以用 3x8、3x7、2x7、4x10。").arg(*sheetName));
    int startAt = 1;
    if (start) {
        bool ok = false;
        startAt = start->toInt(&ok);
        // The start is a place on one page, counted from 1. A sheet of 3 by 8 has 24 places, so 24
        // is accepted and 25 is refused.
        if (!ok || startAt < 1 || startAt > sheet->columns * sheet->rows)
            return UsageError(
                command, QStringLiteral("--start-at 要在 1 到 %1 之间（这种标签纸每页 %1 张），不是“%2”。")
                             .arg(sheet->columns * sheet->rows)
                             .arg(*start));
    }
    return TellingFailures([&]() -> int {
        // Set up before the number list and the library are read, so trouble with the target shows
        // before that work is done.
        OutputFile out(pdf, location.ownFiles());
        if (list) {
            QStringList numbers;
            // Trimming also drops a carriage return at the line end, and blank lines are skipped:
            // "0012", an empty line and " 0013 " give the two numbers 0012 and 0013.
            for (const QString &line : ScanText(ReadWholeFile(*list)).split(u'\n')) {
                if (!line.trimmed().isEmpty())
                    numbers << line.trimmed();
            }
            selection.numbers = numbers;
        }
        QStringList unknown;
        const std::vector<BookLabel> books = ReadBookLabels(OpenLibraryAt(location), selection, unknown);
        // One unknown number stops the whole sheet, but each unknown one is printed first so that
        // the list can be corrected in one go.
        if (!unknown.isEmpty()) {
            for (const QString &number : unknown)
                PrintLine(QStringLiteral("图书馆里没有图书编号“%1”。").arg(number));
            return Failure(QStringLiteral("%1 个编号图书馆里没有，没有写出标签。").arg(unknown.size()));
        }
        if (books.empty())
            return Failure(QStringLiteral("没有要印标签的图书。"));
        Progress progress(QStringLiteral("标签"));
        const LabelsWritten written =
            WriteBookLabels(books, *sheet, startAt, out, [&](qint64 done, qint64 total) {
                progress.update(done, total);
                return true;
            });
        progress.finish();
        return TellWritten(QStringLiteral("已写出 %1 张图书标签（%2 页，每页 %3 × %4）到 %5。")
                               .arg(written.labels)
                               .arg(written.pages)
                               .arg(sheet->columns)
                               .arg(sheet->rows)
                               .arg(pdf),
                           written, QStringLiteral("编号"));
    });
}

// Without --class an empty class name is passed on and stands for the readers of the whole
// library; that is why an empty --class value is refused rather than passed through.
int CardsForReaders(const LibraryLocation &location, const QString &pdf, QStringList args) {
    const std::optional<QString> className = TakeValue(args, QStringLiteral("--class"));
    if (!args.isEmpty())
        return UsageError(QStringLiteral("labels"), LeftOverReason(args));
    if (className && className->isEmpty())
        return UsageError(QStringLiteral("labels"), QStringLiteral("--class 后面缺少班级。"));
    return TellingFailures([&]() -> int {
        OutputFile out(pdf, location.ownFiles());
        const std::vector<ReaderCard> cards =
            ReadReaderCards(OpenLibraryAt(location), className.value_or(QString()));
        if (cards.empty())
            return Failure(className ? QStringLiteral("班级“%1”没有读者。").arg(*className)
                                     : QStringLiteral("图书馆里还没有读者。"));
        Progress progress(QStringLiteral("借书证"));
        const LabelsWritten written = WriteReaderCards(cards, out, [&](qint64 done, qint64 total) {
            progress.update(done, total);
            return true;
        });
        progress.finish();
        return TellWritten(QStringLiteral("已写出 %1 张借书证（%2 页）到 %3。")
                               .arg(written.labels)
                               .arg(written.pages)
                               .arg(pdf),
                           written, QStringLiteral("借书证号"));
    });
}

}  // namespace

// On a refusal the reason goes to fault, which may be null, and false is returned. By then options
// may already be partly changed: a good --marc is kept even if --number-from is refused after it.
bool TakeMarcOptions(QStringList &args, MarcOptions &options, QString *fault) {
    auto refuse = [fault](const QString &why) {
        if (fault)
            *fault = why;
        return false;
    };
    if (const std::optional<QString> format = TakeValue(args, QStringLiteral("--marc"))) {
        if (format->compare(u"cnmarc", Qt::CaseInsensitive) == 0 ||
            format->compare(u"unimarc", Qt::CaseInsensitive) == 0)
            options.format = MarcFormat::Cnmarc;
        else if (format->compare(u"marc21", Qt::CaseInsensitive) == 0)
            options.format = MarcFormat::Marc21;
        else
            return refuse(format->isEmpty()
                              ? QStringLiteral("--marc 后面缺少格式（cnmarc 或 marc21）。")
                              : QStringLiteral("没有 MARC 格式“%1”，可以写 cnmarc 或 marc21。").arg(*format));
    }
    if (const std::optional<QString> field = TakeValue(args, QStringLiteral("--number-from"))) {
        // Both 905b and 905$b give tag 905 and code b; capital letters do not match. Tags below
        // 010 are refused because MARC control fields have no subfields. Comparing them as text is
        // sound since each tag has exactly three digits.
        static const QRegularExpression tagAndCode(QStringLiteral(R"(^([0-9]{3})\$?([a-z0-9])$)"));
        const QRegularExpressionMatch m = tagAndCode.match(*field);
        if (!m.hasMatch() || m.captured(1) < u"010")
            return refuse(
                QStringLiteral("--number-from 要写字段和子字段，如 905b、852p，不是“%1”。").arg(*field));
        options.numberTag = m.captured(1);
        options.numberCode = m.captured(2)[0];
    }
    const qsizetype at = args.indexOf(QStringLiteral("--encoding"));
    // Unlike the options above, this one is looked at in place. Only the MARC-8 names are removed
    // with their option; the UTF-8 and GB names set the charset but stay in args for the caller.
    // Other names, and an --encoding with nothing after it, are neither removed nor refused here.
    if (at >= 0 && at + 1 < args.size()) {
        const QString name = args[at + 1].toLower();
        if (name == u"marc-8" || name == u"marc8") {
            options.charset = MarcCharset::Marc8;
            args.remove(at, 2);
        } else if (name == u"utf-8" || name == u"utf8") {
            options.charset = MarcCharset::Utf8;
        } else if (name == u"gb18030" || name == u"gbk" || name == u"gb2312") {
            options.charset = MarcCharset::Gb18030;
        }
    }
    return true;
}

int LabelsCommand(const QStringList &arguments) {
    QStringList args = arguments;
    const QString command = QStringLiteral("labels");
    if (args.isEmpty() || (args[0] != u"books" && args[0] != u"readers"))
        return UsageError(
            command,
            args.isEmpty()
                ? QStringLiteral("要写 books 或 readers。")
                : QStringLiteral("要印 books（图书标签）或 readers（借书证），不是“%1”。").arg(args[0]));
    const bool books = args.takeFirst() == u"books";
    // Kept because TakeLibraryLocation changes args, while the reason for a missing library is
    // worked out from the arguments as they were given.
    const QStringList given = args;
    const std::optional<LibraryLocation> location = TakeLibraryLocation(args);
    if (!location)
        return UsageError(command, MissingLibraryReason(given));
    // The PDF name has to be the first argument once the location is taken out; an option standing
    // before it is reported as a missing file name.
    if (args.isEmpty() || !IsPdfName(args[0]))
        return UsageError(command,
                          args.isEmpty() || args[0].startsWith(u'-')
                              ? QStringLiteral("缺少要写出的 PDF 文件（FILE.pdf）。")
                              : QStringLiteral("“%1”不是 PDF 文件名：要以 .pdf 结尾。").arg(args[0]));
    const QString pdf = args.takeFirst();
    return books ? LabelsForBooks(*location, pdf, args) : CardsForReaders(*location, pdf, args);
}

int StocktakeCommand(const QStringList &arguments) {
    QStringList args = arguments;
    const std::optional<QString> report = TakeValue(args, QStringLiteral("--report"));
    const QString command = QStringLiteral("stocktake");
    // The ending is checked before any scan is read, so a mistyped report name costs no work.
    if (report && !IsStocktakeReportName(*report))
        return UsageError(command,
                          QStringLiteral("--report 的文件“%1”要以 .pdf、.xlsx 或 .csv 结尾。").arg(*report));
    const QStringList given = args;
    const std::optional<LibraryLocation> location = TakeLibraryLocation(args);
    if (!location)
        return UsageError(command, MissingLibraryReason(given));
    if (args.isEmpty())
        return UsageError(command, QStringLiteral("缺少扫描枪录下的文件（SCANS）。"));
    // Each remaining argument is taken as a scan file, so one that starts with a dash must be an
    // unknown option and is refused.
    for (const QString &scan : args) {
        if (scan.startsWith(u'-'))
            return UsageError(command, LeftOverReason({scan}));
    }
    return TellingFailures([&]() -> int {
        // Empty when no report was asked for. The same test of report guards the use of *out
        // further down, so the two conditions have to stay alike.
        std::optional<OutputFile> out;
        if (report)
            out.emplace(*report, location->ownFiles());
        std::vector<ScanFile> scans;
        for (const QString &path : args)
            scans.push_back({path, ReadWholeFile(path)});
        const StocktakeResult result = TakeStock(OpenLibraryAt(*location), scans);
        for (const QString &line : StocktakeLines(result))
            PrintLine(line);
        if (report) {
            // The report is written after the result lines are printed, so they are already on the
            // screen if the writing fails; the summary then does not appear.
            WriteStocktakeReport(result, Now(), *out);
            PrintLine(QStringLiteral("已写出盘点报告 %1。").arg(*report));
        }
        PrintLine(StocktakeSummary(result));
        return kExitSuccess;
    });
}
