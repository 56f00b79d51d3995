#pragma once
// The printable report: the library's counts, the overdue loans class by class, the collection by
// category with a chart. Needs a QGuiApplication (fonts); draws on no screen.

#include "db/Store.h"
#include "transfer/OutputFile.h"

#include <QBuffer>
#include <QDateTime>
#include <QFont>

#include <functional>

struct ReportSummary {
    int pages = 0;
};

using ReportProgress = std::function<void(qint64 done, qint64 total)>;

// Writes an A4 PDF and puts it in place; throws TransferError when it cannot, DbError when the
// store fails.
ReportSummary WriteReport(const ConnectionPtr &conn, const QDateTime &now, OutputFile &out,
                          const ReportProgress &progress = {});

// The Chinese font the PDFs are painted in. Without shaping: shaping gives the digits after a
// letter ("S2024001") glyphs that the PDF's text layer cannot map back, so a copied or searched
// card number would lose its digits.
QFont PdfFont(double points, bool bold = false);

// Mends the text layer of a PDF that Qt painted in `font`'s family, so that copied or searched
// text holds the ideographs painted, not the radicals that share their glyphs.
void MapPdfTextToIdeographs(QByteArray &pdf, const QFont &font);

// Where a PDF is painted (QPdfWriter(&buffer)): Qt's writer does not tell a failed write, so the
// whole file is made in memory and written out once, checked.
struct PdfInMemory {
    PdfInMemory();
    QBuffer buffer;
    QByteArray take();
};
