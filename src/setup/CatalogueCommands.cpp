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

QByteArray ReadWholeFile(const QString &path) {
    QFile file;
    OpenHandedInFile(file, path);
    return file.readAll();
}

// What a sheet of labels or cards came to, and how many of its numbers (`what`) had to be QR
// codes.
int TellWritten(const QString &written, int qrCodes, const QString &what) {
    PrintLine(written);
    if (qrCodes > 0)
        PrintLine(
            QStringLiteral("其中 %1 个%2含有 Code 128 写不了的字符，印成了二维码。").arg(qrCodes).arg(what));
    return kExitSuccess;
}

bool IsPdfName(const QString &path) {
    return path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive);
}

int LabelsForBooks(const LibraryLocation &location, const QString &pdf, QStringList args) {
    BookSelection selection;
    const std::optional<QString> from = TakeValue(args, QStringLiteral("--from"));
    const std::optional<QString> to = TakeValue(args, QStringLiteral("--to"));
    const std::optional<QString> since = TakeValue(args, QStringLiteral("--added-since"));
    const std::optional<QString> list = TakeValue(args, QStringLiteral("--numbers"));
    const std::optional<QString> sheetName = TakeValue(args, QStringLiteral("--sheet"));
    const std::optional<QString> start = TakeValue(args, QStringLiteral("--start-at"));
    const int ways = int(from.has_value() || to.has_value()) + int(since.has_value()) + int(list.has_value());
    if (!args.isEmpty() || ways > 1 || from.has_value() != to.has_value() ||
        (from && (from->isEmpty() || to->isEmpty())))
        return UsageError();
    if (from) {
        selection.from = *from;
        selection.to = *to;
    }
    if (since) {
        const QDate day = QDate::fromString(*since, QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid())
            return UsageError();
        selection.addedSince = day;
    }
    const std::optional<LabelSheet> sheet = LabelSheetNamed(sheetName.value_or(QStringLiteral("3x8")));
    if (!sheet)
        return UsageError();
    int startAt = 1;
    if (start) {
        bool ok = false;
        startAt = start->toInt(&ok);
        if (!ok || startAt < 1 || startAt > sheet->columns * sheet->rows)
            return UsageError();
    }
    return TellingFailures([&]() -> int {
        OutputFile out(pdf, location.ownFiles());
        if (list) {
            QStringList numbers;
            for (const QString &line : ScanText(ReadWholeFile(*list)).split(u'\n')) {
                if (!line.trimmed().isEmpty())
                    numbers << line.trimmed();
            }
            selection.numbers = numbers;
        }
        QStringList unknown;
        const std::vector<BookLabel> books = ReadBookLabels(OpenLibraryAt(location), selection, unknown);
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
                           written.qrCodes, QStringLiteral("编号"));
    });
}

int CardsForReaders(const LibraryLocation &location, const QString &pdf, QStringList args) {
    const std::optional<QString> className = TakeValue(args, QStringLiteral("--class"));
    if (!args.isEmpty() || (className && className->isEmpty()))
        return UsageError();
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
                           written.qrCodes, QStringLiteral("借书证号"));
    });
}

}  // namespace

bool TakeMarcOptions(QStringList &args, MarcOptions &options) {
    if (const std::optional<QString> format = TakeValue(args, QStringLiteral("--marc"))) {
        if (format->compare(u"cnmarc", Qt::CaseInsensitive) == 0 ||
            format->compare(u"unimarc", Qt::CaseInsensitive) == 0)
            options.format = MarcFormat::Cnmarc;
        else if (format->compare(u"marc21", Qt::CaseInsensitive) == 0)
            options.format = MarcFormat::Marc21;
        else
            return false;
    }
    if (const std::optional<QString> field = TakeValue(args, QStringLiteral("--number-from"))) {
        static const QRegularExpression tagAndCode(QStringLiteral(R"(^([0-9]{3})\$?([a-z0-9])$)"));
        const QRegularExpressionMatch m = tagAndCode.match(*field);
        if (!m.hasMatch() || m.captured(1) < u"010")
            return false;
        options.numberTag = m.captured(1);
        options.numberCode = m.captured(2)[0];
    }
    const qsizetype at = args.indexOf(QStringLiteral("--encoding"));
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
    if (args.isEmpty() || (args[0] != u"books" && args[0] != u"readers"))
        return UsageError();
    const bool books = args.takeFirst() == u"books";
    const std::optional<LibraryLocation> location = TakeLibraryLocation(args);
    if (!location || args.isEmpty() || !IsPdfName(args[0]))
        return UsageError();
    const QString pdf = args.takeFirst();
    return books ? LabelsForBooks(*location, pdf, args) : CardsForReaders(*location, pdf, args);
}

int StocktakeCommand(const QStringList &arguments) {
    QStringList args = arguments;
    const std::optional<QString> report = TakeValue(args, QStringLiteral("--report"));
    if (report && !IsStocktakeReportName(*report))
        return UsageError();
    const std::optional<LibraryLocation> location = TakeLibraryLocation(args);
    if (!location || args.isEmpty())
        return UsageError();
    return TellingFailures([&]() -> int {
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
            WriteStocktakeReport(result, Now(), *out);
            PrintLine(QStringLiteral("已写出盘点报告 %1。").arg(*report));
        }
        PrintLine(StocktakeSummary(result));
        return kExitSuccess;
    });
}
