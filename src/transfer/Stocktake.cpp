/*
 * Compares scanned book numbers with the library's own list and reports the differences as text
 * lines, a sheet or a PDF. StocktakeBooks loads the list once and looks numbers up by their
 * FoldKey. LiveStocktake judges one typed number at a time against it, while TakeStock goes
 * through whole scan files and fills a StocktakeResult. StocktakeLines and StocktakeSheet lay that
 * result out, and WriteStocktakeReport picks the format from the ending of the target's name.
 */
#include "transfer/Stocktake.h"

#include "db/Dialect.h"
#include "db/Schema.h"
#include "transfer/Labels.h"
#include "transfer/PdfPages.h"
#include "transfer/PdfTextLayer.h"
#include "transfer/Records.h"
#include "transfer/TransferError.h"

#include <QDir>
#include <QFontMetricsF>
#include <QHash>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <map>

namespace {}  // namespace

// A byte order mark settles the encoding and is cut off, so that it doesn't stick to the first
// number. Without a UTF-16 mark the bytes are tried as UTF-8, and read as GB18030 only when that
// meets an invalid sequence. The order matters: Chinese text in GB18030 is seldom valid UTF-8, so
// the failure tells the two apart.
QString ScanText(const QByteArray &bytes) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                            : QStringDecoder::Utf16BE);
        return decoder.decode(bytes.mid(2));
    }
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    QStringDecoder gb("GB18030");
    return gb.decode(body);
}

namespace {

// For display only: sorting and grouping use the raw category, so books without one come first
// among the missing.
QString Shown(const QString &category) {
    return category.isEmpty() ? QStringLiteral("（未分类）") : category;
}

QString Where(const StocktakeScan &scan) {
    return QStringLiteral("%1 第 %2 行").arg(scan.file).arg(scan.line);
}

}  // namespace

StocktakeBooks::StocktakeBooks(const ConnectionPtr &conn) {
    namespace Column = Schema::Book;
    const Recordset rs = Execute(
        conn, QStringLiteral("SELECT %1, %2, %3, %4 FROM %5")
                  .arg(QuotedName(Column::Number), QuotedName(Column::Title), QuotedName(Column::Category),
                       QuotedName(Column::Status), Schema::Table::Book));
    books_.reserve(std::size_t(rs.RecordCount()));
    byNumber_.reserve(rs.RecordCount());
    // The cell indexes follow the order of the SELECT above. The size taken before push_back is
    // the index the new book is about to get.
    for (int row = 0; row < rs.RecordCount(); ++row) {
        byNumber_.insert(FoldKey(rs.cellText(row, 0)), books_.size());
        books_.push_back({{rs.cellText(row, 0), rs.cellText(row, 1), rs.cellText(row, 2)},
                          rs.cellText(row, 3) == Schema::Status::Lent});
    }
}

// Gives an index into books(), or -1 when no book has that number.
qsizetype StocktakeBooks::find(const QString &scanned) const {
    const auto found = byNumber_.constFind(FoldKey(scanned));
    return found == byNumber_.cend() ? -1 : qsizetype(*found);
}

// Counts per category the books that should be on the shelf, so lent ones are left out.
LiveStocktake::LiveStocktake(const ConnectionPtr &conn) : books_(conn) {
    for (const StocktakeBooks::Book &book : books_.books()) {
        if (!book.lent)
            ++categories_[book.book.category].books;
    }
}

