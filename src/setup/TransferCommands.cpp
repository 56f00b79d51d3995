/*
 * Carries out the import, export and report commands of library-admin. Each function works on a
 * copy of its arguments and takes out the parts it knows, options and library included. What is
 * left over is refused as a usage error, before a file or a library is opened. After that the
 * library is opened and the work handed to the transfer functions, with a TransferError or DbError
 * turned into a message on standard error and a failing exit code. Taking parts out shortens the
 * list, so the order of these steps matters: later checks go by position.
 */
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
    // Without the option the caller's own default stands: automatic detection for an import, UTF-8
    // for an export.
    if (at < 0)
        return true;
    if (at + 1 >= args.size())
        return false;
    const QString name = args[at + 1].toLower();
    // Case does not matter, as the name was lowered above. GBK and GB2312 text is handled as
    // GB18030, which contains both.
    if (name == u"utf-8" || name == u"utf8")
        encoding = TextEncoding::Utf8;
    else if (name == u"gb18030" || name == u"gbk" || name == u"gb2312")
        encoding = TextEncoding::Gb18030;
    else
        return false;
    // Reached only for an accepted name; a refused one leaves args as it was. Only the first
    // --encoding is taken out, so a second one stays behind as a left-over word.
    args.remove(at, 2);
    return true;
}

// Why the --encoding of `args` is refused.
QString EncodingReason(const QStringList &args, const QString &names) {
    // Call this only after TakeEncoding has returned false: it relies on --encoding being present.
    // With at == -1 the first word would be taken for the encoding's name.
    const qsizetype at = args.indexOf(QStringLiteral("--encoding"));
    if (at + 1 >= args.size())
        return QStringLiteral("--encoding 后面缺少编码（%1）。").arg(names);
    // Both texts go into one arg() call, so a typed name that itself contains "%2" is not filled
    // in a second time.
    return QStringLiteral("没有编码“%1”，可以写 %2。").arg(args[at + 1], names);
}

}  // namespace

