/*
 * Turns books and readers into printable A4 sheets: barcode labels, and library cards with cut
 * marks. ReadBookLabels and ReadReaderCards fetch and order the rows; the Write and Paint
 * functions share two drawing loops, which place each label or card in millimetres through a
 * SheetPainter. That painter holds either a PDF writer or the caller's picture, and the absence of
 * a writer is what marks a preview: the loop ends with the first page and no file is touched. For
 * the PDF, characters beyond U+FFFF must be drawn before other text, and the file is put in place
 * last, once painting has ended. A progress callback that answers false at a page turn drops the
 * whole document.
 */
#include "transfer/Labels.h"

#include "db/Dialect.h"
#include "db/Schema.h"
#include "db/Statements.h"
#include "transfer/PdfPages.h"
#include "transfer/PdfTextLayer.h"
#include "transfer/Records.h"
#include "transfer/TransferError.h"

#include <QDir>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <zint.h>

#include <algorithm>
#include <memory>

namespace {

// The day a book was stocked, from 入库时间 as typed ("2024-09-01", "2024/9/1 10:00", "2024年9月1日").
std::optional<QDate> StockedDay(const QString &text) {
    // Anchored at the start but not at the end, so a time after the day is ignored: "2024/9/1
    // 10:00" gives 2024, 9 and 1.
    static const QRegularExpression day(
        QStringLiteral(R"(^\s*([0-9]{4})\s*[-/.年]\s*([0-9]{1,2})\s*[-/.月]\s*([0-9]{1,2}))"));
    const QRegularExpressionMatch m = day.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern lets through days that do not exist, such as 2024-02-30; QDate finds them
    // invalid and they count as no day at all.
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// Lets a unique_ptr own the Zint symbol, so that it is freed on every way out of DrawBarcode, the
// throw and the second attempt as a QR code included.
struct ZintDeleter {
    void operator()(zint_symbol *symbol) const { ZBarcode_Delete(symbol); }
};

// What DrawBarcode ended up drawing. The two QR cases are kept apart because Count adds them to
// different totals.
enum class Drawn { Code128, QrForCharacters, QrForLength };

// Draws the number's barcode centred in `area` (millimetres, at `scale` device units a
// millimetre), its quiet zones inside the area: Code 128 when it can hold the number with bars
// no narrower than kNarrowestBar, else a QR code of its UTF-8 text.
Drawn DrawBarcode(QPainter &painter, double scale, const QRectF &area, const QString &text,
                  bool qrForLength = false) {
    // `qrForLength` is set by the call further down, when the bars came out too narrow; it forces
    // a QR code for a number that Code 128 could hold.
    const bool qr = qrForLength || !FitsCode128(text);
    std::unique_ptr<zint_symbol, ZintDeleter> symbol(ZBarcode_Create());
    symbol->symbology = qr ? BARCODE_QRCODE : BARCODE_CODE128;
    // Zint adds no readable text of its own; the label and card drawing print the number
    // themselves.
    symbol->show_hrt = 0;
    symbol->input_mode = qr ? UNICODE_MODE : DATA_MODE;
    if (qr)
        symbol->eci = 26;  // says the bytes are UTF-8, so that a reader need not guess
    const QByteArray data = text.toUtf8();
    // Codes below ZINT_ERROR are Zint's warnings and still leave a usable symbol, so they pass.
    // The width is checked as well because it is the divisor below.
    const int result = ZBarcode_Encode_and_Buffer_Vector(
        symbol.get(), reinterpret_cast<const unsigned char *>(data.constData()), int(data.size()), 0);
    if (result >= ZINT_ERROR || !symbol->vector || symbol->width <= 0)
        throw TransferError(
            QStringLiteral("编号“%1”做不成条码：%2").arg(text, QString::fromLatin1(symbol->errtxt)));
    const zint_vector *vector = symbol->vector;
    // Zint's vector has its own units. If it is 114 wide for a symbol of 57 modules, that is 2
    // units a module, and a rectangle at x = 22 begins 11 modules in.
    const double units = double(vector->width) / symbol->width;  // vector units per module
    double module, barsWidth, barsHeight;
    if (qr) {
        // The 8 is four modules of quiet zone on each side. In an area 16 mm high, 25 modules get
        // 16 / 33 = 0.48 mm each; 21 modules would get 0.55 and are held to 0.5.
        module = std::min(0.5, std::min(area.width(), area.height()) / (symbol->width + 8));
        barsWidth = barsHeight = module * symbol->width;
    } else {
        // Code 128 asks for ten modules of quiet zone on each side.
        module = std::min(0.33, area.width() / (symbol->width + 20));
        // In an area 62 mm wide, a symbol of 228 modules gets exactly 0.25 mm and stays Code 128;
        // one of 233 gets 0.245 and is drawn again as a QR code. That second call takes the QR
        // branch, which has no such test, so it goes no deeper.
        if (module < kNarrowestBar)
            return DrawBarcode(painter, scale, area, text, true);
        barsWidth = module * symbol->width;
        barsHeight = area.height();
    }
    const double left = area.left() + (area.width() - barsWidth) / 2;
    const double top = area.top() + (area.height() - barsHeight) / 2;
    // Height is scaled apart from width: Code 128 bars are stretched to fill the area, while a QR
    // code, given equal width and height above, stays square.
    const double yScale = barsHeight / double(vector->height);
    for (const zint_vector_rect *rect = vector->rectangles; rect; rect = rect->next) {
        if (rect->colour != -1 && rect->colour != 7)
            continue;
        // From vector units to modules, then millimetres, then device units. With 2 units a module
        // and modules of 0.33 mm, x = 22 lies 3.63 mm right of `left`.
        const QRectF bar((left + rect->x / units * module) * scale, (top + rect->y * yScale) * scale,
                         rect->width / units * module * scale, rect->height * yScale * scale);
        painter.fillRect(bar, Qt::black);
    }
    return !qr ? Drawn::Code128 : qrForLength ? Drawn::QrForLength : Drawn::QrForCharacters;
}

// Each comparison adds 0 or 1, so a number is counted in one of the totals at most, and a Code 128
// in neither.
void Count(Drawn drawn, LabelsWritten &written) {
    written.qrCodes += drawn == Drawn::QrForCharacters;
    written.longNumbers += drawn == Drawn::QrForLength;
}

// The part of a label or card that may hold ink: the die-cut grid is where the sheet has it, but
// what is printed stays kInkMargin inside the page's edges.
QRectF Inked(const QRectF &content) {
    // In a label at the page's left edge, content starting at 3 mm is moved to start at 5. The
    // text and bars are then centred in what remains, not in the label as cut.
    return content.intersected(QRectF(kInkMargin, kInkMargin, 210 - 2 * kInkMargin, 297 - 2 * kInkMargin));
}

// The sheets' one drawing, in millimetres: into the PDF, or into a picture of its first page for the
// window's preview.
class SheetPainter {
  public:
    explicit SheetPainter(const QString &title)
        : memory_(std::make_unique<PdfInMemory>()), writer_(std::make_unique<QPdfWriter>(&memory_->buffer)) {
        // With no page margins, the painter's origin is the corner of the paper, which the
        // millimetre positions of the sheets count from.
        SetUpA4Pdf(*writer_, title, QMarginsF(0, 0, 0, 0), 600);
        device_ = writer_.get();
        if (!painter_.begin(device_))
            throw TransferError(QStringLiteral("无法写成 PDF 文件。"));
        // Device units per millimetre: at 600 dots an inch, about 23.6.
        scale_ = writer_->resolution() / 25.4;
    }
    // The first page only: an A4 page `page` wide, its points as many pixels as the PDF's.
    explicit SheetPainter(QImage &page) {
        scale_ = page.width() / 210.0;
        // Set before painting begins, so that font sizes in points are worked out at the page's
        // own scale. A picture 840 pixels wide has 4 pixels a millimetre, hence 4000 dots a metre.
        page.setDotsPerMeterX(int(scale_ * 1000));
        page.setDotsPerMeterY(int(scale_ * 1000));
        page.fill(Qt::white);
        device_ = &page;
        painter_.begin(device_);
        painter_.setRenderHint(QPainter::Antialiasing);
        painter_.setRenderHint(QPainter::TextAntialiasing);
    }

    QPainter &painter() { return painter_; }
    double scale() const { return scale_; }
    int pages() const { return pages_; }
    // False for the preview, which ends with its first page.
    bool newPage() {
        // Having no writer is what tells the preview from the PDF, here and in the two methods
        // below that test it.
        if (!writer_)
            return false;
        writer_->newPage();
        ++pages_;
        return true;
    }

    void text(const QRectF &mm, const QString &s, const QFont &font, Qt::Alignment flags = Qt::AlignCenter) {
        painter_.setFont(font);
        painter_.setPen(Qt::black);
        const QRectF r(mm.left() * scale_, mm.top() * scale_, mm.width() * scale_, mm.height() * scale_);
        // Measured for the device drawn on. Metrics for the screen would have another resolution,
        // and the text would be cut at the wrong width.
        const QFontMetricsF metrics(font, device_);
        painter_.drawText(r, int(flags), metrics.elidedText(s, Qt::ElideRight, r.width()));
    }
    // Before anything else: the characters beyond U+FFFF of every text the sheet will hold
    // (PdfTextLayer.h). The preview needs none.
    void drawBeyondBmpFirst(const std::vector<char32_t> &characters) {
        // What this returns is kept until finish(), which needs it to complete the PDF's text.
        if (writer_)
            drawnFirst_ = DrawBeyondBmpFirst(painter_, characters, PdfFont(10), PdfFont(10, true));
    }
    void line(double x1, double y1, double x2, double y2, double widthMm) {
        painter_.setPen(QPen(Qt::black, widthMm * scale_));
        painter_.drawLine(QPointF(x1 * scale_, y1 * scale_), QPointF(x2 * scale_, y2 * scale_));
    }

    // The sheets given up halfway: nothing is written.
    void abandon() { painter_.end(); }

    // The PDF put in place; the preview (no `out`) only ends its painting.
    void finish(OutputFile *out) {
        // The preview passes a null `out`, so it has to leave before `out` is used.
        if (!writer_) {
            painter_.end();
            return;
        }
        // Ending the painter completes the PDF, so the bytes can be taken from memory only after
        // this.
        if (!painter_.end())
            throw TransferError(
                QStringLiteral("无法写入 PDF 文件 %1。").arg(QDir::toNativeSeparators(out->target())));
        QByteArray pdf = memory_->take();
        MapPdfTextToIdeographs(pdf, PdfFont(10));
        AddCharactersBeyondBmp(pdf, drawnFirst_);
        out->write(pdf);
        // Comes last, so that an exception in any step before it leaves the file not put in place.
        out->putInPlace();
    }

  private:
    // The order of these members matters: the writer writes into the buffer and the painter paints
    // on the writer, so each is declared after what it uses and destroyed before it.
    std::unique_ptr<PdfInMemory> memory_;
    std::unique_ptr<QPdfWriter> writer_;
    QPaintDevice *device_ = nullptr;
    QPainter painter_;
    double scale_ = 1;
    // Starts at 1 because a PDF writer opens with its first page; newPage() counts the later ones.
    int pages_ = 1;
    std::vector<char32_t> drawnFirst_;
};

void DrawBookLabel(SheetPainter &p, const QRectF &label, const BookLabel &book, LabelsWritten &written) {
    // Paddings and text height shrink with small labels. At 70 × 37 mm they are 3, 2 and 4.5 mm;
    // at 48.5 × 25.4 mm about 2.4, 1.5 and 4.3.
    const double padX = std::min(3.0, label.width() * 0.05), padY = std::min(2.0, label.height() * 0.06);
    const double textHeight = std::min(4.5, label.height() * 0.17);
    const QRectF inner = Inked(label.adjusted(padX, padY, -padX, -padY));
    p.text(QRectF(inner.left(), inner.top(), inner.width(), textHeight), book.title, PdfFont(7.5));
    const QRectF numberLine(inner.left(), inner.bottom() - textHeight, inner.width(), textHeight);
    p.text(numberLine, book.number, PdfFont(9, true));
    // The bars get what the title above and the number below leave over, with half a millimetre of
    // space on either side.
    QRectF bars(inner.left(), inner.top() + textHeight + 0.5, inner.width(),
                inner.height() - 2 * textHeight - 1);
    // Bars are held to 18 mm and kept centred. A 37 mm label clear of the page's edges has 37 - 4
    // - 9 - 1 = 23 mm for them, so 2.5 mm goes from the top and the bottom. Both amounts are
    // worked out before adjust() changes the height.
    if (bars.height() > 18)
        bars.adjust(0, (bars.height() - 18) / 2, 0, -(bars.height() - 18) / 2);
    Count(DrawBarcode(p.painter(), p.scale(), bars, book.number), written);
}

void DrawReaderCard(SheetPainter &p, const QRectF &card, const ReaderCard &reader, LabelsWritten &written) {
    // A 54 mm card leaves 48 mm inside. Down from its top: heading to 7, rule at 7.5, name 9 to
    // 16, class and identity 16.5 to 21.5, barcode 22.5 to 38.5, card number 43 to 48. A change to
    // one offset has to keep clear of the next.
    const QRectF inner = Inked(card.adjusted(4, 3, -4, -3));
    p.text(QRectF(inner.left(), inner.top(), inner.width(), 7), QStringLiteral("借书证"), PdfFont(12, true));
    p.line(inner.left(), inner.top() + 7.5, inner.right(), inner.top() + 7.5, 0.2);
    p.text(QRectF(inner.left(), inner.top() + 9, inner.width(), 7), reader.name, PdfFont(14, true));
    p.text(QRectF(inner.left(), inner.top() + 16.5, inner.width(), 5),
           QStringLiteral("班级：%1　身份：%2").arg(reader.className, reader.identity), PdfFont(9));
    Count(DrawBarcode(p.painter(), p.scale(), QRectF(inner.left(), inner.top() + 22.5, inner.width(), 16),
                      reader.card),
          written);
    p.text(QRectF(inner.left(), inner.bottom() - 5, inner.width(), 5), reader.card, PdfFont(10, true));
}

// The sheet written out, its pages counted, the progress at its end.
LabelsWritten Finished(SheetPainter &p, OutputFile *out, LabelsWritten written, qint64 total,
                       const LabelsProgress &progress) {
    p.finish(out);
    written.pages = p.pages();
    // The answer is ignored here: the sheets are finished, so there is nothing left to stop.
    if (progress)
        progress(total, total);
    return written;
}

// Ends the painting without finish(), so the output file is not touched. The result is a fresh
// one, with the counts of what had been drawn left out.
LabelsWritten Stopped(SheetPainter &p) {
    p.abandon();
    LabelsWritten stopped;
    stopped.stopped = true;
    return stopped;
}

}  // namespace

const std::vector<LabelSheet> &LabelSheets() {
    // Columns, rows, label width and height, left, top, then the gaps. Each sheet fills A4 with
    // equal margins on opposite sides: for 2x7, 4.65 + 99.1 + 2.5 + 99.1 + 4.65 = 210 and 15.15 +
    // 7 × 38.1 + 15.15 = 297. A new entry can be checked the same way.
    static const std::vector<LabelSheet> sheets{
        {QStringLiteral("3x8"), 3, 8, 70, 37, 0, 0.5, 0, 0},
        {QStringLiteral("3x7"), 3, 7, 70, 42.3, 0, 0.45, 0, 0},
        {QStringLiteral("2x7"), 2, 7, 99.1, 38.1, 4.65, 15.15, 2.5, 0},
        {QStringLiteral("4x10"), 4, 10, 48.5, 25.4, 8, 21.5, 0, 0},
    };
    return sheets;
}

std::optional<LabelSheet> LabelSheetNamed(const QString &name) {
    for (const LabelSheet &sheet : LabelSheets()) {
        if (sheet.name.compare(name, Qt::CaseInsensitive) == 0)
            return sheet;
    }
    return std::nullopt;
}

// Walks both folded texts together, comparing runs of digits by value and other characters one by
// one.
bool NaturalLess(const QString &a, const QString &b) {
    const QString x = FoldKey(a), y = FoldKey(b);
    qsizetype i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
        if (x[i].isDigit() && y[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < x.size() && x[ei].isDigit())
                ++ei;
            while (ej < y.size() && y[ej].isDigit())
                ++ej;
            // The runs are compared as text and not converted to integers, so a number of any
            // length cannot overflow.
            const QStringView dx = QStringView(x).mid(i, ei - i), dy = QStringView(y).mid(j, ej - j);
            // Without leading zeros, the longer run is the larger number.
            qsizetype zi = 0, zj = 0;
            // Stops before the last digit, so a run of zeros keeps one: "000" becomes "0".
            while (zi + 1 < dx.size() && dx[zi] == u'0')
                ++zi;
            while (zj + 1 < dy.size() && dy[zj] == u'0')
                ++zj;
            // "007" against "10" becomes "7" against "10", and the shorter is less. At equal
            // length, comparing the characters gives the numeric order.
            const QStringView nx = dx.mid(zi), ny = dy.mid(zj);
            if (nx.size() != ny.size())
                return nx.size() < ny.size();
            if (const int c = nx.compare(ny); c != 0)
                return c < 0;
            // Equal in value, though perhaps not in length ("01" and "1"), so each side moves past
            // its own run.
            i = ei;
            j = ej;
            continue;
        }
        if (x[i] != y[j])
            return x[i] < y[j];
        ++i;
        ++j;
    }
    // One text has run out, and it is less if the other has something left. "A01" and "A1" both
    // end here, so neither is less and a sort may leave them in either order.
    return x.size() - i < y.size() - j;
}