// Blank input returns nothing and changes no count. Any other input raises exactly one verdict's
// count, so an unknown number typed twice gives one Unknown and one AlreadyScanned.
std::optional<LiveStocktake::Judged> LiveStocktake::scan(const QString &typed) {
    const QString number = typed.trimmed();
    if (number.isEmpty())
        return std::nullopt;
    const qsizetype at = books_.find(number);
    Judged judged{Verdict::Unknown, number, {}, {}};
    if (at >= 0) {
        const StocktakeBooks::Book &book = books_.books()[std::size_t(at)];
        judged.title = book.book.title;
        judged.category = book.book.category;
        judged.verdict = book.lent ? Verdict::Lent : Verdict::Counted;
    }
    // A number scanned again counts once, as a line repeated in one scan file does.
    const QString folded = FoldKey(number);
    // Overrides whatever verdict was found, while the title and category stay filled in. The check
    // has to come before the insert, or every first scan would look like a repeat.
    if (seen_.contains(folded))
        judged.verdict = Verdict::AlreadyScanned;
    seen_.insert(folded);
    // The constructor has already counted this book in its category, and a repeat never gets here,
    // so scanned can't exceed books.
    if (judged.verdict == Verdict::Counted)
        ++categories_[judged.category].scanned;
    ++counts_[int(judged.verdict)];
    return judged;
}

// Marks on each book the files it was scanned in, then sorts the books into the result's groups in
// a second pass. That pass has to wait for the last file, since only then is it known what is
// missing.
StocktakeResult TakeStock(const ConnectionPtr &conn, const std::vector<ScanFile> &scans) {
    struct Held {
        StocktakeBook book;
        bool lent = false;
        QStringList files;  // where it was scanned, each once
    };
    // `books` copies this list in the same order, so an index from list.find() fits both.
    const StocktakeBooks list(conn);
    std::vector<Held> books;
    books.reserve(list.books().size());
    for (const StocktakeBooks::Book &book : list.books())
        books.push_back({book.book, book.lent, {}});

    StocktakeResult result;
    result.books = qint64(books.size());
    QSet<QString> unknownSeen;
    for (const ScanFile &file : scans) {
        const QStringList lines = ScanText(file.bytes).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Trimming also drops the carriage return that a Windows line ending leaves after the
            // split.
            const QString number = lines[i].trimmed();
            if (number.isEmpty())
                continue;
            const QString folded = FoldKey(number);
            const StocktakeScan scan{number, file.name, int(i + 1), {}};
            const qsizetype found = list.find(number);
            if (found < 0) {
                // An unknown number is reported once across all files, with the place where it
                // first turned up.
                if (!unknownSeen.contains(folded)) {
                    unknownSeen.insert(folded);
                    result.unknown.push_back(scan);
                }
                continue;
            }
            Held &held = books[std::size_t(found)];
            // Repeats within one file are ignored. A book read twice in a.txt and once in b.txt
            // ends with two files and is listed once as scanned in several.
            if (held.files.contains(file.name))
                continue;
            held.files << file.name;
            // The size is 1 only right after the first file is added, so a lent book is reported
            // once, at its first scan.
            if (held.files.size() == 1 && held.lent)
                result.lentButScanned.push_back({held.book.number, file.name, int(i + 1), held.book.title});
        }
    }
    // Each book lands in exactly one of scannedBooks, lentAway and missing, so the three add up to
    // result.books. A lent book that was scanned counts as scanned.
    for (const Held &held : books) {
        if (!held.files.isEmpty())
            ++result.scannedBooks;
        if (held.files.size() > 1)
            result.inSeveralFiles.push_back({held.book.number, held.book.title, held.files});
        if (held.files.isEmpty()) {
            if (held.lent)
                ++result.lentAway;
            else
                result.missing.push_back(held.book);
        }
    }
    // StocktakeLines relies on books of one category standing together. The unknown and
    // lent-but-scanned lists keep the order of scanning.
    std::sort(result.missing.begin(), result.missing.end(),
              [](const StocktakeBook &a, const StocktakeBook &b) {
                  if (a.category != b.category)
                      return a.category < b.category;
                  return NaturalLess(a.number, b.number);
              });
    std::sort(result.inSeveralFiles.begin(), result.inSeveralFiles.end(),
              [](const auto &a, const auto &b) { return NaturalLess(a.number, b.number); });
    return result;
}

