/*
 * Draws the library's report as a PDF in memory and puts it in place as a file once it is
 * complete. WriteReport reads the counts, overdue loans and categories first, then draws the title
 * page, the overdue lists class by class, the category table and the bar chart. The drawing
 * functions share one ReportPainter, whose y position in millimetres runs down the page: they draw
 * at it, advance it, and ask whether a block fits before drawing it. After each part a progress
 * callback may stop the work, and then nothing is written to the output.
 */
#include "transfer/Report.h"

#include "db/Dialect.h"
#include "db/Schema.h"
#include "db/Statements.h"
#include "transfer/Export.h"
#include "transfer/PdfPages.h"
#include "transfer/PdfTextLayer.h"
#include "transfer/TransferError.h"

#include <QDir>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QSet>

#include <algorithm>

namespace {

// Reads the first field of the first row, or 0 when there is no row.
qint64 Count(const ConnectionPtr &conn, const QString &sql, const Params &params = {}) {
    const Recordset rs = Execute(conn, sql, params);
    return rs.Eof() ? 0 : rs.Field(0).toInteger();
}

// `lent` counts some of the same rows as `held`, so the difference, the books on the shelf, is
// never below zero.
struct Category {
    QString name;
    qint64 held = 0;
    qint64 lent = 0;
};

// Categories that differ only in letter case, as the dialect's key sees it, fall into one group.
// An empty table gives no groups and so an empty list. Books without a category are shown under a
// name of their own.
std::vector<Category> ReadCategories(const ConnectionPtr &conn) {
    using namespace Schema;
    const Dialect &sql = conn->dialect();
    const QString category = QuotedName(Book::Category);
    const Recordset rs = Execute(
        conn,
        QStringLiteral(
            "SELECT %1, count(*), sum(CASE WHEN %2 THEN 1 ELSE 0 END) FROM %3 GROUP BY %4 ORDER BY %4")
            .arg(sql.caseBlindGroupValue(category, category), Sql::Equals(sql, Book::Status),
                 Schema::Table::Book, sql.caseBlindKey(category)),
        {Status::Lent});
    std::vector<Category> categories;
    for (int row = 0; row < rs.RecordCount(); ++row) {
        const QString name = rs.cellText(row, 0);
        categories.push_back({name.isEmpty() ? QStringLiteral("（未分类）") : name,
                              rs.cell(row, 1).toInteger(), rs.cell(row, 2).toInteger()});
    }
    // Largest first. The sort is stable, so equal counts keep the order of the query: 5, 9, 5
    // becomes 9, 5, 5 with the two fives as they came.
    std::stable_sort(categories.begin(), categories.end(),
                     [](const Category &a, const Category &b) { return a.held > b.held; });
    return categories;
}

const QColor kHeldColour(50, 100, 190);
const QColor kLentColour(230, 140, 40);
const QColor kRuleColour(150, 150, 150);
const QColor kStripeColour(238, 242, 250);

// Draws pages top to bottom in millimetres; starts a new page when the next block does not fit.
class ReportPainter {
  public:
    // The writer must be set up before this, because its resolution and page size are read here.
    // scale_ is dots per millimetre, about 11.8 at 300 dots an inch. Beginning to paint already
    // opens the first page, so the count starts at 1 without newPage().
    explicit ReportPainter(QPdfWriter &writer) : writer_(writer), painter_(&writer) {
        if (!painter_.isActive())
            throw TransferError(QStringLiteral("无法写入 PDF 文件。"));
        scale_ = writer.resolution() / 25.4;
        measurePage();
        pages_ = 1;
    }

    QPainter &painter() { return painter_; }
    double width() const { return width_; }
    double y() const { return y_; }
    int pages() const { return pages_; }
    void advance(double mm) { y_ += mm; }
    // The lowest 10 mm are kept for the footer: on a text area 270 mm high, blocks may reach 260,
    // and the footer line takes 264 to 270.
    bool fits(double mm) const { return y_ + mm <= height_ - kFooter; }

