#pragma once
// The A4 pages of the program's PDFs (the report, labels and cards, the stocktake): the writer set
// up alike, and the font they are painted in.

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QMarginsF>
#include <QPdfWriter>
#include <QString>

// Where a PDF is painted (QPdfWriter(&buffer)): Qt's writer does not tell a failed write, so the
// whole file is made in memory and written out once, checked.
struct PdfInMemory {
    PdfInMemory();
    QBuffer buffer;
    QByteArray take();
};

// `margins` in millimetres; the painter's unit is a dot at `dotsPerInch`.
void SetUpA4Pdf(QPdfWriter &writer, const QString &title, const QMarginsF &margins, int dotsPerInch);

// The Chinese font the PDFs are painted in. Without shaping: shaping gives the digits after a
// letter ("S2024001") glyphs that the PDF's text layer cannot map back, so a copied or searched
// card number would lose its digits.
QFont PdfFont(double points, bool bold = false);
