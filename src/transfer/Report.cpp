#include "transfer/Report.h"

#include "db/Schema.h"
#include "transfer/Export.h"
#include "transfer/TableReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QMap>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>

#include <algorithm>

namespace {

QString Quoted(const QString &name) {
    return u'"' + name + u'"';
}

qint64 Count(const ConnectionPtr &conn, const QString &sql, const Params &params = {}) {
    const Recordset rs = Execute(conn, sql, params);
    return rs.Eof() ? 0 : rs.Field(0).toInteger();
}

struct Category {
    QString name;
    qint64 held = 0;
    qint64 lent = 0;
};

std::vector<Category> ReadCategories(const ConnectionPtr &conn) {
    using namespace Schema;
    const Recordset rs = Execute(
        conn,
        QStringLiteral(
            "SELECT %1, count(*), sum(CASE WHEN %2 = ? THEN 1 ELSE 0 END) FROM %3 GROUP BY %1 ORDER BY %1")
            .arg(Quoted(Book::Category), Quoted(Book::Status), Schema::Table::Book),
        {Status::Lent});
    std::vector<Category> categories;
    for (int row = 0; row < rs.RecordCount(); ++row) {
        const QString name = rs.cellText(row, 0);
        categories.push_back({name.isEmpty() ? QStringLiteral("（未分类）") : name,
                              rs.cell(row, 1).toInteger(), rs.cell(row, 2).toInteger()});
    }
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
    explicit ReportPainter(QPdfWriter &writer) : writer_(writer), painter_(&writer) {
        if (!painter_.isActive())
            throw TransferError(QStringLiteral("无法写入 PDF 文件。"));
        scale_ = writer.resolution() / 25.4;
        const QRectF page = writer.pageLayout().paintRect(QPageLayout::Millimeter);
        width_ = page.width();
        height_ = page.height();
        pages_ = 1;
    }

    QPainter &painter() { return painter_; }
    double width() const { return width_; }
    double y() const { return y_; }
    int pages() const { return pages_; }
    void advance(double mm) { y_ += mm; }
    bool fits(double mm) const { return y_ + mm <= height_ - kFooter; }

    void newPage() {
        footer();
        writer_.newPage();
        ++pages_;
        y_ = 0;
    }
    void ensure(double mm) {
        if (!fits(mm))
            newPage();
    }
    void finish() { footer(); }

    QFont font(double points, bool bold = false) const {
        QFont f;
        f.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC")});
        f.setPointSizeF(points);
        f.setBold(bold);
        // Shaping gives the digits after a letter ("S2024001") glyphs that the PDF's text layer
        // cannot map back: copied or searched, the card number would lose its digits.
        f.setStyleStrategy(QFont::PreferNoShaping);
        return f;
    }

    QRectF rect(double x, double top, double w, double h) const {
        return QRectF(x * scale_, top * scale_, w * scale_, h * scale_);
    }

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

  private:
    static constexpr double kFooter = 10;

    void footer() {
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

struct TableColumn {
    QString title;
    double share;  // of the page's width
    bool right = false;
};

void TableRow(ReportPainter &p, const std::vector<TableColumn> &columns, const QStringList &cells,
              bool header, bool stripe) {
    constexpr double kRow = 7;
    if (stripe)
        p.fill(0, p.y(), p.width(), kRow, kStripeColour);
    double x = 0;
    const QFont font = p.font(9.5, header);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const double w = columns[c].share * p.width();
        p.text(x + 1, w - 2, kRow, cells.value(qsizetype(c)), font,
               (columns[c].right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        x += w;
    }
    p.advance(kRow);
    if (header)
        p.rule(p.y());
}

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

void OverduePages(ReportPainter &p, const std::vector<OverdueLoan> &loans, const QDateTime &now,
                  const std::function<void()> &step) {
    const std::vector<TableColumn> columns{
        {QStringLiteral("借书证号"), 0.14},      {QStringLiteral("姓名"), 0.11},
        {QStringLiteral("图书编号"), 0.13},      {QStringLiteral("书名"), 0.26},
        {QStringLiteral("借书时间"), 0.12},      {QStringLiteral("应还时间"), 0.12},
        {QStringLiteral("超期天数"), 0.12, true}};
    QStringList header;
    for (const TableColumn &c : columns)
        header << c.title;
    if (loans.empty()) {
        p.newPage();
        Heading(p, QStringLiteral("超期未还的图书"), DateText(now));
        p.text(0, p.width(), 8, QStringLiteral("没有超期未还的图书。"), p.font(11));
        p.advance(8);
        return;
    }
    std::size_t i = 0;
    while (i < loans.size()) {
        const QString className = loans[i].className;
        std::size_t end = i;
        while (end < loans.size() && loans[end].className == className)
            ++end;
        // Each class on pages of its own, so that its list can go to its teacher.
        p.newPage();
        const QString shownClass = className.isEmpty() ? QStringLiteral("（没有班级）") : className;
        Heading(p, QStringLiteral("%1　超期未还的图书").arg(shownClass),
                QStringLiteral("%1 册，统计到 %2").arg(end - i).arg(DateText(now)));
        TableRow(p, columns, header, true, false);
        for (std::size_t r = i; r < end; ++r) {
            if (!p.fits(7)) {
                p.newPage();
                Heading(p, QStringLiteral("%1（续）").arg(shownClass), QString());
                TableRow(p, columns, header, true, false);
            }
            const OverdueLoan &loan = loans[r];
            TableRow(p, columns,
                     {loan.card, loan.name, loan.book, loan.title,
                      loan.lent.toString(QStringLiteral("yyyy-MM-dd")),
                      loan.due.toString(QStringLiteral("yyyy-MM-dd")), QString::number(loan.daysOverdue)},
                     false, (r - i) % 2 == 1);
        }
        i = end;
        step();
    }
}

void CollectionPages(ReportPainter &p, const std::vector<Category> &categories,
                     const std::function<void()> &step) {
    p.newPage();
    Heading(p, QStringLiteral("藏书分类"), QStringLiteral("每个分类的藏书和借出册数"));
    const std::vector<TableColumn> columns{{QStringLiteral("分类"), 0.46},
                                           {QStringLiteral("藏书"), 0.18, true},
                                           {QStringLiteral("借出"), 0.18, true},
                                           {QStringLiteral("在馆"), 0.18, true}};
    const QStringList header{QStringLiteral("分类"), QStringLiteral("藏书"), QStringLiteral("借出"),
                             QStringLiteral("在馆")};
    TableRow(p, columns, header, true, false);
    for (std::size_t r = 0; r < categories.size(); ++r) {
        if (!p.fits(7)) {
            p.newPage();
            Heading(p, QStringLiteral("藏书分类（续）"), QString());
            TableRow(p, columns, header, true, false);
        }
        const Category &c = categories[r];
        TableRow(p, columns,
                 {c.name, QString::number(c.held), QString::number(c.lent), QString::number(c.held - c.lent)},
                 false, r % 2 == 1);
    }
    step();

    // The chart: one pair of bars per category, held and lent, on one scale.
    p.newPage();
    Heading(p, QStringLiteral("藏书与借出（按分类）"), QString());
    const double legendY = p.y();
    p.fill(0, legendY + 1.5, 4, 4, kHeldColour);
    p.text(5, 30, 7, QStringLiteral("藏书"), p.font(9));
    p.fill(30, legendY + 1.5, 4, 4, kLentColour);
    p.text(35, 30, 7, QStringLiteral("借出"), p.font(9));
    p.advance(10);
    qint64 most = 1;
    for (const Category &c : categories)
        most = std::max(most, c.held);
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
        p.fill(labelWidth, top + 0.5, barsWidth * double(c.held) / double(most), 3.5, kHeldColour);
        p.fill(labelWidth, top + 4.2, barsWidth * double(c.lent) / double(most), 3.5, kLentColour);
        p.text(numberLeft, p.width() - numberLeft, kPair - 1,
               QStringLiteral("%1 / %2").arg(c.held).arg(c.lent), p.font(8));
        p.advance(kPair);
    }
    step();
}

// Qt's PDF writer tells each glyph's text by the lowest code point that shows it; in a CJK font
// that is often a Kangxi radical (U+2F00 ⼀) drawn like its ideograph (U+4E00 一), and a teacher
// who searches the PDF for "高一" would not find ⾼⼀. The text maps are written as hexadecimal
// text, four digits for each such code point, so the ideograph that shares the glyph takes its
// place without moving a byte of the file.
void MapRadicalsToIdeographs(const QString &path, const QRawFont &font) {
    constexpr char16_t kFirstRadical = 0x2E80, kLastRadical = 0x2FDF;
    QHash<quint32, char16_t> ideographOfGlyph;
    for (char16_t radical = kFirstRadical; radical <= kLastRadical; ++radical) {
        if (const QList<quint32> glyph = font.glyphIndexesForString(QString(QChar(radical)));
            !glyph.isEmpty() && glyph[0] != 0)
            ideographOfGlyph.insert(glyph[0], 0);
    }
    if (ideographOfGlyph.isEmpty())
        return;
    for (char16_t c = 0x3400; c <= 0x9FFF; ++c) {
        const QList<quint32> glyph = font.glyphIndexesForString(QString(QChar(c)));
        if (!glyph.isEmpty()) {
            auto it = ideographOfGlyph.find(glyph[0]);
            if (it != ideographOfGlyph.end() && it.value() == 0)
                it.value() = c;
        }
    }
    QHash<QByteArray, QByteArray> replacement;
    for (char16_t radical = kFirstRadical; radical <= kLastRadical; ++radical) {
        const QList<quint32> glyph = font.glyphIndexesForString(QString(QChar(radical)));
        if (glyph.isEmpty() || !ideographOfGlyph.value(glyph[0]))
            continue;
        replacement.insert(QByteArray::number(uint(radical), 16).toUpper().rightJustified(4, '0'),
                           QByteArray::number(uint(ideographOfGlyph.value(glyph[0])), 16).toUpper());
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return;
    QByteArray pdf = file.readAll();
    // Only the text maps' ranges, and in them only the code points after the first "[" or the
    // third field of a line: the glyph numbers before them stay.
    for (qsizetype at = pdf.indexOf("beginbfrange"); at >= 0; at = pdf.indexOf("beginbfrange", at)) {
        const qsizetype end = pdf.indexOf("endbfrange", at);
        if (end < 0)
            break;
        for (qsizetype line = at; line < end;) {
            qsizetype lineEnd = pdf.indexOf('\n', line);
            if (lineEnd < 0 || lineEnd > end)
                lineEnd = end;
            const qsizetype bracket = pdf.indexOf('[', line);
            const bool list = bracket >= 0 && bracket < lineEnd;
            qsizetype from = list ? bracket : line;
            for (int field = 0; (from = pdf.indexOf('<', from)) >= 0 && from + 5 < lineEnd; ++field) {
                if (pdf[from + 5] == '>' && (list || field == 2)) {
                    if (const auto it = replacement.constFind(pdf.mid(from + 1, 4)); it != replacement.cend())
                        pdf.replace(from + 1, 4, *it);
                }
                from += 1;
            }
            line = lineEnd + 1;
        }
        at = end;
    }
    file.seek(0);
    file.write(pdf);
}

}  // namespace

ReportSummary WriteReport(const ConnectionPtr &conn, const QDateTime &now, const QString &path,
                          const ReportProgress &progress) {
    using namespace Schema;
    const qint64 books = Count(conn, QStringLiteral("SELECT count(*) FROM %1").arg(Schema::Table::Book));
    const qint64 lent = Count(conn, QStringLiteral("SELECT count(*) FROM %1").arg(Schema::Table::Loan));
    const qint64 readers = Count(conn, QStringLiteral("SELECT count(*) FROM %1").arg(Schema::Table::Reader));
    const std::vector<OverdueLoan> overdue = ReadOverdueLoans(conn, now);
    const std::vector<Category> categories = ReadCategories(conn);

    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(15, 15, 15, 12), QPageLayout::Millimeter);
    writer.setResolution(300);
    writer.setTitle(QStringLiteral("图书馆报告"));
    writer.setCreator(QStringLiteral("图书管理系统"));

    qint64 classes = 0;
    for (std::size_t i = 0; i < overdue.size(); ++i)
        classes += i == 0 || overdue[i].className != overdue[i - 1].className;
    const qint64 total = classes + 2;
    qint64 done = 0;
    auto step = [&] {
        ++done;
        if (progress)
            progress(done, total);
    };

    ReportPainter p(writer);
    p.setFooterText(QStringLiteral("图书馆报告 %1").arg(now.toString(QStringLiteral("yyyy-MM-dd"))));
    TitlePage(p, now,
              {{QStringLiteral("藏书（册）"), books},
               {QStringLiteral("借出（册）"), lent},
               {QStringLiteral("读者（位）"), readers},
               {QStringLiteral("超期未还（册）"), qint64(overdue.size())}});
    OverduePages(p, overdue, now, step);
    CollectionPages(p, categories, step);
    p.finish();
    const int pages = p.pages();
    if (!p.painter().end() || !QFileInfo(path).isFile())
        throw TransferError(QStringLiteral("无法写入 PDF 文件 %1。").arg(QDir::toNativeSeparators(path)));
    MapRadicalsToIdeographs(path, QRawFont::fromFont(p.font(10)));
    return {pages};
}