    // The order matters. The footer is drawn first, while the old page, its number and its size
    // still hold. A new orientation takes effect with the next newPage() of the writer, so it is
    // set before that call and the area measured again. Without an argument the new page is
    // portrait, even after a landscape one.
    void newPage(QPageLayout::Orientation orientation = QPageLayout::Portrait) {
        footer();
        if (orientation != writer_.pageLayout().orientation()) {
            writer_.setPageOrientation(orientation);
            measurePage();
        }
        writer_.newPage();
        ++pages_;
        y_ = 0;
    }
    QPageLayout::Orientation orientation() const { return writer_.pageLayout().orientation(); }
    // The width of the page's text area in the other orientation.
    double widthIn(QPageLayout::Orientation orientation) const {
        // A copy of the layout is turned, so asking does not change the page being drawn.
        QPageLayout layout = writer_.pageLayout();
        layout.setOrientation(orientation);
        return layout.paintRect(QPageLayout::Millimeter).width();
    }
    void ensure(double mm) {
        if (!fits(mm))
            newPage();
    }
    // newPage() draws the footer of the page it leaves, so the last page gets its footer only from
    // here. Call it once, after all drawing.
    void finish() { footer(); }

    QFont font(double points, bool bold = false) const { return PdfFont(points, bold); }

    QRectF rect(double x, double top, double w, double h) const {
        return QRectF(x * scale_, top * scale_, w * scale_, h * scale_);
    }

    // How wide `s` is drawn, in millimetres.
    double textWidth(const QString &s, const QFont &f) const {
        // The metrics are made for the writer, so they measure in its dots, as the painter draws;
        // measured for a screen, the widths would not match the page.
        return QFontMetricsF(f, &writer_).horizontalAdvance(s) / scale_;
    }
    // How tall `s` is when wrapped within `w` millimetres.
    double wrappedHeight(double w, const QString &s, const QFont &f, int wrap) const {
        // The rectangle is made far taller than a page so that only the width limits the wrapping.
        return QFontMetricsF(f, &writer_).boundingRect(QRectF(0, 0, w * scale_, 1e6), wrap, s).height() /
               scale_;
    }
    // Wrapped within its cell, never cut.
    void wrappedText(double x, double w, double h, const QString &s, const QFont &f, Qt::Alignment flags,
                     int wrap) {
        painter_.setFont(f);
        painter_.setPen(Qt::black);
        painter_.drawText(rect(x, y_, w, h), int(flags) | wrap, s);
    }

    // One line, shortened with an ellipsis when it is too long; table cells use wrappedText()
    // instead. Neither moves y, so several texts can stand side by side before the caller
    // advances.
    void text(double x, double w, double h, const QString &s, const QFont &f,
              Qt::Alignment flags = Qt::AlignLeft | Qt::AlignVCenter, const QColor &colour = Qt::black) {
        painter_.setFont(f);
        painter_.setPen(colour);
        const QFontMetricsF metrics(f, &writer_);
        painter_.drawText(rect(x, y_, w, h), int(flags),
                          metrics.elidedText(s, Qt::ElideRight, w * scale_ - 2));
    }

    void fill(double x, double top, double w, double h, const QColor &colour) {
        painter_.fillRect(rect(x, top, w, h), colour);
    }

    void rule(double top) {
        painter_.setPen(QPen(kRuleColour, 0.2 * scale_));
        painter_.drawLine(QPointF(0, top * scale_), QPointF(width_ * scale_, top * scale_));
    }

    void setFooterText(const QString &text) { footerText_ = text; }

    // Characters beyond U+FFFF kept in the text layer (PdfTextLayer.h).
    std::vector<char32_t> drawBeyondBmpFirst(const std::vector<char32_t> &characters) {
        return DrawBeyondBmpFirst(painter_, characters, font(10), font(10, true));
    }

  private:
    static constexpr double kFooter = 10;

    void measurePage() {
        const QRectF page = writer_.pageLayout().paintRect(QPageLayout::Millimeter);
        width_ = page.width();
        height_ = page.height();
    }

    void footer() {
        // text() draws at y_, so y_ is moved to the footer line for a moment and put back.
        const double saved = y_;
        y_ = height_ - 6;
        text(0, width_, 6, QStringLiteral("%1　　第 %2 页").arg(footerText_).arg(pages_), font(8),
             Qt::AlignHCenter | Qt::AlignVCenter, kRuleColour);
        y_ = saved;
    }

