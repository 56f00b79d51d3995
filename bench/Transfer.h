#pragma once
// library-admin import and export of the whole book table, against the sqlite3 shell doing the
// same with the same file and table.

#include <QString>

namespace bench {

struct TransferTimes {
    double importOurs = 0, importShell = 0;
    double exportOurs = 0, exportShell = 0;
    // The same rows as an .xlsx: imported against the CSV import, written against a bare
    // libxlsxwriter program.
    double importXlsx = 0;
    // The same CSV through 图书馆工具's import page, against library-admin import.
    double importPage = 0;
    double exportXlsx = 0, exportXlsxBare = 0;
    qint64 rows = 0;
};

// `libraryDir` holds the generated library; the files and fresh libraries go into `workDir`.
TransferTimes MeasureTransfer(const QString &admin, const QString &xlsxBare, const QString &toolsImport,
                              const QString &libraryDir, const QString &workDir, int runs);

}  // namespace bench