// The last two figures are parts of the scanned count, not additions to it.
QString StocktakeSummary(const StocktakeResult &r) {
    return QStringLiteral(
               "盘点结果：书目上 %1 册，扫到 %2 册，借出在外 %3 册；缺少 %4 册，不认识的编号 %5 个，"
               "登记为借出却在架上 %6 册，在几个文件里重复扫到 %7 册。")
        .arg(r.books)
        .arg(r.scannedBooks)
        .arg(r.lentAway)
        .arg(r.missing.size())
        .arg(r.unknown.size())
        .arg(r.lentButScanned.size())
        .arg(r.inSeveralFiles.size());
}

// Entries start with a space and headings don't; WriteStocktakePdf tells them apart by that.
QStringList StocktakeLines(const StocktakeResult &r) {
    QStringList lines;
    lines << QStringLiteral("缺少的图书（书目上有，没有扫到，也没有借出）：%1 册").arg(r.missing.size());
    // Each pass handles one run of equal categories, and the inner loop moves `i` on to the run's
    // end. With categories A, A, B the first pass has i = 0 and end = 2 and prints a count of 2;
    // the second runs from 2 to 3.
    for (std::size_t i = 0; i < r.missing.size();) {
        std::size_t end = i;
        while (end < r.missing.size() && r.missing[end].category == r.missing[i].category)
            ++end;
        lines << QStringLiteral("【%1】%2 册").arg(Shown(r.missing[i].category)).arg(end - i);
        for (; i < end; ++i)
            lines << QStringLiteral("  %1　%2").arg(r.missing[i].number, r.missing[i].title);
    }
    lines << QStringLiteral("不认识的编号（图书馆里没有这本书）：%1 个").arg(r.unknown.size());
    for (const StocktakeScan &scan : r.unknown)
        lines << QStringLiteral("  %1（%2）").arg(scan.number, Where(scan));
    lines << QStringLiteral("登记为借出却扫到的图书（还回来了却没有办还书？）：%1 册")
                 .arg(r.lentButScanned.size());
    for (const StocktakeScan &scan : r.lentButScanned)
        lines << QStringLiteral("  %1　%2（%3）").arg(scan.number, scan.title, Where(scan));
    lines << QStringLiteral("在不同文件里重复扫到的图书：%1 册").arg(r.inSeveralFiles.size());
    for (const auto &twice : r.inSeveralFiles)
        lines << QStringLiteral("  %1　%2（%3）").arg(twice.number, twice.title, twice.files.join(u'、'));
    return lines;
}

// Each row has a cell for each of the five header columns, left empty where a group has nothing to
// say. The summary goes last, in the first cell.
ExportSheet StocktakeSheet(const StocktakeResult &r) {
    ExportSheet sheet;
    sheet.name = QStringLiteral("盘点");
    sheet.header = {QStringLiteral("情况"), QStringLiteral("分类"), QStringLiteral("图书编号"),
                    QStringLiteral("书名"), QStringLiteral("说明")};
    sheet.numberColumn.assign(5, false);
    sheet.amountColumn.assign(5, false);
    for (const StocktakeBook &book : r.missing)
        sheet.rows.push_back(
            {QStringLiteral("缺少"), Shown(book.category), book.number, book.title, QString()});
    for (const StocktakeScan &scan : r.unknown)
        sheet.rows.push_back(
            {QStringLiteral("不认识的编号"), QString(), scan.number, QString(), Where(scan)});
    for (const StocktakeScan &scan : r.lentButScanned)
        sheet.rows.push_back(
            {QStringLiteral("登记为借出却扫到"), QString(), scan.number, scan.title, Where(scan)});
    for (const auto &twice : r.inSeveralFiles)
        sheet.rows.push_back(
            {QStringLiteral("重复扫到"), QString(), twice.number, twice.title, twice.files.join(u'、')});
    sheet.rows.push_back({StocktakeSummary(r), QString(), QString(), QString(), QString()});
    return sheet;
}

