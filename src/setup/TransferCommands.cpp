#include "setup/TransferCommands.h"

#include "core/Clock.h"
#include "setup/CatalogueCommands.h"
#include "setup/LibraryLocation.h"
#include "setup/Usage.h"
#include "transfer/Export.h"
#include "transfer/FileErrors.h"
#include "transfer/Import.h"
#include "transfer/OutputFile.h"
#include "transfer/Progress.h"
#include "transfer/Report.h"
#include "transfer/TransferError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <iostream>

namespace {

// Takes "--encoding utf-8|gb18030" out of args; false on a bad value.
bool TakeEncoding(QStringList &args, TextEncoding &encoding) {
    const qsizetype at = args.indexOf(QStringLiteral("--encoding"));
    if (at < 0)
        return true;
    if (at + 1 >= args.size())
        return false;
    const QString name = args[at + 1].toLower();
    if (name == u"utf-8" || name == u"utf8")
        encoding = TextEncoding::Utf8;
    else if (name == u"gb18030" || name == u"gbk" || name == u"gb2312")
        encoding = TextEncoding::Gb18030;
    else
        return false;
    args.remove(at, 2);
    return true;
}

}  // namespace

int ImportCommand(const QStringList &arguments) {
    QStringList args = arguments;
    ImportOptions options;
    TextEncoding encoding = TextEncoding::Automatic;
    MarcOptions marc;
    if (!TakeMarcOptions(args, marc))
        return UsageError();
    options.checkOnly = TakeFlag(args, QStringLiteral("--check"));
    options.skipBad = TakeFlag(args, QStringLiteral("--skip-bad"));
    if (!TakeEncoding(args, encoding) || args.size() < 3 || (options.checkOnly && options.skipBad))
        return UsageError();
    RecordKind kind;
    if (args[0] == u"books")
        kind = RecordKind::Books;
    else if (args[0] == u"readers")
        kind = RecordKind::Readers;
    else
        return UsageError();
    const QString file = args[1];
    args.remove(0, 2);
    const std::optional<LibraryLocation> location = TakeLibraryLocation(args);
    if (!location || !args.isEmpty())
        return UsageError();

    FileReadOptions reading;
    reading.encoding = encoding;
    reading.marc = marc;
    reading.stocked = Now().date();
    try {
        const std::unique_ptr<RowReader> reader = OpenImportFile(file, kind, reading);
        const ConnectionPtr conn = OpenLibraryAt(*location);
        Progress progress(options.checkOnly ? QStringLiteral("检查") : QStringLiteral("导入"));
        const ImportOutcome outcome = ImportFile(
            conn, kind, *reader, options, [&](qint64 done, qint64 total) { progress.update(done, total); });
        progress.finish();
        const ImportReport report = ReportOfImport(outcome, kind, options);
        for (const QString &line : report.lines)
            PrintLine(line);
        return report.succeeded ? kExitSuccess : kExitFailure;
    } catch (const TransferError &e) {
        return Failure(e.message());
    } catch (const DbError &e) {
        return Failure(ImportStoreFailure(kind, e.description()));
    }
}

int ExportCommand(const QStringList &arguments) {
    QStringList args = arguments;
    TextEncoding encoding = TextEncoding::Utf8;
    if (!TakeEncoding(args, encoding) || args.size() < 2)
        return UsageError();
    ExportKind kind;
    if (args[0] == u"books")
        kind = ExportKind::Books;
    else if (args[0] == u"readers")
        kind = ExportKind::Readers;
    else if (args[0] == u"loans")
        kind = ExportKind::Loans;
    else if (args[0] == u"overdue")
        kind = ExportKind::Overdue;
    else
        return UsageError();
    args.removeFirst();
    const std::optional<LibraryLocation> location = TakeLibraryLocation(args);
    if (!location || args.size() > 1)
        return UsageError();
    const QString file = args.value(0);
    // Checked before anything is read or written: a name the formats do not fit gets no file.
    const std::optional<ExportFormat> format = file.isEmpty() ? ExportFormat::Csv : ExportFormatOf(file);
    if (!format)
        return Failure(
            QStringLiteral("不能导出到 %1：文件名要以 .csv（CSV 文件）或 .xlsx（Excel 工作簿）结尾。")
                .arg(QDir::toNativeSeparators(file)));
    return TellingFailures([&]() -> int {
        std::optional<OutputFile> out;
        if (!file.isEmpty())
            out.emplace(file, location->ownFiles());
        const ExportSheet sheet = ReadExport(OpenLibraryAt(*location), kind, Now());
        if (!out) {
            QFile standardOutput;
            if (!standardOutput.open(stdout, QIODevice::WriteOnly) ||
                !WriteCsv(sheet, encoding, standardOutput) || !standardOutput.flush())
                return Failure(QStringLiteral("无法写到标准输出。"));
            return kExitSuccess;
        }
        WriteExportFile(sheet, *out, encoding);
        std::cerr << ExportWrittenText(sheet, file).toStdString() << '\n';
        return kExitSuccess;
    });
}

int ReportCommand(const QStringList &arguments) {
    QStringList args = arguments;
    const std::optional<LibraryLocation> location = TakeLibraryLocation(args);
    if (!location || args.size() != 1 || !args[0].endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        return UsageError();
    return TellingFailures([&]() -> int {
        OutputFile out(args[0], location->ownFiles());
        Progress progress(QStringLiteral("报告"));
        const ReportSummary summary =
            WriteReport(OpenLibraryAt(*location), Now(), out, [&](qint64 done, qint64 total) {
                progress.update(done, total);
                return true;
            });
        progress.finish();
        PrintLine(QStringLiteral("已写出报告 %1：%2 页。")
                      .arg(QDir::toNativeSeparators(args[0]))
                      .arg(summary.pages));
        return kExitSuccess;
    });
}
