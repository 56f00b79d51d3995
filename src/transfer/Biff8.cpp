/*
 * Turns the record stream of an .xls workbook into a map of cell texts. ReadBiff8FirstSheet first
 * has ReadGlobals gather the date system, number styles, shared strings and the first worksheet's
 * position, then seeks there and walks that sheet's records up to its end record. Records hands
 * out one record at a time as a view into the caller's bytes, so the stream must stay alive and
 * unchanged meanwhile. Pieces joins a record to its continuations where text may run across them.
 * Damage that is found throws TransferError, and then no cells are returned.
 */
#include "transfer/Biff8.h"

#include "transfer/NumberFormats.h"
#include "transfer/TransferError.h"

#include <QByteArrayView>
#include <QHash>

#include <cstring>
#include <optional>
#include <vector>

namespace {

// %1 takes the particular fault. NeedLength fills the %1 of its own inner message first, then
// passes the result in here.
const QString kDamaged = QStringLiteral("这个 .xls 工作簿已损坏，读不出来（%1）。");

namespace Record {
// The record types acted on below; both reading loops pass over a type that is not listed.
constexpr quint16 Bof = 0x0809, Eof = 0x000A, Continue = 0x003C, FilePass = 0x002F, DateMode = 0x0022,
                  Format = 0x041E, Xf = 0x00E0, BoundSheet = 0x0085, Sst = 0x00FC, LabelSst = 0x00FD,
                  Label = 0x0204, RString = 0x00D6, Number = 0x0203, Rk = 0x027E, MulRk = 0x00BD,
                  BoolErr = 0x0205, Formula = 0x0006, String = 0x0207, Row = 0x0208;
}  // namespace Record

// Little-endian: bytes 09 08 give 0x0809. The quint8 casts keep a byte of 0x80 or more from being
// sign-extended into the high bits. Nothing here checks the range, so callers establish the length
// first.
quint16 U16(QByteArrayView data, qsizetype at) {
    return quint16(quint8(data[at]) | quint8(data[at + 1]) << 8);
}
quint32 U32(QByteArrayView data, qsizetype at) {
    return quint32(U16(data, at)) | quint32(U16(data, at + 2)) << 16;
}
// Builds the bits from the last byte down, since the file stores the lowest byte first; the result
// does not depend on the byte order of the machine.
double F64(QByteArrayView data, qsizetype at) {
    quint64 bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | quint8(data[at + i]);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// An RK number packs a value into 30 bits with two flags below them: bit 1 marks an integer, bit 0
// a value to divide by 100. So 49383, which is 12345 << 2 | 3, gives 12345 and then 123.45.
double RkValue(quint32 rk) {
    double value = 0;
    if (rk & 0x02) {
        // The shift is done on a signed number so that negatives survive: 0xFFFFFFFE gives -1.
        value = double(qint32(rk) >> 2);
    } else {
        // The 30 bits are the top of a double whose remaining bits are zero: 0x3FF00000 becomes
        // 1.0.
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return rk & 0x01 ? value / 100 : value;
}

// A code outside the list still yields a visible error text, so the cell does not pass for an
// empty one.
QString ErrorText(quint8 code) {
    switch (code) {
        case 0x00:
            return QStringLiteral("#NULL!");
        case 0x07:
            return QStringLiteral("#DIV/0!");
        case 0x0F:
            return QStringLiteral("#VALUE!");
        case 0x17:
            return QStringLiteral("#REF!");
        case 0x1D:
            return QStringLiteral("#NAME?");
        case 0x24:
            return QStringLiteral("#NUM!");
        case 0x2A:
            return QStringLiteral("#N/A");
        default:
            return QStringLiteral("#ERROR");
    }
}

struct BiffRecord {
    quint16 type = 0;
    QByteArrayView data;
};

// A cursor over the stream's records. It holds a reference to the byte array and its records are
// views into it, so neither may outlive the array.
class Records {
  public:
    explicit Records(const QByteArray &stream) : stream_(stream) {}
    qsizetype position() const { return at_; }
    void seek(qsizetype at) {
        if (at < 0 || at > stream_.size())
            throw TransferError(kDamaged.arg(QStringLiteral("工作表的位置不对")));
        at_ = at;
    }
    // Nothing is returned when fewer than four bytes, a record header, are left; a header that
    // promises more data than there is throws instead. Both callers' loops finish at an end
    // record, so for them running out of records is damage too.
    std::optional<BiffRecord> next() {
        if (at_ + 4 > stream_.size())
            return std::nullopt;
        const QByteArrayView view(stream_);
        const quint16 type = U16(view, at_), length = U16(view, at_ + 2);
        if (at_ + 4 + length > stream_.size())
            throw TransferError(kDamaged.arg(QStringLiteral("记录被截断")));
        BiffRecord record{type, view.sliced(at_ + 4, length)};
        at_ += 4 + length;
        return record;
    }
    // The CONTINUE records right after the current one.
    std::vector<QByteArrayView> continuations() {
        // Must be called straight after the next() whose record is being read, because it looks
        // only at the current position. It consumes what it returns; the first record of another
        // type stays for the following next().
        std::vector<QByteArrayView> parts;
        while (at_ + 4 <= stream_.size() && U16(QByteArrayView(stream_), at_) == Record::Continue)
            parts.push_back(next()->data);
        return parts;
    }

  private:
    const QByteArray &stream_;
    qsizetype at_ = 0;
};

// Reads through a record and its CONTINUE records: characters split between two records start the
// second with a fresh flags byte that says how wide they are.
class Pieces {
  public:
    explicit Pieces(std::vector<QByteArrayView> parts) : parts_(std::move(parts)) {}

    // Crosses into the next part without expecting a flags byte there. That suits lengths and
    // other header fields; characters() deals with the flags byte itself.
    quint8 u8() {
        advanceIfSpent();
        return quint8(parts_[part_][at_++]);
    }
    quint16 u16() { return quint16(u8() | u8() << 8); }
    quint32 u32() { return quint32(u16()) | quint32(u16()) << 16; }
    // May cross several parts, and throws if the data ends first. A count of zero does nothing,
    // even at the very end of the data.
    void skip(quint32 count) {
        while (count > 0) {
            advanceIfSpent();
            const quint32 here = quint32(std::min<qsizetype>(count, parts_[part_].size() - at_));
            at_ += here;
            count -= here;
        }
    }
    // Looks past the current part, since a spent part may be followed by one with data in it;
    // empty parts count for nothing.
    bool atEnd() const {
        for (std::size_t p = part_; p < parts_.size(); ++p) {
            if ((p == part_ ? parts_[p].size() - at_ : parts_[p].size()) > 0)
                return false;
        }
        return true;
    }

    // An XLUnicodeString's characters after its flags byte.
    QString characters(quint32 count, bool wide) {
        QString text;
        text.reserve(qsizetype(count));
        // The boundary is tested before each character, so the width can change in mid-string:
        // five characters may be three single bytes, then a flags byte of 0x01, then two pairs of
        // bytes. The new width holds for the rest of this string, as `wide` is a local copy.
        for (quint32 i = 0; i < count; ++i) {
            if (at_ >= parts_[part_].size()) {
                advanceIfSpent();
                wide = (quint8(parts_[part_][at_++]) & 0x01) != 0;
            }
            // A narrow character is one byte holding the code point itself, U+0000 to U+00FF, with
            // no code page involved.
            text += QChar(wide ? u16() : char16_t(u8()));
        }
        return text;
    }

    // XLUnicodeString (cch, flags, characters) or, in the shared strings, its rich extended form.
    QString string(bool rich) {
        // The order of these reads is the layout: count, flags, number of formatting runs (flag
        // 0x08), size of the extended data (flag 0x04), characters. The two optional fields exist
        // in the rich form alone, so otherwise their flags are ignored.
        const quint16 count = u16();
        const quint8 flags = u8();
        quint16 runs = 0;
        quint32 extended = 0;
        if (rich && (flags & 0x08))
            runs = u16();
        if (rich && (flags & 0x04))
            extended = u32();
        QString text = characters(count, flags & 0x01);
        // Formatting runs take four bytes each, so three runs are 12 bytes. They and the extended
        // data are not used but must be passed over, or the next shared string would be read from
        // the middle of this one.
        skip(quint32(runs) * 4);
        skip(extended);
        return text;
    }

  private:
    // Afterwards at_ points at a readable byte, or TransferError has been thrown. It loops because
    // a part can be empty, and part_ stays on the last part rather than moving beyond it.
    void advanceIfSpent() {
        while (at_ >= parts_[part_].size()) {
            if (part_ + 1 >= parts_.size())
                throw TransferError(kDamaged.arg(QStringLiteral("文字被截断")));
            ++part_;
            at_ = 0;
        }
    }

    std::vector<QByteArrayView> parts_;
    std::size_t part_ = 0;
    qsizetype at_ = 0;
};

// Called before fixed offsets of a record are read, as U16, U32 and F64 do not check. The message
// gives the type as four hex digits, such as 00fd.
void NeedLength(const BiffRecord &record, qsizetype length) {
    if (record.data.size() < length)
        throw TransferError(
            kDamaged.arg(QStringLiteral("记录 %1 太短").arg(record.type, 4, 16, QChar(u'0'))));
}

// What the sheet's cells refer back to: styleOfXf by the cell's format index, sharedStrings by
// position. firstSheet is an offset from the start of the stream, and stays empty when no
// worksheet is listed.
struct Globals {
    bool base1904 = false;
    QHash<int, QString> formatCodes;
    std::vector<NumberStyle> styleOfXf;
    QStringList sharedStrings;
    std::optional<qsizetype> firstSheet;
};

Globals ReadGlobals(Records &records, const std::optional<BiffRecord> &bof) {
    if (!bof || bof->type != Record::Bof || bof->data.size() < 4)
        throw TransferError(QStringLiteral("文件不是完好的 Excel 97-2003 工作簿（.xls），读不出来。"));
    if (U16(bof->data, 0) != 0x0600)
        throw TransferError(QStringLiteral(
            "这个 .xls 工作簿是 Excel 95 以前的旧格式；请在 Excel 或 WPS 里另存为 .xlsx 再导入。"));
    Globals globals;
    std::vector<int> formatOfXf;
    while (const std::optional<BiffRecord> record = records.next()) {
        const BiffRecord &r = *record;
        switch (r.type) {
            case Record::Eof: {
                // Styles are worked out once all the global records are in, so it does not matter
                // whether a format code came before or after the XF record that names it.
                for (const int format : formatOfXf)
                    globals.styleOfXf.push_back(StyleOfFormat(format, globals.formatCodes));
                return globals;
            }
            case Record::FilePass:
                throw TransferError(
                    QStringLiteral("这个 .xls 工作簿加了密码，请先在 Excel 里去掉密码再导入。"));
            case Record::DateMode:
                NeedLength(r, 2);
                globals.base1904 = U16(r.data, 0) == 1;
                break;
            case Record::Format: {
                NeedLength(r, 2);
                std::vector<QByteArrayView> parts{r.data.sliced(2)};
                const int id = U16(r.data, 0);
                // An id given twice keeps its later code.
                globals.formatCodes.insert(id, Pieces(std::move(parts)).string(false));
                break;
            }
            case Record::Xf:
                NeedLength(r, 4);
                // Every XF record adds an entry, since cells name their format by its position in
                // this list.
                formatOfXf.push_back(U16(r.data, 2));
                break;
            case Record::BoundSheet:
                NeedLength(r, 6);
                // The first worksheet (type 0), hidden or not, as the .xlsx import takes it.
                if (!globals.firstSheet && quint8(r.data[5]) == 0)
                    globals.firstSheet = qsizetype(U32(r.data, 0));
                break;
            case Record::Sst: {
                NeedLength(r, 8);
                // The table's first eight bytes are two counts, of which the second, the number of
                // distinct strings, is used. The strings then run on through the continuations as
                // one sequence.
                std::vector<QByteArrayView> parts{r.data.sliced(8)};
                for (const QByteArrayView &more : records.continuations())
                    parts.push_back(more);
                Pieces pieces(std::move(parts));
                const quint32 unique = U32(r.data, 4);
                // Stops early if the data ends between two strings, so a count set too high gives
                // a shorter list. A cell that points past that list is caught later, at its
                // LabelSst record.
                for (quint32 i = 0; i < unique && !pieces.atEnd(); ++i)
                    globals.sharedStrings << pieces.string(true);
                break;
            }
            default:
                break;
        }
    }
    throw TransferError(kDamaged.arg(QStringLiteral("工作簿的总记录没有结尾")));
}

}  // namespace

BiffCells ReadBiff8FirstSheet(const QByteArray &stream, std::set<quint16> *hiddenRows) {
    Records records(stream);
    const Globals globals = ReadGlobals(records, records.next());
    if (!globals.firstSheet)
        throw TransferError(QStringLiteral("这个 .xls 工作簿里没有工作表。"));
    // The position comes from the file, so seek() checks it against the stream, and the record
    // found there must open a sheet.
    records.seek(*globals.firstSheet);
    const std::optional<BiffRecord> bof = records.next();
    if (!bof || bof->type != Record::Bof)
        throw TransferError(kDamaged.arg(QStringLiteral("找不到第一张工作表")));

    BiffCells cells;
    auto key = [](quint16 row, quint16 column) {
        // An Excel 97-2003 sheet has 256 columns.
        if (column >= 256)
            throw TransferError(kDamaged.arg(QStringLiteral("单元格在第 256 列之外")));
        // Row in the high half, column in the low, so the map sorts by row and then column: row 4,
        // column 2 (C5) is 4 × 65536 + 2 = 262146.
        return quint32(row) << 16 | column;
    };
    auto number = [&](quint16 row, quint16 column, quint16 xf, double value) {
        // A format index beyond the list falls back to the default style instead of failing.
        const NumberStyle style = xf < globals.styleOfXf.size() ? globals.styleOfXf[xf] : NumberStyle();
        cells[key(row, column)] = {StyledNumberText(value, style, globals.base1904)};
    };
    // The key of that formula's cell, or -1 for none. It is 64 bits wide because keys use the
    // whole range of quint32, which leaves no value free to mean none.
    qint64 awaitingString = -1;  // a formula whose text result follows in a STRING record
    while (const std::optional<BiffRecord> record = records.next()) {
        const BiffRecord &r = *record;
        if (r.type == Record::Eof)
            return cells;
        if (r.type == Record::Bof)
            throw TransferError(kDamaged.arg(QStringLiteral("工作表里套着另一张表")));
        // A row's options: 0x20 hides it.
        if (r.type == Record::Row) {
            // A row record too short to hold the options is passed over, not treated as damage.
            // Rows are added to the caller's set, which is not cleared first, and those added
            // before a later throw stay in it.
            if (hiddenRows && r.data.size() >= 16 && (U16(r.data, 12) & 0x20))
                hiddenRows->insert(U16(r.data, 0));
            continue;
        }
        // Types outside this test, MulRk and String leave no cell behind. They do not touch
        // awaitingString either, so they may stand between a formula and its text.
        const bool cell = r.type == Record::LabelSst || r.type == Record::Label ||
                          r.type == Record::RString || r.type == Record::Number || r.type == Record::Rk ||
                          r.type == Record::BoolErr || r.type == Record::Formula;
        if (!cell && r.type != Record::MulRk && r.type != Record::String)
            continue;
        // Handled before the cell header is read, as a STRING record carries no row or column. One
        // that no formula is waiting for is read and dropped.
        if (r.type == Record::String) {
            std::vector<QByteArrayView> parts{r.data};
            for (const QByteArrayView &more : records.continuations())
                parts.push_back(more);
            const QString text = Pieces(std::move(parts)).string(false);
            if (awaitingString >= 0)
                cells[quint32(awaitingString)] = {text};
            awaitingString = -1;
            continue;
        }
        NeedLength(r, 6);
        // The six bytes these types share. In a MulRk record, the third value is the format of the
        // first pair.
        const quint16 row = U16(r.data, 0), column = U16(r.data, 2), xf = U16(r.data, 4);
        switch (r.type) {
            case Record::LabelSst: {
                NeedLength(r, 10);
                const quint32 index = U32(r.data, 6);
                if (index >= quint32(globals.sharedStrings.size()))
                    throw TransferError(kDamaged.arg(QStringLiteral("单元格指向不存在的文字")));
                cells[key(row, column)] = {globals.sharedStrings[qsizetype(index)]};
                break;
            }
            case Record::Label:
            case Record::RString: {
                // The text starts after the six header bytes. Read in the plain form, it ends with
                // its characters, and whatever follows them in the record is left unread.
                std::vector<QByteArrayView> parts{r.data.sliced(6)};
                for (const QByteArrayView &more : records.continuations())
                    parts.push_back(more);
                cells[key(row, column)] = {Pieces(std::move(parts)).string(false)};
                break;
            }
            case Record::Number:
                NeedLength(r, 14);
                number(row, column, xf, F64(r.data, 6));
                break;
            case Record::Rk:
                NeedLength(r, 10);
                number(row, column, xf, RkValue(U32(r.data, 6)));
                break;
            case Record::MulRk: {
                // row, first column, then (xf, rk) pairs, then the last column
                const qsizetype pairs = (r.data.size() - 6) / 6;
                // Six bytes of row and column fields surround the pairs, so a record of 18 bytes
                // holds (18 - 6) / 6 = 2 of them. Columns count up from the first, each checked by
                // key().
                for (qsizetype i = 0; i < pairs; ++i)
                    number(row, quint16(column + i), U16(r.data, 4 + 6 * i), RkValue(U32(r.data, 6 + 6 * i)));
                break;
            }
            case Record::BoolErr: {
                NeedLength(r, 8);
                // Byte 7 decides how byte 6 is read: as an error code, or as a truth value.
                const quint8 value = quint8(r.data[6]);
                if (r.data[7])
                    cells[key(row, column)] = {ErrorText(value), true};
                else
                    cells[key(row, column)] = {value ? QStringLiteral("TRUE") : QStringLiteral("FALSE")};
                break;
            }
            case Record::Formula: {
                NeedLength(r, 14);
                // The last computed value: a number, or a kind marked by 0xFFFF in its last two bytes.
                awaitingString = -1;
                // A double with 0xFFFF on top is not a number, so the marker cannot be mistaken
                // for a finite result.
                if (U16(r.data, 12) != 0xFFFF) {
                    number(row, column, xf, F64(r.data, 6));
                    break;
                }
                switch (quint8(r.data[6])) {
                    case 0:
                        // The empty text is stored now and replaced when the STRING record
                        // arrives; without one, the cell stays empty.
                        awaitingString = key(row, column);
                        cells[key(row, column)] = {QString()};
                        break;
                    case 1:
                        cells[key(row, column)] = {r.data[8] ? QStringLiteral("TRUE")
                                                             : QStringLiteral("FALSE")};
                        break;
                    case 2:
                        cells[key(row, column)] = {ErrorText(quint8(r.data[8])), true};
                        break;
                    default:
                        // Other kinds give an empty text at once and wait for no STRING record.
                        cells[key(row, column)] = {QString()};
                }
                break;
            }
            default:
                break;
        }
    }
    throw TransferError(kDamaged.arg(QStringLiteral("工作表没有结尾")));
}