// The PDF is built in memory because its text layer is changed after painting has finished.
// Nothing is written to `out` before the bytes are complete.
void WriteStocktakePdf(const StocktakeResult &r, const QDateTime &now, OutputFile &out) {
    PdfInMemory memory;
    QPdfWriter writer(&memory.buffer);
    SetUpA4Pdf(writer, QStringLiteral("盘点报告"), QMarginsF(15, 15, 15, 15), 300);
    QPainter painter;
    if (!painter.begin(&writer))
        throw TransferError(QStringLiteral("无法写成 PDF 文件。"));
    // Dots per millimetre: the layout is reckoned in millimetres and multiplied by this when
    // drawn. At 300 dots per inch it is about 11.8.
    const double scale = writer.resolution() / 25.4;
    const QRectF page = writer.pageLayout().paintRect(QPageLayout::Millimeter);
    const QStringList lines = StocktakeLines(r);
    // The title, date and summary hold only fixed text and figures, so collecting from the lines
    // is enough.
    std::vector<char32_t> beyondBmp;
    QSet<char32_t> seen;
    for (const QString &text : lines)
        CollectBeyondBmp(text, beyondBmp, seen);
    const std::vector<char32_t> drawnFirst =
        DrawBeyondBmpFirst(painter, beyondBmp, PdfFont(10), PdfFont(10, true));
    double y = 0;
    // A long line wraps rather than losing its end.
    auto line = [&](const QString &text, double points, bool bold, double height) {
        const QFont f = PdfFont(points, bold);
        // Measured against the writer, so the wrapping matches its resolution. The huge height
        // leaves only the width as a limit.
        const QRectF wrapped = QFontMetricsF(f, &writer)
                                   .boundingRect(QRectF(0, 0, page.width() * scale, 1e6),
                                                 int(Qt::AlignLeft | Qt::TextWordWrap), text);
        // The height passed in is a minimum. A text that wraps to 12 mm in a 6 mm row gets 13 mm,
        // and the page break below reckons with that.
        height = std::max(height, wrapped.height() / scale + 1);
        if (y + height > page.height()) {
            writer.newPage();
            y = 0;
        }
        painter.setFont(f);
        painter.drawText(QRectF(0, y * scale, page.width() * scale, height * scale),
                         int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap), text);
        y += height;
    };
    line(QStringLiteral("盘点报告"), 18, true, 12);
    line(now.toString(QStringLiteral("yyyy-MM-dd HH:mm")), 10, false, 7);
    line(StocktakeSummary(r), 9.5, false, 8);
    for (const QString &text : lines) {
        // Category headings, which begin with 【, get the heading's size and height but aren't
        // bold.
        const bool heading = !text.startsWith(u' ');
        line(text, heading ? 10.5 : 9.5, heading && !text.startsWith(u'【'), heading ? 8 : 6);
    }
    // Ending the painter finishes the document, so it must come before the bytes are taken from
    // memory.
    if (!painter.end())
        throw TransferError(
            QStringLiteral("无法写入 PDF 文件 %1。").arg(QDir::toNativeSeparators(out.target())));
    QByteArray pdf = memory.take();
    MapPdfTextToIdeographs(pdf, PdfFont(10));
    // Needs the list DrawBeyondBmpFirst returned, which is why that was kept from before the first
    // line was drawn.
    AddCharactersBeyondBmp(pdf, drawnFirst);
    out.write(pdf);
    out.putInPlace();
}

// The endings WriteStocktakeReport tells apart, in any letter case.
bool IsStocktakeReportName(const QString &path) {
    return path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive) ||
           path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive) ||
           path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
}

// Any ending other than .pdf or .xlsx gives CSV, so a name should pass IsStocktakeReportName
// beforehand.
void WriteStocktakeReport(const StocktakeResult &result, const QDateTime &now, OutputFile &out) {
    const QString &path = out.target();
    if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        WriteStocktakePdf(result, now, out);
    } else if (path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)) {
        WriteXlsx(StocktakeSheet(result), out);
    } else {
        if (!WriteCsv(StocktakeSheet(result), TextEncoding::Utf8, out.device()))
            out.failWriting();
        out.putInPlace();
    }
}