    QPdfWriter &writer_;
    QPainter painter_;
    double scale_ = 1;
    double width_ = 0, height_ = 0, y_ = 0;
    int pages_ = 0;
    QString footerText_;
};

// `share` counts only among the columns that are not whole; for a whole column it is ignored.
struct TableColumn {
    QString title;
    double share;  // of what the whole columns leave, for a column whose texts wrap
    bool right = false;
    bool whole = false;  // an identifier, a name, a date or a count: as wide as its widest text
};

constexpr double kRowHeight = 7;
constexpr double kCellPadding = 2;
// The least a wrapping column (a title) may keep before the page turns landscape.
constexpr double kLeastWrapWidth = 40;

QFont CellFont(const ReportPainter &p, bool header) {
    return p.font(9.5, header);
}

// Each column's width in millimetres: the whole columns as wide as their widest text (header
// included), the others sharing the rest. When even a landscape page cannot hold the whole
// columns, they share the page too and wrap anywhere: narrower, but never cut.
struct ColumnWidths {
    // `wrap` also tells whether the whole columns kept their natural width: TextWrapAnywhere means
    // they were squeezed, and ColumnsFit goes by that.
    std::vector<double> widths;
    int wrap = Qt::TextWordWrap;
};

// On a page 180 mm wide, whole columns of 130 leave 50 to a single wrapping column. If they need
// 150, the 30 left is under the least 40, so they are scaled by 140/150 and the wrapping column
// gets 40; the sum is 180 again.
ColumnWidths LayOutColumns(const ReportPainter &p, double pageWidth, const std::vector<TableColumn> &columns,
                           const std::vector<QStringList> &rows) {
    ColumnWidths layout;
    layout.widths.assign(columns.size(), 0);
    double whole = 0, shares = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (!columns[c].whole) {
            shares += columns[c].share;
            continue;
        }
        // The title is measured in bold and the cells in the regular weight, as TableRow draws
        // them. A row shorter than the columns counts as having empty cells.
        double widest = p.textWidth(columns[c].title, CellFont(p, true));
        for (const QStringList &row : rows)
            widest = std::max(widest, p.textWidth(row.value(qsizetype(c)), CellFont(p, false)));
        // Padding is added twice here, but RowHeight and TableRow take it off only once. The
        // widest text thus has 2 mm to spare and does not wrap through rounding.
        layout.widths[c] = widest + 2 * kCellPadding;
        whole += layout.widths[c];
    }
    const double left = pageWidth - whole;
    // With whole columns only there is nothing to keep free, and the divisions by `shares` below
    // are not reached.
    const double wrapping = shares > 0 ? kLeastWrapWidth : 0;
    if (left < wrapping) {
        // Everything shares the page in proportion to its natural width.
        const double scale = (pageWidth - wrapping) / whole;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (columns[c].whole)
                layout.widths[c] *= scale;
            else
                layout.widths[c] = wrapping * columns[c].share / shares;
        }
        layout.wrap = Qt::TextWrapAnywhere;
        return layout;
    }
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (!columns[c].whole)
            layout.widths[c] = left * columns[c].share / shares;
    }
    return layout;
}

// Whether the whole columns leave a wrapping column its least width on a page this wide.
bool ColumnsFit(const ReportPainter &p, double pageWidth, const std::vector<TableColumn> &columns,
                const std::vector<QStringList> &rows) {
    return LayOutColumns(p, pageWidth, columns, rows).wrap == Qt::TextWordWrap;
}

// The tallest wrapped cell plus 2 mm, but at least 7 mm: a cell 9.5 mm high makes a row of 11.5.
// It must measure with the same width, font and wrapping as TableRow, or texts would run out of
// their rows.
double RowHeight(const ReportPainter &p, const ColumnWidths &layout, const QStringList &cells, bool header) {
    double height = kRowHeight;
    for (std::size_t c = 0; c < layout.widths.size(); ++c)
        height = std::max(height, p.wrappedHeight(layout.widths[c] - kCellPadding, cells.value(qsizetype(c)),
                                                  CellFont(p, header), layout.wrap) +
                                      2);
    return height;
}

// Draws at the current position and moves below the row. It does not change pages itself, so
// callers compare RowHeight with fits() first.
void TableRow(ReportPainter &p, const std::vector<TableColumn> &columns, const ColumnWidths &layout,
              const QStringList &cells, bool header, bool stripe) {
    const double height = RowHeight(p, layout, cells, header);
    // The stripe goes down before the texts, which it would otherwise cover.
    if (stripe)
        p.fill(0, p.y(), p.width(), height, kStripeColour);
    double x = 0;
    const QFont font = CellFont(p, header);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const double w = layout.widths[c];
        p.wrappedText(x + kCellPadding / 2, w - kCellPadding, height, cells.value(qsizetype(c)), font,
                      (columns[c].right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, layout.wrap);
        x += w;
    }
    p.advance(height);
    if (header)
        p.rule(p.y());
}

