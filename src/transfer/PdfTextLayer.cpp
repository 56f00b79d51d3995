#include "transfer/PdfTextLayer.h"

#include <QHash>
#include <QRawFont>
#include <QRegularExpression>

namespace {

// Qt's PDF writer tells each glyph's text by the lowest code point that shows it; in a CJK font
// that is often a Kangxi radical (U+2F00 ⼀) drawn like its ideograph (U+4E00 一), and a teacher
// who searches the PDF for "高一" would not find ⾼⼀. The text maps are written as hexadecimal
// text, four digits for each such code point, so the ideograph that shares the glyph takes its
// place without moving a byte of the file.
void MapRadicalsToIdeographs(QByteArray &pdf, const QRawFont &font) {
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
}

QByteArray Hex4(uint value) {
    return QByteArray::number(value, 16).toUpper().rightJustified(4, '0');
}

}  // namespace

std::vector<char32_t> DrawBeyondBmpFirst(QPainter &painter, const std::vector<char32_t> &characters,
                                         const QFont &regular, const QFont &bold) {
    std::vector<char32_t> drawn;
    const QRawFont regularFace = QRawFont::fromFont(regular), boldFace = QRawFont::fromFont(bold);
    for (const char32_t c : characters) {
        if (regularFace.supportsCharacter(uint(c)) && boldFace.supportsCharacter(uint(c)))
            drawn.push_back(c);
    }
    const QPointF offPage(-1000, -1000);
    for (const QFont &f : {regular, bold}) {
        painter.setFont(f);
        for (const char32_t c : drawn)
            painter.drawText(offPage, QString::fromUcs4(&c, 1));
    }
    return drawn;
}

void CollectBeyondBmp(const QString &text, std::vector<char32_t> &characters, QSet<char32_t> &seen) {
    for (const char32_t c : text.toUcs4()) {
        if (c > 0xFFFF && !seen.contains(c)) {
            seen.insert(c);
            characters.push_back(c);
        }
    }
}

// Gives glyphs 1…n of the report's CJK fonts the characters drawn first (drawBeyondBmpFirst):
// a bfchar block in each font's text map, and the cross-reference table moved to match. A map
// that already tells any of those glyphs is left as it is, the order being other than assumed.
void AddCharactersBeyondBmp(QByteArray &pdf, const std::vector<char32_t> &characters) {
    if (characters.empty())
        return;
    QByteArray entries;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const QString utf16 = QString::fromUcs4(&characters[i], 1);
        entries +=
            '<' + Hex4(uint(i + 1)) + "> <" + Hex4(utf16[0].unicode()) + Hex4(utf16[1].unicode()) + ">\n";
    }
    // Edits of the file: [from, to) becomes text; in the order of the file.
    struct Edit {
        qsizetype from, to;
        QByteArray text;
    };
    std::vector<Edit> edits;
    static const QRegularExpression fontRef(QStringLiteral(
        R"(/BaseFont /NotoSans[^\s/]*\s*/Encoding /Identity-H\s*/DescendantFonts \[\d+ 0 R\]\s*/ToUnicode (\d+) 0 R)"));
    const QString latin = QString::fromLatin1(pdf);
    for (auto match = fontRef.globalMatch(latin); match.hasNext();) {
        const QByteArray object = "\n" + match.next().captured(1).toLatin1() + " 0 obj\n<< /Length ";
        const qsizetype start = pdf.indexOf(object);
        if (start < 0)
            continue;
        const qsizetype lengthAt = start + object.size();
        const qsizetype lengthEnd = pdf.indexOf(' ', lengthAt);
        const qsizetype streamAt = pdf.indexOf("stream\n", lengthEnd);
        const qsizetype endcmap = pdf.indexOf("endcmap", streamAt);
        const qsizetype endstream = pdf.indexOf("endstream", streamAt);
        if (lengthEnd < 0 || streamAt < 0 || endcmap < 0 || endstream < endcmap)
            continue;
        // The glyphs the map already tells: "<from> <to> …" lines between begin and end.
        const qsizetype ranges = pdf.indexOf("endcodespacerange", streamAt);
        if (ranges < 0 || ranges > endcmap)
            continue;
        const QByteArray map = pdf.mid(ranges, endcmap - ranges);
        bool told = false;
        static const QRegularExpression range(QStringLiteral(R"(^<([0-9A-F]{4})> <([0-9A-F]{4})>)"),
                                              QRegularExpression::MultilineOption);
        for (auto r = range.globalMatch(QString::fromLatin1(map)); r.hasNext();) {
            const auto m = r.next();
            const uint from = m.captured(1).toUInt(nullptr, 16), to = m.captured(2).toUInt(nullptr, 16);
            told = told || (from <= characters.size() && to >= 1);
        }
        if (told)
            continue;
        const QByteArray block =
            QByteArray::number(qulonglong(characters.size())) + " beginbfchar\n" + entries + "endbfchar\n";
        const qlonglong length = pdf.mid(lengthAt, lengthEnd - lengthAt).toLongLong();
        edits.push_back({lengthAt, lengthEnd, QByteArray::number(length + block.size())});
        edits.push_back({endcmap, endcmap, block});
    }
    const qsizetype xref = pdf.lastIndexOf("\nxref\n");
    const qsizetype startxref = pdf.lastIndexOf("startxref\n");
    if (edits.empty() || xref < 0 || startxref < xref)
        return;
    auto moved = [&](qsizetype offset) {
        qsizetype shift = 0;
        for (const Edit &e : edits) {
            if (e.to <= offset)
                shift += e.text.size() - (e.to - e.from);
        }
        return offset + shift;
    };
    QByteArray out;
    out.reserve(pdf.size() + 4096);
    qsizetype at = 0;
    for (const Edit &e : edits) {
        out += pdf.mid(at, e.from - at);
        out += e.text;
        at = e.to;
    }
    out += pdf.mid(at, xref + 1 - at);
    // The cross-reference table: "xref", "0 N", then N entries "OOOOOOOOOO GGGGG n ".
    const QList<QByteArray> lines = pdf.mid(xref + 1, startxref - xref - 1).split('\n');
    for (const QByteArray &line : lines) {
        if (line.size() >= 18 && (line.at(17) == 'n')) {
            out += QByteArray::number(moved(line.left(10).toLongLong())).rightJustified(10, '0') +
                   line.mid(10) + '\n';
        } else if (!line.isEmpty()) {
            out += line + '\n';
        }
    }
    const qsizetype oldStart = pdf.mid(startxref + 10).trimmed().split('\n').value(0).trimmed().toLongLong();
    out += "startxref\n" + QByteArray::number(moved(oldStart)) + "\n%%EOF\n";
    pdf = std::move(out);
}

void MapPdfTextToIdeographs(QByteArray &pdf, const QFont &font) {
    MapRadicalsToIdeographs(pdf, QRawFont::fromFont(font));
}
