#include "Transfer.h"

#include "Timing.h"

#include "db/Schema.h"

#include <QDir>
#include <QFile>

#include <stdexcept>
#include <vector>

namespace bench {

namespace {

const char *const kColumns = "图书编号,ISBN,入库时间,书名,作者,出版社,出版日期,分类,价格,册数";

qint64 LineCount(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    qint64 lines = 0;
    while (!file.atEnd())
        lines += file.readLine().endsWith('\n');
    return lines;
}

}  // namespace

TransferTimes MeasureTransfer(const QString &admin, const QString &xlsxBare, const QString &toolsImport,
                              const QString &libraryDir, const QString &workDir, int runs) {
    TransferTimes times;
    const QString shell = QStringLiteral("sqlite3");
    const QString library = QDir(libraryDir).filePath(Schema::FileName);
    const QString ourCsv = QDir(workDir).filePath(QStringLiteral("books-ours.csv"));
    const QString shellCsv = QDir(workDir).filePath(QStringLiteral("books-shell.csv"));
    const QString select = QStringLiteral("SELECT %1 FROM book").arg(QString::fromUtf8(kColumns));

    times.exportOurs = MedianOf(runs, [&](int) {
        return RunTimed(admin, {QStringLiteral("export"), QStringLiteral("books"), libraryDir, ourCsv});
    });
    times.exportShell = MedianOf(runs, [&](int) {
        return RunTimed(shell, {QStringLiteral("-csv"), QStringLiteral("-header"), library, select},
                        shellCsv);
    });
    times.rows = LineCount(shellCsv) - 1;

    // An empty library to copy for each run; both import the shell's file (no byte-order mark,
    // which the shell's .import would take for part of the first column's name).
    const QString emptyDir = QDir(workDir).filePath(QStringLiteral("empty"));
    QDir().mkpath(emptyDir);
    RunTimed(admin, {QStringLiteral("create"), emptyDir}, {}, "bench-password\n");
    auto freshLibrary = [&](const QString &name) {
        const QString dir = QDir(workDir).filePath(name);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        if (!QFile::copy(QDir(emptyDir).filePath(Schema::FileName), QDir(dir).filePath(Schema::FileName)))
            throw std::runtime_error("cannot copy the empty library");
        return dir;
    };
    const QString ourXlsx = QDir(workDir).filePath(QStringLiteral("books-ours.xlsx"));
    const QString bareXlsx = QDir(workDir).filePath(QStringLiteral("books-bare.xlsx"));
    times.exportXlsx = MedianOf(runs, [&](int) {
        return RunTimed(admin, {QStringLiteral("export"), QStringLiteral("books"), libraryDir, ourXlsx});
    });
    times.exportXlsxBare = MedianOf(runs, [&](int) { return RunTimed(xlsxBare, {library, bareXlsx}); });
    // The imports compared with each other are taken in turns, so that a machine busy with other
    // work weighs on each alike.
    std::vector<double> ours, shellTimes, xlsx, page;
    for (int run = 0; run < runs; ++run) {
        const QString dir = freshLibrary(QStringLiteral("import-ours"));
        ours.push_back(RunTimed(admin, {QStringLiteral("import"), QStringLiteral("books"), shellCsv, dir}));
        const QString shellDir = freshLibrary(QStringLiteral("import-shell"));
        // The file has the ten columns an import takes and the table twelve: the shell warns of
        // each row, which is no part of the work.
        shellTimes.push_back(RunTimed(shell,
                                      {QDir(shellDir).filePath(Schema::FileName),
                                       QStringLiteral(".import --csv --skip 1 %1 book").arg(shellCsv)},
                                      {}, {}, true));
        const QString xlsxDir = freshLibrary(QStringLiteral("import-xlsx"));
        xlsx.push_back(
            RunTimed(admin, {QStringLiteral("import"), QStringLiteral("books"), ourXlsx, xlsxDir}));
        const QString pageDir = freshLibrary(QStringLiteral("import-page"));
        page.push_back(RunTimed(toolsImport, {pageDir, shellCsv}));
    }
    times.importOurs = Median(ours);
    times.importShell = Median(shellTimes);
    times.importXlsx = Median(xlsx);
    times.importPage = Median(page);
    return times;
}

}  // namespace bench