// Takes 23 mm of the page with a subtitle and 16 without.
void Heading(ReportPainter &p, const QString &title, const QString &subtitle) {
    p.text(0, p.width(), 12, title, p.font(18, true));
    p.advance(12);
    if (!subtitle.isEmpty()) {
        p.text(0, p.width(), 7, subtitle, p.font(10), Qt::AlignLeft | Qt::AlignVCenter, QColor(80, 80, 80));
        p.advance(7);
    }
    p.advance(4);
}

QString DateText(const QDateTime &time) {
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Draws on the page the painter opened with, so it calls no newPage(). The counts stand in a block
// 60% of the page wide, with 20% free on either side, while the rules run across the full width.
void TitlePage(ReportPainter &p, const QDateTime &now, const QList<QPair<QString, qint64>> &counts) {
    p.advance(50);
    p.text(0, p.width(), 20, QStringLiteral("图书馆报告"), p.font(30, true),
           Qt::AlignHCenter | Qt::AlignVCenter);
    p.advance(22);
    p.text(0, p.width(), 10, now.toString(QStringLiteral("yyyy年M月d日 HH:mm")), p.font(13),
           Qt::AlignHCenter | Qt::AlignVCenter);
    p.advance(30);
    const double boxWidth = p.width() * 0.6, left = p.width() * 0.2;
    for (const auto &[label, value] : counts) {
        p.rule(p.y());
        p.text(left, boxWidth * 0.6, 14, label, p.font(14));
        p.text(left + boxWidth * 0.6, boxWidth * 0.4, 14, QString::number(value), p.font(14, true),
               Qt::AlignRight | Qt::AlignVCenter);
        p.advance(14);
    }
    p.rule(p.y());
}

// Each returns false once `step` said to stop.
bool OverduePages(ReportPainter &p, const std::vector<OverdueLoan> &loans, const QDateTime &now,
                  const std::function<bool()> &step) {
    const std::vector<TableColumn> columns{
        {QStringLiteral("借书证号"), 0, false, true}, {QStringLiteral("姓名"), 0, false, true},
        {QStringLiteral("图书编号"), 0, false, true}, {QStringLiteral("书名"), 1},
        {QStringLiteral("借书时间"), 0, false, true}, {QStringLiteral("应还时间"), 0, false, true},
        {QStringLiteral("超期天数"), 0, true, true}};
    QStringList header;
    for (const TableColumn &c : columns)
        header << c.title;
    // Without loans there is still a page that says so. `step` is not called, which agrees with
    // WriteReport counting no classes.
    if (loans.empty()) {
        p.newPage();
        Heading(p, QStringLiteral("超期未还的图书"), DateText(now));
        p.text(0, p.width(), 8, QStringLiteral("没有超期未还的图书。"), p.font(11));
        p.advance(8);
        return true;
    }
    std::vector<QStringList> rows;
    rows.reserve(loans.size());
    // The rows keep the order of the loans, so one index serves for both.
    for (const OverdueLoan &loan : loans)
        rows.push_back({loan.card, loan.name, loan.book, loan.title,
                        loan.lent.toString(QStringLiteral("yyyy-MM-dd")),
                        loan.due.toString(QStringLiteral("yyyy-MM-dd")), QString::number(loan.daysOverdue)});
    // One layout for every class, on portrait pages unless the numbers leave the titles too little.
    const QPageLayout::Orientation orientation =
        ColumnsFit(p, p.widthIn(QPageLayout::Portrait), columns, rows) ? QPageLayout::Portrait
                                                                       : QPageLayout::Landscape;
    const ColumnWidths layout = LayOutColumns(p, p.widthIn(orientation), columns, rows);
    std::size_t i = 0;
    while (i < loans.size()) {
        const QString className = loans[i].className;
        // For the classes A, A, B the first run is 0 up to but not including 2, and the heading
        // counts 2 books.
        std::size_t end = i;
        while (end < loans.size() && loans[end].className == className)
            ++end;
        // Each class on pages of its own, so that its list can go to its teacher.
        p.newPage(orientation);
        const QString shownClass = className.isEmpty() ? QStringLiteral("（没有班级）") : className;
        Heading(p, QStringLiteral("%1　超期未还的图书").arg(shownClass),
                QStringLiteral("%1 册，统计到 %2").arg(end - i).arg(DateText(now)));
        TableRow(p, columns, layout, header, true, false);
        for (std::size_t r = i; r < end; ++r) {
            // Looked at before the row is drawn, so a row is not split between pages. A page that
            // continues a list repeats the heading and the column titles.
            if (!p.fits(RowHeight(p, layout, rows[r], false))) {
                p.newPage(orientation);
                Heading(p, QStringLiteral("%1（续）").arg(shownClass), QString());
                TableRow(p, columns, layout, header, true, false);
            }
            // Striping counts from the start of the class, not of the page, so every class begins
            // with a plain row.
            TableRow(p, columns, layout, rows[r], false, (r - i) % 2 == 1);
        }
        i = end;
        if (!step())
            return false;
    }
    return true;
}

bool CollectionPages(ReportPainter &p, const std::vector<Category> &categories,
                     const std::function<bool()> &step) {
    // Back to portrait, whatever the overdue pages used. This has to come before p.width() is read
    // for the table's layout.
    p.newPage();
    Heading(p, QStringLiteral("藏书分类"), QStringLiteral("每个分类的藏书和借出册数"));
    const std::vector<TableColumn> columns{{QStringLiteral("分类"), 1},
                                           {QStringLiteral("藏书"), 0, true, true},
                                           {QStringLiteral("借出"), 0, true, true},
                                           {QStringLiteral("在馆"), 0, true, true}};
    const QStringList header{QStringLiteral("分类"), QStringLiteral("藏书"), QStringLiteral("借出"),
                             QStringLiteral("在馆")};
    std::vector<QStringList> rows;
    rows.reserve(categories.size());
    // What is on the shelf is worked out, not read: 12 held and 5 lent leave 7.
    for (const Category &c : categories)
        rows.push_back(
            {c.name, QString::number(c.held), QString::number(c.lent), QString::number(c.held - c.lent)});
    const ColumnWidths layout = LayOutColumns(p, p.width(), columns, rows);
    TableRow(p, columns, layout, header, true, false);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (!p.fits(RowHeight(p, layout, rows[r], false))) {
            p.newPage();
            Heading(p, QStringLiteral("藏书分类（续）"), QString());
            TableRow(p, columns, layout, header, true, false);
        }
        TableRow(p, columns, layout, rows[r], false, r % 2 == 1);
    }
    // The first of two steps here; the other follows the chart.
    if (!step())
        return false;

    // The chart: one pair of bars per category, held and lent, on one scale.
    p.newPage();
    Heading(p, QStringLiteral("藏书与借出（按分类）"), QString());
    const double legendY = p.y();
    p.fill(0, legendY + 1.5, 4, 4, kHeldColour);
    p.text(5, 30, 7, QStringLiteral("藏书"), p.font(9));
    p.fill(30, legendY + 1.5, 4, 4, kLentColour);
    p.text(35, 30, 7, QStringLiteral("借出"), p.font(9));
    p.advance(10);
    // Starting from 1 keeps the division for the bars from being by zero.
    qint64 most = 1;
    for (const Category &c : categories)
        most = std::max(most, c.held);
    // On a page 180 mm wide the labels take 50.4, the bars 104.4, and the numbers begin at 156.8,
    // which leaves them 23.2.
    const double labelWidth = p.width() * 0.28, barsWidth = p.width() * 0.58,
                 numberLeft = labelWidth + barsWidth + 2;
    constexpr double kPair = 9;
    for (const Category &c : categories) {
        if (!p.fits(kPair)) {
            p.newPage();
            Heading(p, QStringLiteral("藏书与借出（按分类，续）"), QString());
        }
        const double top = p.y();
        p.text(0, labelWidth - 2, kPair - 1, c.name, p.font(9), Qt::AlignRight | Qt::AlignVCenter);
        // The bars are proportional to the largest category: with 200 as the most and 104.4 mm for
        // the bars, 50 held books give 26.1 mm. Lent books use the same divisor, so the two bars
        // can be compared.
        p.fill(labelWidth, top + 0.5, barsWidth * double(c.held) / double(most), 3.5, kHeldColour);
        p.fill(labelWidth, top + 4.2, barsWidth * double(c.lent) / double(most), 3.5, kLentColour);
        p.text(numberLeft, p.width() - numberLeft, kPair - 1,
               QStringLiteral("%1 / %2").arg(c.held).arg(c.lent), p.font(8));
        p.advance(kPair);
    }
    return step();
}

}  // namespace

