#pragma once
// library-admin import of the same books as MARC records (ISO 2709, written by yaz-marcdump) and
// as CSV: what reading the records through YAZ costs over reading a sheet.

#include <QString>

namespace bench {

struct MarcImportTimes {
    double marc = 0, csv = 0;
    qint64 records = 0;
};

// The first `count` books of the library file at `libraryFile`; the files and fresh libraries go
// into `workDir`.
MarcImportTimes MeasureMarcImport(const QString &admin, const QString &libraryFile, const QString &workDir,
                                  int runs, int count = 20000);

}  // namespace bench