int ImportCommand(const QStringList &arguments) {
    // Options may stand anywhere, since they are taken out before the plain words are read by
    // position: `--check books a.csv DIR` becomes books, a.csv, DIR.
    QStringList args = arguments;
    ImportOptions options;
    TextEncoding encoding = TextEncoding::Automatic;
    MarcOptions marc;
    const QString command = QStringLiteral("import");
    QString marcFault;
    if (!TakeMarcOptions(args, marc, &marcFault))
        return UsageError(command, marcFault);
    options.checkOnly = TakeFlag(args, QStringLiteral("--check"));
    options.skipBad = TakeFlag(args, QStringLiteral("--skip-bad"));
    // The reason is built from the untouched arguments, so it can quote the encoding as it was
    // typed.
    if (!TakeEncoding(args, encoding))
        return UsageError(command, EncodingReason(arguments, QStringLiteral("utf-8、gb18030")));
    if (options.checkOnly && options.skipBad)
        return UsageError(command, QStringLiteral("--check 和 --skip-bad 不能一起用。"));
    // Tested before the kind, so that an unknown option in front is named as such and not as a
    // wrong kind of record.
    if (!args.isEmpty() && args[0].startsWith(u'-'))
        return UsageError(command, LeftOverReason(args));
    if (args.isEmpty() || (args[0] != u"books" && args[0] != u"readers"))
        return UsageError(
            command, args.isEmpty()
                         ? QStringLiteral("要写 books 或 readers。")
                         : QStringLiteral("要导入 books（图书）或 readers（读者），不是“%1”。").arg(args[0]));
    const RecordKind kind = args[0] == u"books" ? RecordKind::Books : RecordKind::Readers;
    if (args.size() < 2 || args[1].startsWith(u'-'))
        return UsageError(command, args.size() < 2 ? QStringLiteral("缺少要导入的文件 FILE。")
                                                   : LeftOverReason(args.mid(1)));
    const QString file = args[1];
    args.remove(0, 2);
    // TakeLibraryLocation takes the library's words out of args; this copy still has them for the
    // message when no library is found.
    const QStringList given = args;
    const std::optional<LibraryLocation> location = TakeLibraryLocation(args);
    if (!location)
        return UsageError(command, MissingLibraryReason(given));
    if (!args.isEmpty())
        return UsageError(command, LeftOverReason(args));

    FileReadOptions reading;
    reading.encoding = encoding;
    reading.marc = marc;
    // The date is taken once, so one import does not change its day when it runs past midnight.
    reading.stocked = Now().date();
    // The file is opened before the library, so a file that cannot be opened ends the command
    // without touching the library. The handlers stand here instead of in TellingFailures because
    // the message for a DbError depends on the kind of record.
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
    // Writing needs a definite encoding; Automatic makes sense only for reading.
    TextEncoding encoding = TextEncoding::Utf8;
    const QString command = QStringLiteral("export");
    if (!TakeEncoding(args, encoding))
        return UsageError(command, EncodingReason(arguments, QStringLiteral("utf-8、gb18030")));
    // Left without a value here: each branch below either sets it or returns.
    ExportKind kind;
    if (args.isEmpty())
        return UsageError(command, QStringLiteral("要写 books、readers、loans 或 overdue。"));
    if (args[0] == u"books")
        kind = ExportKind::Books;
    else if (args[0] == u"readers")
        kind = ExportKind::Readers;
    else if (args[0] == u"loans")
        kind = ExportKind::Loans;
    else if (args[0] == u"overdue")
        kind = ExportKind::Overdue;
    else
        return UsageError(
            command,
            args[0].startsWith(u'-')
                ? LeftOverReason(args)
                : QStringLiteral("要导出 books、readers、loans 或 overdue，不是“%1”。").arg(args[0]));
    args.removeFirst();
    const QStringList given = args;
    const std::optional<LibraryLocation> location = TakeLibraryLocation(args);
    if (!location)
        return UsageError(command, MissingLibraryReason(given));
    // One word may remain, the output file. If it is an option, the reason starts from it;
    // otherwise the file is skipped, so for `a.csv extra` the word complained of is "extra".
    if (args.size() > 1 || (!args.isEmpty() && args[0].startsWith(u'-')))
        return UsageError(command, LeftOverReason(args.mid(args[0].startsWith(u'-') ? 0 : 1)));
    // value(0) gives an empty text when no file was named, which from here on means CSV to
    // standard output.
    const QString file = args.value(0);
    // Checked before anything is read or written: a name the formats do not fit gets no file.
    const std::optional<ExportFormat> format = file.isEmpty() ? ExportFormat::Csv : ExportFormatOf(file);
    // Goes through Failure, so the exit code is 1 and no usage lines follow, unlike the checks
    // above.
    if (!format)
        return Failure(
            QStringLiteral("不能导出到 %1：文件名要以 .csv（CSV 文件）或 .xlsx（Excel 工作簿）结尾。")
                .arg(QDir::toNativeSeparators(file)));
    return TellingFailures([&]() -> int {
        // Made before the library is opened, so an exception from OutputFile ends the command with
        // nothing read. It stays empty for standard output.
        std::optional<OutputFile> out;
        if (!file.isEmpty())
            out.emplace(file, location->ownFiles());
        // The whole sheet is read before the first byte is written, so a failing library leaves no
        // half of a CSV on standard output.
        const ExportSheet sheet = ReadExport(OpenLibraryAt(*location), kind, Now());
        if (!out) {
            // flush() is part of the test because a full disk or a closed pipe may show only when
            // buffered bytes are really written. Opening from stdout does not give QFile ownership
            // of the handle.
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
    // The library comes out first, and whatever then remains must be exactly the PDF's name.
    const std::optional<LibraryLocation> location = TakeLibraryLocation(args);
    if (!location)
        return UsageError(QStringLiteral("report"), MissingLibraryReason(arguments));
    if (args.isEmpty())
        return UsageError(QStringLiteral("report"), QStringLiteral("缺少要写出的 PDF 文件（FILE.pdf）。"));
    if (args.size() != 1 || args[0].startsWith(u'-'))
        return UsageError(QStringLiteral("report"),
                          LeftOverReason(args.mid(args[0].startsWith(u'-') ? 0 : 1)));
    // Report.PDF passes too. Another ending is a usage error with exit code 2, where export
    // answers a bad ending with 1.
    if (!args[0].endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        return UsageError(QStringLiteral("report"),
                          QStringLiteral("“%1”不是 PDF 文件名：要以 .pdf 结尾。").arg(args[0]));
    // Exceptions from opening the output, opening the library or writing the report all leave
    // through TellingFailures; the success line is printed only after WriteReport has returned.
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
