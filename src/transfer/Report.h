#pragma once
// The printable report: the library's counts, the overdue loans class by class, the collection by
// category with a chart. Needs a QGuiApplication (fonts); draws on no screen.

#include "db/Store.h"
#include "transfer/OutputFile.h"

#include <QDateTime>

#include <functional>

struct ReportSummary {
    int pages = 0;
    bool stopped = false;  // the progress said to stop: nothing was put in place
};

// Told how far the report has come; returns whether to go on.
using ReportProgress = std::function<bool(qint64 done, qint64 total)>;

// Writes an A4 PDF and puts it in place; throws TransferError when it cannot, DbError when the
// store fails. Stopped by the progress, it leaves `out` unnamed.
ReportSummary WriteReport(const ConnectionPtr &conn, const QDateTime &now, OutputFile &out,
                          const ReportProgress &progress = {});