bool FitsCode128(const QString &text) {
    // Asked separately because all_of is true for an empty text.
    if (text.isEmpty())
        return false;
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

std::vector<BookLabel> ReadBookLabels(const ConnectionPtr &conn, const BookSelection &selection,
                                      QStringList &unknown) {
    using namespace Schema;
    const Recordset rs = Execute(conn, QStringLiteral("SELECT %1, %2, %3 FROM %4")
                                           .arg(QuotedName(Book::Number), QuotedName(Book::Title),
                                                QuotedName(Book::StockedTime), Schema::Table::Book));
    std::vector<BookLabel> books;
    // A list takes precedence: the range and the day are not looked at when it is given.
    if (selection.numbers) {
        // Keyed by the folded number, so a list typed in another letter case still finds its
        // books. Of two rows that fold alike, the later one replaces the earlier.
        QHash<QString, BookLabel> byNumber;
        for (int row = 0; row < rs.RecordCount(); ++row)
            byNumber.insert(FoldKey(rs.cellText(row, 0)), {rs.cellText(row, 0), rs.cellText(row, 1)});
        // A number given twice yields one label, or one entry in `unknown`. The label shows the
        // number as the store spells it, not as the list does.
        QSet<QString> seen;
        for (const QString &number : *selection.numbers) {
            const QString folded = FoldKey(number);
            if (seen.contains(folded))
                continue;
            seen.insert(folded);
            if (const auto it = byNumber.constFind(folded); it != byNumber.cend())
                books.push_back(*it);
            else
                unknown << number;
        }
        return books;
    }
    for (int row = 0; row < rs.RecordCount(); ++row) {
        const QString number = rs.cellText(row, 0);
        // Both ends belong to the range, in natural order: from "I242-9" to "I242-12" takes
        // "I242-10" but not "I242-100". An empty `from` means no range, whatever `to` holds.
        if (!selection.from.isEmpty() &&
            (NaturalLess(number, selection.from) || NaturalLess(selection.to, number)))
            continue;
        if (selection.addedSince) {
            const std::optional<QDate> day = StockedDay(rs.cellText(row, 2));
            // The day itself counts as since. A book whose stocking time cannot be read as a day
            // is left out. Given with a range, both conditions must hold.
            if (!day || *day < *selection.addedSince)
                continue;
        }
        books.push_back({number, rs.cellText(row, 1)});
    }
    std::sort(books.begin(), books.end(),
              [](const BookLabel &a, const BookLabel &b) { return NaturalLess(a.number, b.number); });
    return books;
}

std::vector<ReaderCard> ReadReaderCards(const ConnectionPtr &conn, const QString &className) {
    using namespace Schema;
    QString sql = QStringLiteral("SELECT %1, %2, %3, %4 FROM %5")
                      .arg(QuotedName(Reader::Card), QuotedName(Reader::Name), QuotedName(Reader::Class),
                           QuotedName(Reader::Identity), Schema::Table::Reader);
    Params params;
    if (!className.isEmpty()) {
        // The class name travels as a bound parameter, so quotes in it cannot change the
        // statement.
        sql += QStringLiteral(" WHERE ") + Sql::Equals(conn->dialect(), Reader::Class);
        params << Value(className);
    }
    const Recordset rs = Execute(conn, sql, params);
    std::vector<ReaderCard> cards;
    cards.reserve(std::size_t(rs.RecordCount()));
    for (int row = 0; row < rs.RecordCount(); ++row)
        cards.push_back({rs.cellText(row, 0), rs.cellText(row, 1), rs.cellText(row, 2), rs.cellText(row, 3)});
    std::sort(cards.begin(), cards.end(), [](const ReaderCard &a, const ReaderCard &b) {
        if (a.className != b.className)
            return NaturalLess(a.className, b.className);
        return NaturalLess(a.card, b.card);
    });
    return cards;
}

namespace {

LabelsWritten DrawBookLabels(SheetPainter &p, const std::vector<BookLabel> &labels, const LabelSheet &sheet,
                             int startAt, OutputFile *out, const LabelsProgress &progress) {
    LabelsWritten written;
    std::vector<char32_t> beyondBmp;
    QSet<char32_t> seen;
    // A pass over all the labels before the first is drawn, since these characters have to be on
    // the page ahead of any other text.
    for (const BookLabel &label : labels) {
        CollectBeyondBmp(label.title, beyondBmp, seen);
        CollectBeyondBmp(label.number, beyondBmp, seen);
    }
    p.drawBeyondBmpFirst(beyondBmp);
    const int perSheet = sheet.columns * sheet.rows;
    // From a place counted from 1 to an index from 0, held to the sheet: on 3x8, a `startAt` of 5
    // gives 4, 0 gives 0 and 30 gives 23.
    int place = std::clamp(startAt, 1, perSheet) - 1;
    const qint64 total = qint64(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i, ++place) {
        // Tested before drawing and not after, so labels that exactly fill a sheet are not
        // followed by a blank page.
        if (place == perSheet) {
            if (!p.newPage())
                break;
            place = 0;
            // Asked once for each new page, with the number of labels already drawn. The page just
            // begun is dropped with the rest if the answer is no.
            if (progress && !progress(qint64(i), total))
                return Stopped(p);
        }
        // Fills row by row. On 3x8, place 4 is column 1, row 1, with its corner at 70 mm from the
        // left and 0.5 + 37 = 37.5 mm from the top.
        const int column = place % sheet.columns, row = place / sheet.columns;
        const QRectF label(sheet.left + column * (sheet.width + sheet.gapX),
                           sheet.top + row * (sheet.height + sheet.gapY), sheet.width, sheet.height);
        DrawBookLabel(p, label, labels[i], written);
        ++written.labels;
    }
    return Finished(p, out, written, total, progress);
}

LabelsWritten DrawReaderCards(SheetPainter &p, const std::vector<ReaderCard> &cards, OutputFile *out,
                              const LabelsProgress &progress) {
    constexpr double kWidth = 85.6, kHeight = 54;
    constexpr int kColumns = 2, kRows = 5;
    // Centres the block of ten cards: 19.4 mm at the left and 13.5 mm at the top. The cut marks
    // reach 7 mm beyond it, to 6.5 mm from the page's top. They do not go through Inked, so a
    // change to these sizes must itself keep them out of the ink margin.
    constexpr double kLeft = (210 - kColumns * kWidth) / 2, kTop = (297 - kRows * kHeight) / 2;
    constexpr double kMarkGap = 2, kMarkLength = 5;
    LabelsWritten written;
    std::vector<char32_t> beyondBmp;
    QSet<char32_t> seen;
    for (const ReaderCard &card : cards) {
        for (const QString *text : {&card.card, &card.name, &card.className, &card.identity})
            CollectBeyondBmp(*text, beyondBmp, seen);
    }
    p.drawBeyondBmpFirst(beyondBmp);
    // Short lines outside the block, in line with each card edge: one above and below for every
    // column edge, one left and right for every row edge. None crosses a card.
    auto cutMarks = [&] {
        const double right = kLeft + kColumns * kWidth, bottom = kTop + kRows * kHeight;
        for (int c = 0; c <= kColumns; ++c) {
            const double x = kLeft + c * kWidth;
            p.line(x, kTop - kMarkGap - kMarkLength, x, kTop - kMarkGap, 0.15);
            p.line(x, bottom + kMarkGap, x, bottom + kMarkGap + kMarkLength, 0.15);
        }
        for (int r = 0; r <= kRows; ++r) {
            const double y = kTop + r * kHeight;
            p.line(kLeft - kMarkGap - kMarkLength, y, kLeft - kMarkGap, y, 0.15);
            p.line(right + kMarkGap, y, right + kMarkGap + kMarkLength, y, 0.15);
        }
    };
    const qint64 total = qint64(cards.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const int place = int(i % (kColumns * kRows));
        if (place == 0) {
            // The first page is already open, so a new one is begun only from the eleventh card
            // on.
            if (i > 0) {
                if (!p.newPage())
                    break;
                if (progress && !progress(qint64(i), total))
                    return Stopped(p);
            }
            // Drawn again on each page, before its first card.
            cutMarks();
        }
        const int column = place % kColumns, row = place / kColumns;
        const QRectF card(kLeft + column * kWidth, kTop + row * kHeight, kWidth, kHeight);
        DrawReaderCard(p, card, cards[i], written);
        ++written.labels;
    }
    return Finished(p, out, written, total, progress);
}

}  // namespace

LabelsWritten WriteBookLabels(const std::vector<BookLabel> &labels, const LabelSheet &sheet, int startAt,
                              OutputFile &out, const LabelsProgress &progress) {
    // Giving a title picks the constructor that makes a PDF; the previews below give a picture
    // instead.
    SheetPainter p(QStringLiteral("图书条码标签"));
    return DrawBookLabels(p, labels, sheet, startAt, &out, progress);
}

LabelsWritten WriteReaderCards(const std::vector<ReaderCard> &cards, OutputFile &out,
                               const LabelsProgress &progress) {
    SheetPainter p(QStringLiteral("读者借书证"));
    return DrawReaderCards(p, cards, &out, progress);
}

int PaintBookLabelsPreview(const std::vector<BookLabel> &labels, const LabelSheet &sheet, int startAt,
                           QImage &page) {
    SheetPainter p(page);
    // A null `out` is allowed here because a painter on a picture has no writer. The loop breaks
    // when the page is full, so `labels` is the number on that page, fewer than a full sheet if
    // `startAt` skips places.
    return DrawBookLabels(p, labels, sheet, startAt, nullptr, {}).labels;
}

int PaintReaderCardsPreview(const std::vector<ReaderCard> &cards, QImage &page) {
    SheetPainter p(page);
    return DrawReaderCards(p, cards, nullptr, {}).labels;
}