// Everything is read before drawing begins, and the output is touched only after the whole PDF is
// made. When `progress` asks to stop, the result has no pages and is marked as stopped, and `out`
// has not been written to; failures leave as exceptions.
ReportSummary WriteReport(const ConnectionPtr &conn, const QDateTime &now, OutputFile &out,
                          const ReportProgress &progress) {
    using namespace Schema;
    const qint64 books = Count(conn, QStringLiteral("SELECT count(*) FROM %1").arg(Schema::Table::Book));
    // Counted from the loan table, whereas the lent books of each category are counted by the
    // book's status.
    const qint64 lent = Count(conn, QStringLiteral("SELECT count(*) FROM %1").arg(Schema::Table::Loan));
    const qint64 readers = Count(conn, QStringLiteral("SELECT count(*) FROM %1").arg(Schema::Table::Reader));
    const std::vector<OverdueLoan> overdue = ReadOverdueLoans(conn, now);
    const std::vector<Category> categories = ReadCategories(conn);

    // Buffer, writer and painter are declared in this order so that they go in the reverse one:
    // each writes into the one before it and must not outlive it.
    PdfInMemory memory;
    QPdfWriter writer(&memory.buffer);
    SetUpA4Pdf(writer, QStringLiteral("图书馆报告"), QMarginsF(15, 15, 15, 12), 300);

    qint64 classes = 0;
    // Adds one wherever a class begins, by the same comparison of neighbours as OverduePages. A,
    // A, B gives 2 classes and a total of 4 with the two steps of CollectionPages, so the last
    // step reaches the total.
    for (std::size_t i = 0; i < overdue.size(); ++i)
        classes += i == 0 || overdue[i].className != overdue[i - 1].className;
    const qint64 total = classes + 2;
    qint64 done = 0;
    auto step = [&] {
        ++done;
        // Without a callback the work runs to its end.
        return !progress || progress(done, total);
    };

    // The characters beyond U+FFFF have to be known before any page text is drawn, so they are
    // gathered from the data first. A new text column taken from the data has to be added here as
    // well.
    std::vector<char32_t> beyondBmp;
    QSet<char32_t> seen;
    for (const OverdueLoan &loan : overdue) {
        for (const QString *text : {&loan.card, &loan.name, &loan.className, &loan.book, &loan.title})
            CollectBeyondBmp(*text, beyondBmp, seen);
    }
    for (const Category &category : categories)
        CollectBeyondBmp(category.name, beyondBmp, seen);

    ReportPainter p(writer);
    // Comes before the title page. The list it returns is needed again after drawing, by
    // AddCharactersBeyondBmp.
    const std::vector<char32_t> drawnFirst = p.drawBeyondBmpFirst(beyondBmp);
    p.setFooterText(QStringLiteral("图书馆报告 %1").arg(now.toString(QStringLiteral("yyyy-MM-dd"))));
    TitlePage(p, now,
              {{QStringLiteral("藏书（册）"), books},
               {QStringLiteral("借出（册）"), lent},
               {QStringLiteral("读者（位）"), readers},
               {QStringLiteral("超期未还（册）"), qint64(overdue.size())}});
    if (!OverduePages(p, overdue, now, step) || !CollectionPages(p, categories, step)) {
        // The painter is ended by hand so that it lets go of the writer in order; what is in
        // memory is dropped.
        p.painter().end();
        return {0, true};
    }
    p.finish();
    const int pages = p.pages();
    // Ending the painter completes the PDF in the buffer, so this must come after the last footer
    // and before the bytes are taken.
    if (!p.painter().end())
        throw TransferError(
            QStringLiteral("无法写入 PDF 文件 %1。").arg(QDir::toNativeSeparators(out.target())));
    QByteArray pdf = memory.take();
    // Both calls change the finished bytes in place, so they stand between taking the PDF from
    // memory and writing it out.
    MapPdfTextToIdeographs(pdf, p.font(10));
    AddCharactersBeyondBmp(pdf, drawnFirst);
    out.write(pdf);
    // The last step: a fault before this line leaves by an exception, and the report is not put in
    // place.
    out.putInPlace();
    return {pages, false};
}
