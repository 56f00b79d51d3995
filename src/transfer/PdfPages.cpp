/*
 * Supplies what a PDF needs before painting: an open memory buffer, a writer with its A4 page set,
 * and the font.
 */
#include "transfer/PdfPages.h"

#include <QPageLayout>
#include <QPageSize>

PdfInMemory::PdfInMemory() {
    buffer.open(QIODevice::WriteOnly);
}

// Call once, after painting has ended: the writer adds the PDF's closing tables then, and the
// bytes are moved out.
QByteArray PdfInMemory::take() {
    buffer.close();
    return std::move(buffer.buffer());
}

void SetUpA4Pdf(QPdfWriter &writer, const QString &title, const QMarginsF &margins, int dotsPerInch) {
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(margins, QPageLayout::Millimeter);
    writer.setResolution(dotsPerInch);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("图书管理系统"));
}

QFont PdfFont(double points, bool bold) {
    QFont f;
    // Tried in order: the serif family stands in where the sans one is missing.
    f.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC")});
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}
