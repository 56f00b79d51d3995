#include "transfer/MarcReader.h"

#include "db/Schema.h"
#include "platform/FileKinds.h"
#include "transfer/BookNumbers.h"
#include "transfer/MarcSniff.h"
#include "transfer/ReadAhead.h"
#include "transfer/TransferError.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>
#include <QXmlStreamReader>

#include <yaz/marcdisp.h>
#include <yaz/wrbuf.h>
#include <yaz/yaz-iconv.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace {

bool IsXmlControl(char c) {
    return c >= 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// A decoded value as MARCXML gives it: without the control characters XML cannot carry (tab and
// line ends aside), each line ended by a line feed alone; an accent that MARC-8 spells as a
// combining mark after its letter joined to it.
QString TextOf(std::string_view utf8) {
    QString text;
    if (std::none_of(utf8.begin(), utf8.end(), [](char c) { return IsXmlControl(c) || c == '\r'; })) {
        text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    } else {
        std::string kept;
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            if (utf8[i] == '\r') {
                if (i + 1 == utf8.size() || utf8[i + 1] != '\n')
                    kept += '\n';
            } else if (!IsXmlControl(utf8[i])) {
                kept += utf8[i];
            }
        }
        text = QString::fromUtf8(kept.data(), qsizetype(kept.size()));
    }
    if (std::any_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) != 0; }) &&
        std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isMark(); }))
        text = text.normalized(QString::NormalizationForm_C);
    return text;
}

// A subfield's value stays UTF-8 until a column asks for it: most are never read.
struct MarcSubfield {
    QChar code;
    std::string_view value;
};

// Tags as numbers ("008" is 8): compared without a string for each field.
struct MarcField {
    int tag = -1;
    std::size_t from = 0, to = 0;  // its subfields in the record's list
    const MarcSubfield *begin = nullptr, *end = nullptr;

    std::span<const MarcSubfield> subfields() const { return {begin, end}; }
    QString first(QChar code) const {
        for (const MarcSubfield &s : subfields()) {
            if (s.code == code)
                return TextOf(s.value);
        }
        return {};
    }
};

// One record's fields, their subfields in one list, and the text they point into where the
// record does not point into the decoder's.
struct MarcRecord {
    std::vector<MarcField> fields;
    std::vector<MarcSubfield> subfieldList;
    std::deque<std::string> owned;

    MarcRecord() = default;
    MarcRecord(MarcRecord &&) = default;
    MarcRecord &operator=(MarcRecord &&) = default;
    MarcRecord(const MarcRecord &) = delete;
    MarcRecord &operator=(const MarcRecord &) = delete;

    void addField(int tag) { fields.push_back({tag, subfieldList.size(), subfieldList.size()}); }
    void addSubfield(QChar code, std::string_view value) {
        subfieldList.push_back({code, value});
        fields.back().to = subfieldList.size();
    }
    // Once every field is in: each field's subfields found in the list.
    void seal() {
        for (MarcField &f : fields) {
            f.begin = subfieldList.data() + f.from;
            f.end = subfieldList.data() + f.to;
        }
    }

    const MarcField *field(int tag) const {
        for (const MarcField &f : fields) {
            if (f.tag == tag)
                return &f;
        }
        return nullptr;
    }
    bool has(int tag) const { return field(tag) != nullptr; }
    QString first(int tag, QChar code) const {
        for (const MarcField &f : fields) {
            if (f.tag == tag) {
                if (QString value = f.first(code); !value.isEmpty())
                    return value;
            }
        }
        return {};
    }
    // Every value of `code` in every field `tag`, in the record's order.
    QStringList all(int tag, QChar code) const {
        QStringList values;
        for (const MarcField &f : fields) {
            if (f.tag != tag)
                continue;
            for (const MarcSubfield &s : f.subfields()) {
                if (s.code != code)
                    continue;
                if (const QString value = TextOf(s.value).trimmed(); !value.isEmpty())
                    values << value;
            }
        }
        return values;
    }
    // The copies the holdings give: each barcode one, a holding field without any one.
    int holdings(int tag, QChar barcode) const {
        int copies = 0;
        for (const MarcField &f : fields) {
            if (f.tag == tag)
                copies += std::max(1, int(std::count_if(f.begin, f.end, [&](const MarcSubfield &s) {
                                       return s.code == barcode;
                                   })));
        }
        return std::max(1, copies);
    }
};

// -1 for a tag that is not three digits.
int TagNumber(std::string_view tag) {
    if (tag.size() != 3)
        return -1;
    int number = 0;
    for (const char c : tag) {
        if (c < '0' || c > '9')
            return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

int TagNumber(QStringView tag) {
    if (tag.size() != 3)
        return -1;
    int number = 0;
    for (const QChar c : tag) {
        if (c < u'0' || c > u'9')
            return -1;
        number = number * 10 + (c.unicode() - u'0');
    }
    return number;
}

// Reads the <record> elements of MARCXML (with or without a namespace prefix).
bool ReadXmlRecords(QXmlStreamReader &xml, std::vector<MarcRecord> &records) {
    MarcRecord *record = nullptr;
    bool field = false;  // within a data field
    // The names are matched without their prefix ("marc:record"); resolving namespaces costs.
    xml.setNamespaceProcessing(false);
    auto localName = [&xml] {
        const QStringView name = xml.qualifiedName();
        return name.mid(name.lastIndexOf(u':') + 1);
    };
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView name = localName();
            if (name == u"record") {
                if (record)
                    record->seal();
                records.emplace_back();
                record = &records.back();
                field = false;
            } else if (!record) {
                continue;
            } else if (name == u"controlfield") {
                record->addField(TagNumber(xml.attributes().value(QStringLiteral("tag"))));
                xml.skipCurrentElement();
                field = false;
            } else if (name == u"datafield") {
                record->addField(TagNumber(xml.attributes().value(QStringLiteral("tag"))));
                field = true;
            } else if (name == u"subfield" && field) {
                const QXmlStreamAttributes attributes = xml.attributes();
                const QStringView codeText = attributes.value(QStringLiteral("code"));
                const QChar code = codeText.isEmpty() ? QChar() : codeText[0];
                const std::string &value = record->owned.emplace_back(xml.readElementText().toStdString());
                if (!code.isNull())
                    record->addSubfield(code, value);
            }
        } else if (xml.isEndElement() && localName() == u"record") {
            record->seal();
            record = nullptr;
            field = false;
        }
    }
    if (record)
        record->seal();
    return !xml.hasError();
}

// A field of YAZ's decoded record in its line form, before its text is decoded: the tag, and the
// value of a control field or a data field's indicators and subfields.
struct LineField {
    std::string_view tag;
    std::string_view body;  // a control field's value, a data field's subfields
    bool control = false;

    // The first subfield `code` of a data field.
    std::optional<std::string_view> subfield(char code) const {
        for (std::size_t at = body.find('\x1f'); !control && at != std::string_view::npos;
             at = body.find('\x1f', at + 1)) {
            if (at + 2 < body.size() && body[at + 1] == code && body[at + 2] == ' ') {
                const std::size_t end = body.find('\x1f', at + 3);
                return body.substr(at + 3,
                                   end == std::string_view::npos ? std::string_view::npos : end - at - 3);
            }
        }
        return std::nullopt;
    }
};

// YAZ's line form of a record, written with the separators of ISO 2709 itself, which no decoded
// value can hold: the leader and a line break, then each field as "TAG VALUE" or "TAG INDICATORS"
// and its subfields "\x1fCODE VALUE", ended by 0x1E. A damaged record's tag and indicators may
// hold any byte, so they are taken by their lengths: three bytes, and at most as many as the
// leader (as YAZ mended it) says. YAZ's notes on a damaged record, "(...)\n" before the leader and between
// the fields, are passed over.
void FieldsOfLines(std::string_view text, std::vector<LineField> &fields) {
    fields.clear();
    const auto skipNotes = [&](std::size_t at) {
        while (at < text.size() && text[at] == '(') {
            const std::size_t close = text.find(")\n", at);
            if (close == std::string_view::npos || text.find('\x1e', at) < close)
                break;
            at = close + 2;
        }
        return at;
    };
    const std::size_t leader = skipNotes(0);
    if (text.size() < leader + 25 || text[leader + 24] != '\n')
        return;
    const char lengthDigit = text[leader + 10];
    const std::size_t indicators =
        lengthDigit >= '1' && lengthDigit <= '9' ? std::size_t(lengthDigit - '0') : 2;
    for (std::size_t at = skipNotes(leader + 25); at + 4 <= text.size(); at = skipNotes(at)) {
        LineField field;
        field.tag = text.substr(at, 3);
        const std::size_t body = at + 4;
        // As YAZ reads them: 00X fields hold a value, unless a subfield follows their indicators.
        field.control = field.tag.substr(0, 2) == "00" &&
                        !(body + indicators < text.size() && text[body + indicators] == '\x1f');
        // The subfields start after the indicators, or where YAZ cut a damaged indicator short.
        std::size_t start = field.control ? body : std::min(body + indicators, text.size());
        if (const std::size_t first = text.find('\x1f', body); !field.control && first < start)
            start = first;
        const std::size_t end = text.find('\x1e', start);
        if (end == std::string_view::npos)
            break;
        field.body = text.substr(start, end - start);
        fields.push_back(field);
        at = end + 1;
    }
}

const LineField *FieldOf(const std::vector<LineField> &fields, std::string_view tag) {
    for (const LineField &f : fields) {
        if (f.tag == tag)
            return &f;
    }
    return nullptr;
}

// The character set a record's own coded fields give: UNIMARC 100$a/26-27 ("50" Unicode, the
// rest in Chinese practice GB 2312 and its successors), MARC 21's leader/09 ('a' Unicode, blank
// MARC-8). Read from the record before its text is decoded, for its ASCII parts only.
MarcCharset CodedCharset(const std::vector<LineField> &raw, char leader09, MarcFormat format) {
    if (format == MarcFormat::Cnmarc) {
        const LineField *field = FieldOf(raw, "100");
        const std::optional<std::string_view> a = field ? field->subfield('a') : std::nullopt;
        if (!a || a->size() < 28)
            return MarcCharset::Automatic;
        return a->substr(26, 2) == "50" ? MarcCharset::Utf8 : MarcCharset::Gb18030;
    }
    return leader09 == 'a' ? MarcCharset::Utf8 : MarcCharset::Marc8;
}

MarcFormat FormatOf(const MarcRecord &record) {
    if (record.has(245) || record.has(8))
        return MarcFormat::Marc21;
    if (record.has(200))
        return MarcFormat::Cnmarc;
    return MarcFormat::Marc21;
}

// The same from the record before its text is decoded.
MarcFormat RawFormatOf(const std::vector<LineField> &raw) {
    if (FieldOf(raw, "245") || FieldOf(raw, "008"))
        return MarcFormat::Marc21;
    if (FieldOf(raw, "200"))
        return MarcFormat::Cnmarc;
    return MarcFormat::Marc21;
}

bool IsUtf8(QByteArrayView bytes) {
    return bytes.isValidUtf8();
}

bool HasNonAsciiByte(QByteArrayView bytes) {
    return std::any_of(bytes.cbegin(), bytes.cend(), [](char c) { return (c & 0x80) != 0; });
}

bool IsCleanGb18030(QByteArrayView bytes) {
    QStringDecoder decoder("GB18030");
    const QString text = decoder.decode(bytes);
    return !decoder.hasError() && !text.contains(QChar::ReplacementCharacter);
}

// The set to decode with: the one the user named, else what the bytes certainly are (UTF-8 with
// letters beyond ASCII is hardly ever anything else, MARC-8 and GBK never are), else the record's
// own mark. A CNMARC record marked Unicode whose bytes are GBK is read as GBK, as Chinese
// suppliers' often are; otherwise bytes that are not what the mark says are refused (Automatic,
// with `refusal` saying why) rather than read into nonsense.
MarcCharset ChosenCharset(QByteArrayView raw, const std::vector<LineField> &fields, char leader09,
                          MarcFormat format, MarcCharset named, QString &refusal) {
    if (named != MarcCharset::Automatic)
        return named;
    const bool utf8 = IsUtf8(raw);
    if (utf8 && HasNonAsciiByte(raw))
        return MarcCharset::Utf8;
    const MarcCharset coded = CodedCharset(fields, leader09, format);
    if (coded == MarcCharset::Marc8 || coded == MarcCharset::Gb18030 || utf8)
        return coded == MarcCharset::Automatic ? MarcCharset::Utf8 : coded;
    if (format == MarcFormat::Cnmarc && IsCleanGb18030(raw))
        return MarcCharset::Gb18030;
    refusal = format == MarcFormat::Cnmarc
                  ? QStringLiteral(
                        "100$a 说记录是 Unicode（UTF-8）的，内容却既不是 UTF-8 也不是 GBK，读不出来。"
                        "知道文件的编码就用 --encoding 说出来。")
                  : QStringLiteral(
                        "头标第 9 位说记录是 Unicode（UTF-8）的，内容却不是 UTF-8，读不出来。"
                        "是 MARC-8 的记录就加上 --encoding marc-8 再导入，是 GBK 的就加上 "
                        "--encoding gb18030。");
    return MarcCharset::Automatic;
}

// YAZ's ISO 2709 reader; each record read is written out in its line form, in UTF-8.
struct YazMarc {
    yaz_marc_t handle = yaz_marc_create();
    WRBUF text = wrbuf_alloc();
    std::string decoded;  // the line form of a GB18030 record, decoded
    yaz_iconv_t converters[4] = {};
    YazMarc() {
        yaz_marc_subfield_str(handle, "\x1f");
        yaz_marc_endline_str(handle, "\x1e");
    }
    ~YazMarc() {
        yaz_marc_destroy(handle);
        wrbuf_destroy(text);
        for (yaz_iconv_t cd : converters) {
            if (cd)
                yaz_iconv_close(cd);
        }
    }
    YazMarc(const YazMarc &) = delete;
    YazMarc &operator=(const YazMarc &) = delete;

    bool read(const char *bytes, int size) { return yaz_marc_read_iso2709(handle, bytes, size) > 0; }

    // The record read last, its text in UTF-8 from `charset`: as it stands for UTF-8, through
    // YAZ's own tables for MARC-8, decoded by Qt (ICU) for GB18030, as the MARCXML files are, on
    // every system (YAZ would need iconv, which Windows lacks; the line form's separators and
    // blanks are no byte of a GB18030 character). Nothing when the record cannot be written or
    // its bytes are not of that set. Valid until the next call.
    std::optional<std::string_view> lines(MarcCharset charset) {
        if (charset != MarcCharset::Marc8) {
            yaz_marc_iconv(handle, nullptr);
        } else {
            yaz_iconv_t &cd = converters[int(charset)];
            if (!cd)
                cd = yaz_iconv_open("utf-8", "marc8");
            if (!cd)
                return std::nullopt;
            yaz_marc_iconv(handle, cd);
        }
        wrbuf_rewind(text);
        if (yaz_marc_write_line(handle, text) != 0)
            return std::nullopt;
        const std::string_view written(wrbuf_buf(text), wrbuf_len(text));
        if (charset != MarcCharset::Gb18030)
            return written;
        QStringDecoder decoder("GB18030");
        const QString decodedText = decoder.decode(QByteArrayView(written.data(), qsizetype(written.size())));
        if (decoder.hasError() || decodedText.contains(QChar::ReplacementCharacter))
            return std::nullopt;
        decoded = decodedText.toStdString();
        return std::string_view(decoded);
    }
};

// The record from its decoded fields, pointing into their text.
void RecordOf(const std::vector<LineField> &lines, MarcRecord &record) {
    record.fields.clear();
    record.subfieldList.clear();
    for (const LineField &line : lines) {
        record.addField(TagNumber(line.tag));
        if (line.control)
            continue;
        for (std::size_t at = line.body.find('\x1f'); at != std::string_view::npos;) {
            const std::size_t next = line.body.find('\x1f', at + 1);
            const std::string_view subfield = line.body.substr(
                at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
            at = next;
            // The code, one character, a blank, then the value.
            const auto lead = static_cast<unsigned char>(subfield.empty() ? 0 : subfield[0]);
            const std::size_t codeBytes = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
            const std::size_t blank =
                codeBytes < subfield.size() ? subfield.find(' ', codeBytes) : std::string_view::npos;
            if (blank == std::string_view::npos)
                continue;
            const QChar code = lead < 0x80 ? QChar(char16_t(lead))
                                           : QString::fromUtf8(subfield.data(), qsizetype(codeBytes)).front();
            if (!code.isNull())
                record.addSubfield(code, subfield.substr(blank + 1));
        }
    }
    record.seal();
}

// One record of an ISO 2709 file: from its first byte to its terminator.
struct RecordBytes {
    int number = 0;
    const char *bytes = nullptr;
    int size = 0;
    QString problem;  // why it was refused while the file was split
};

MarcBook BookOf(const MarcRecord &r, int number, const MarcOptions &options);

MarcBatch DecodeRecords(const std::vector<RecordBytes> &pieces, const MarcOptions &options) {
    MarcBatch result;
    YazMarc yaz;
    result.books.reserve(pieces.size());
    // Reused by each record.
    std::vector<LineField> fields;
    MarcRecord record;
    std::string judged;
    for (const RecordBytes &piece : pieces) {
        if (!piece.problem.isEmpty()) {
            result.problems.push_back({piece.number, piece.problem});
            continue;
        }
        const bool leader = LooksLikeLeader(piece.bytes, piece.size);
        if (const QString fault = leader ? DirectoryFault(piece.bytes, piece.size) : QString();
            !fault.isEmpty()) {
            result.problems.push_back({piece.number, fault});
            continue;
        }
        std::optional<std::string_view> raw;
        if (leader && yaz.read(piece.bytes, piece.size))
            raw = yaz.lines(MarcCharset::Utf8);
        if (!raw) {
            result.problems.push_back({piece.number, QStringLiteral("不是完好的 ISO 2709 记录，读不出来。")});
            continue;
        }
        FieldsOfLines(*raw, fields);
        const MarcFormat format =
            options.format != MarcFormat::Automatic ? options.format : RawFormatOf(fields);
        // The bytes are judged as they stood in the record's MARCXML, where this reader used to
        // find them: markup between the values, no control characters within them.
        judged.clear();
        for (const char c : *raw) {
            if (c == '\x1e' || c == '\x1f')
                judged += '<';
            else if (!IsXmlControl(c))
                judged += c;
        }
        const QByteArrayView rawBytes(judged.data(), qsizetype(judged.size()));
        QString refusal;
        const MarcCharset charset =
            ChosenCharset(rawBytes, fields, piece.bytes[9], format, options.charset, refusal);
        if (charset == MarcCharset::Automatic) {
            result.problems.push_back({piece.number, refusal});
            continue;
        }
        if (charset != MarcCharset::Utf8) {
            const std::optional<std::string_view> converted = yaz.lines(charset);
            if (!converted) {
                result.problems.push_back({piece.number, QStringLiteral("字符集转换失败，读不出来。")});
                continue;
            }
            FieldsOfLines(*converted, fields);
        } else if (!IsUtf8(rawBytes)) {
            result.problems.push_back({piece.number, QStringLiteral("内容不是 UTF-8 编码，读不出来。")});
            continue;
        }
        RecordOf(fields, record);
        result.books.push_back(BookOf(record, piece.number, options));
    }
    std::sort(result.problems.begin(), result.problems.end(),
              [](const RowProblem &a, const RowProblem &b) { return a.line < b.line; });
    return result;
}

QString XmlDeclaredEncoding(const QByteArray &bytes) {
    static const QRegularExpression declaration(
        QStringLiteral(R"(^\s*<\?xml[^>]*encoding\s*=\s*["']([^"']+)["'])"));
    const QRegularExpressionMatch m =
        declaration.match(QString::fromLatin1(bytes.left(200)).remove(QChar(0xEF)));
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

MarcBatch ReadMarcXml(const QByteArray &bytes, const MarcOptions &options) {
    if (options.charset == MarcCharset::Marc8)
        throw TransferError(QStringLiteral("MARCXML 文件按规定是 Unicode 的，不能用 MARC-8 读。"));
    const QString declared = XmlDeclaredEncoding(bytes);
    MarcCharset charset = options.charset;
    if (charset == MarcCharset::Automatic) {
        const bool gb = declared == u"gb2312" || declared == u"gbk" || declared == u"gb18030";
        // Undeclared bytes that are not UTF-8 are taken for a Chinese supplier's GB18030.
        const bool unicode = !gb && (!declared.isEmpty() || IsUtf8(bytes));
        charset = unicode ? MarcCharset::Utf8 : MarcCharset::Gb18030;
    }
    std::vector<MarcRecord> records;
    bool read = false;
    QString error;
    if (charset == MarcCharset::Gb18030) {
        // The declaration, if any, says GB18030 or is wrong: the text is read as decoded here.
        QStringDecoder decoder("GB18030");
        QString text = decoder.decode(bytes);
        text.remove(QRegularExpression(QStringLiteral(R"(^\s*<\?xml[^>]*\?>)")));
        QXmlStreamReader reader(text);
        read = ReadXmlRecords(reader, records);
        error = reader.errorString();
    } else {
        QXmlStreamReader reader(bytes);
        read = ReadXmlRecords(reader, records);
        error = reader.errorString();
    }
    if (!read)
        throw TransferError(QStringLiteral("MARCXML 文件读不下去：%1").arg(error));
    MarcBatch batch;
    int number = 0;
    for (const MarcRecord &record : records)
        batch.books.push_back(BookOf(record, ++number, options));
    return batch;
}

// "title /" and "Scribner," as MARC 21 punctuates them between its subfields.
QString WithoutIsbdMarks(QString text) {
    text = text.trimmed();
    while (!text.isEmpty() && QStringView(u"/:;=,").contains(text.back()))
        text = text.chopped(1).trimmed();
    // A closing full stop, but not an initial's or an abbreviation's ("Jr.", "Co."): only after a word of 3+
    // letters.
    if (text.endsWith(u'.') && text.size() > 3 && text[text.size() - 2].isLetter() &&
        text[text.size() - 3].isLetter() && text[text.size() - 4].isLetter())
        text.chop(1);
    return text;
}

QString Joined(const QString &title, const QString &subtitle) {
    return subtitle.isEmpty() ? title : title + QStringLiteral("：") + subtitle;
}

// The ISBN's digits, hyphens and check letter as the record has them, without "(pbk.)" and the like.
bool IsAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

QString IsbnOf(const QString &text) {
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || !IsAsciiDigit(trimmed[0]))
        return trimmed;
    qsizetype end = 1;
    while (end < trimmed.size() && (IsAsciiDigit(trimmed[end]) || trimmed[end] == u'-' ||
                                    trimmed[end] == u'X' || trimmed[end] == u'x'))
        ++end;
    return trimmed.left(end);
}

// The number of "CNY25.00" or "$15.95".
QString PriceOf(const QString &text) {
    qsizetype start = 0;
    while (start < text.size() && !IsAsciiDigit(text[start]))
        ++start;
    qsizetype end = start;
    while (end < text.size() && IsAsciiDigit(text[end]))
        ++end;
    if (end + 1 < text.size() && text[end] == u'.' && IsAsciiDigit(text[end + 1])) {
        end += 2;
        while (end < text.size() && IsAsciiDigit(text[end]))
            ++end;
    }
    return text.mid(start, end - start);
}

// "1996.12" → "1996-12", "c2005." → "2005"; a text with no year stays as it stands.
QString PublishedOf(const QString &text) {
    // Shared by the decoding threads (Qt compiles it once, under its own lock): a thread_local one
    // crashes its thread as it ends on Windows, where MinGW frees the thread's storage first.
    static const QRegularExpression date(
        QStringLiteral(R"(((?:1[5-9]|20)[0-9]{2})(?:\s*[.\-/年]\s*([0-9]{1,2})(?![0-9]))?)"));
    const QRegularExpressionMatch m = date.match(text);
    if (!m.hasMatch())
        return WithoutIsbdMarks(text);
    const int month = m.captured(2).toInt();
    if (month >= 1 && month <= 12)
        return m.captured(1) + u'-' + QString::number(month).rightJustified(2, u'0');
    return m.captured(1);
}

// The volumes one copy has, where the record states them ("3册", "3 v."); else 1.
int VolumesOf(const QString &extent) {
    if (std::none_of(extent.cbegin(), extent.cend(), IsAsciiDigit))
        return 1;
    // Shared, as PublishedOf's.
    static const QRegularExpression volumes(QStringLiteral(R"(([0-9]+)\s*(?:册|v\.|vols?\b))"));
    const QRegularExpressionMatch m = volumes.match(extent);
    const int count = m.hasMatch() ? m.captured(1).toInt() : 1;
    return count >= 1 ? count : 1;
}

// The fields each column comes from (the README has the same table):
//   column     CNMARC                           MARC 21
//   图书编号    --number-from, else made         the same
//   ISBN       010$a                            020$a, without "(pbk.)"
//   书名        200$a：200$e                      245$a：245$b, ISBD marks off; the 880
//                                                linked to 245 where it holds Chinese
//   作者        701$a, 200$f, 702$a               100$a, 700$a
//   出版社      210$c                            260$b, 264$b
//   出版日期    210$d as YYYY-MM or YYYY          260$c, 264$c the same
//   分类        690$a's 中图法 main class          084$a ($2 clc) the same; 050$a the number only
//   价格        the number of 010$d               the number of 020$c
//   册数        a copy's volumes, 215$a "3册"      300$a "3 v."; else 1
// Each copy is a row of its own: each --number-from value, else each 905$b (852$p), at least 1.
MarcBook BookOf(const MarcRecord &r, int number, const MarcOptions &options) {
    const MarcFormat format = options.format != MarcFormat::Automatic ? options.format : FormatOf(r);
    MarcBook book;
    book.record = number;
    if (format == MarcFormat::Cnmarc) {
        book.isbn = IsbnOf(r.first(10, u'a'));
        book.price = PriceOf(r.first(10, u'd'));
        book.title = Joined(r.first(200, u'a').trimmed(), r.first(200, u'e').trimmed());
        // The name (701$a) before the statement of responsibility ("余华著").
        book.author = r.first(701, u'a').trimmed();
        if (book.author.isEmpty())
            book.author = r.first(200, u'f').trimmed();
        if (book.author.isEmpty())
            book.author = r.first(702, u'a').trimmed();
        book.publisher = r.first(210, u'c').trimmed();
        book.published = PublishedOf(r.first(210, u'd'));
        book.classNumber = r.first(690, u'a').trimmed();
        book.category = ClcMainClass(book.classNumber);
        book.volumes = VolumesOf(r.first(215, u'a'));
        book.copies = r.holdings(905, u'b');
    } else {
        book.isbn = IsbnOf(r.first(20, u'a'));
        book.price = PriceOf(r.first(20, u'c'));
        book.title = Joined(WithoutIsbdMarks(r.first(245, u'a')), WithoutIsbdMarks(r.first(245, u'b')));
        // A Chinese record's 245 is romanised; its 880 linked to the 245 holds the title itself.
        for (const MarcField &f : r.fields) {
            if (f.tag != 880 || !f.first(u'6').startsWith(u"245"))
                continue;
            const QString linked = f.first(u'a');
            if (std::any_of(linked.cbegin(), linked.cend(),
                            [](QChar c) { return c.script() == QChar::Script_Han; })) {
                book.title = Joined(WithoutIsbdMarks(linked), WithoutIsbdMarks(f.first(u'b')));
                break;
            }
        }
        book.author = WithoutIsbdMarks(r.first(100, u'a'));
        if (book.author.isEmpty())
            book.author = WithoutIsbdMarks(r.first(700, u'a'));
        const bool has260 = r.has(260);
        book.publisher = WithoutIsbdMarks(r.first(has260 ? 260 : 264, u'b'));
        book.published = PublishedOf(r.first(has260 ? 260 : 264, u'c'));
        // The 中图法 number where the record gives one (084 $2 clc), else the Library of Congress's.
        for (const MarcField &f : r.fields) {
            if (f.tag == 84 && book.classNumber.isEmpty() && f.first(u'2').trimmed().toLower() == u"clc")
                book.classNumber = f.first(u'a').trimmed();
        }
        if (!book.classNumber.isEmpty())
            book.category = ClcMainClass(book.classNumber);
        else
            book.classNumber = r.first(50, u'a').trimmed();
        book.volumes = VolumesOf(r.first(300, u'a'));
        book.copies = r.holdings(852, u'p');
    }
    if (!options.numberTag.isEmpty())
        book.numbers = r.all(TagNumber(options.numberTag), options.numberCode);
    return book;
}

}  // namespace

bool IsMarcFile(const QString &path) {
    QFile file;
    return platform::OpenRegularFileForReading(file, path) && IsMarcContent(file.read(4096));
}

MarcReader::MarcReader(QByteArray bytes, const MarcOptions &options, QDate stocked)
    : bytes_(std::move(bytes)), options_(options), stocked_(stocked.toString(QStringLiteral("yyyy-MM-dd"))) {
    if (LooksLikeMarcXml(bytes_)) {
        xml_ = ReadMarcXml(bytes_, options_);
        recordCount_ = qsizetype(xml_.books.size());
    } else {
        // Split by the leaders' lengths, each checked against its terminator; the decoding waits
        // for read(). A record where they disagree is refused, and the next is the first record
        // after it that frames right.
        int number = 0;
        for (qsizetype at = FirstRecordAt(bytes_); at < bytes_.size(); at = SkipBlanks(bytes_, at)) {
            const int length = LeaderLength(bytes_.constData() + at, bytes_.size() - at);
            if (length >= 24 && FramedRecordAt(bytes_, at)) {
                pieces_.push_back({++number, at, length, {}});
                at += length;
                continue;
            }
            Piece piece{++number, at, 0, {}};
            if (length < 0) {
                // A leader without its length: the record runs to its terminator.
                qsizetype end = bytes_.indexOf('\x1D', at);
                end = end < 0 ? bytes_.size() : end + 1;
                piece.size = int(std::min<qsizetype>(end - at, INT_MAX));
                pieces_.push_back(piece);
                at = end;
                continue;
            }
            qsizetype next = at + 1;
            while (next < bytes_.size() &&
                   !(LooksLikeLeader(bytes_.constData() + next, bytes_.size() - next) &&
                     FramedRecordAt(bytes_, next)))
                ++next;
            const qsizetype terminator = bytes_.indexOf('\x1D', at);
            if (at + length > bytes_.size())
                piece.problem =
                    QStringLiteral("头标说记录长 %1 字节，文件却在 %2 字节后就结束了：记录不完整。")
                        .arg(length)
                        .arg(bytes_.size() - at);
            else if (terminator < 0 || terminator >= next)
                piece.problem =
                    QStringLiteral(
                        "头标说记录长 %1 字节，那里却没有记录结束符（0x1D）：记录不完整或长度有误。")
                        .arg(length);
            else
                piece.problem =
                    QStringLiteral("头标说记录长 %1 字节，记录结束符（0x1D）却在第 %2 字节：长度有误。")
                        .arg(length)
                        .arg(terminator - at + 1);
            pieces_.push_back(piece);
            at = next;
        }
        recordCount_ = qsizetype(pieces_.size());
    }
    if (recordCount_ == 0)
        throw TransferError(QStringLiteral("文件里没有 MARC 记录。"));
}

QString MarcReader::formatName() const {
    return pieces_.empty() ? QStringLiteral("MARC 记录（MARCXML）") : QStringLiteral("MARC 记录（ISO 2709）");
}

NamedRow MarcReader::rowOf(const MarcBook &book, const QString &number) const {
    using namespace Schema;
    NamedRow row{book.record,
                 {{Book::Isbn, book.isbn},
                  {Book::StockedTime, stocked_},
                  {Book::Title, book.title},
                  {Book::Author, book.author},
                  {Book::Publisher, book.publisher},
                  {Book::PublishedDate, book.published},
                  {Book::Category, book.category},
                  {Book::Price, book.price},
                  {Book::Copies, QString::number(book.volumes)}}};
    if (options_.numberTag.isEmpty())
        row.fields.emplace_back(kClassNumberField, book.classNumber);
    else
        row.fields.emplace_back(Book::Number, number);
    return row;
}

// The books and the unreadable records, in the order of the records.
void MarcReader::hand(MarcBatch &&batch, TableSink &sink) const {
    std::size_t p = 0;
    for (const MarcBook &book : batch.books) {
        while (p < batch.problems.size() && batch.problems[p].line < book.record)
            sink.problem(std::move(batch.problems[p++]));
        // Each copy is lent on its own: a row each, its own number or one made for it.
        if (options_.numberTag.isEmpty()) {
            for (int copy = 0; copy < book.copies; ++copy)
                sink.record(rowOf(book, {}));
        } else if (book.numbers.isEmpty()) {
            sink.record(rowOf(book, {}));
        } else {
            for (const QString &number : book.numbers)
                sink.record(rowOf(book, number));
        }
    }
    while (p < batch.problems.size())
        sink.problem(std::move(batch.problems[p++]));
}

// The records are decoded a batch to a thread, several at once. The first batches are small, so
// that the sink has work while the rest are decoded.
void MarcReader::read(TableSink &sink) {
    if (pieces_.empty()) {
        MarcBatch whole = xml_;
        const qint64 done = qint64(whole.books.size()) + qint64(whole.problems.size());
        hand(std::move(whole), sink);
        sink.progress(done, recordCount_);
        return;
    }
    std::vector<std::pair<std::size_t, std::size_t>> batches;  // of pieces_, from and to
    for (std::size_t from = 0, size = 50; from < pieces_.size();
         from += size, size = std::min<std::size_t>(size * 2, 2000))
        batches.emplace_back(from, std::min(from + size, pieces_.size()));
    auto decode = [&](std::size_t batch, TableSink &to) {
        std::vector<RecordBytes> records;
        records.reserve(batches[batch].second - batches[batch].first);
        for (std::size_t i = batches[batch].first; i < batches[batch].second; ++i)
            records.push_back({pieces_[i].number, bytes_.constData() + pieces_[i].offset, pieces_[i].size,
                               pieces_[i].problem});
        hand(DecodeRecords(records, options_), to);
        to.progress(qint64(batches[batch].second), recordCount_);
    };
    // A file of one batch (a fetched record, say) is not worth a thread.
    if (batches.size() == 1) {
        decode(0, sink);
        return;
    }
    const int threads = std::clamp(QThread::idealThreadCount() - 1, 1, 8);
    ReadAheadInPieces(batches.size(), decode, threads)(sink);
}

QString ClcMainClass(const QString &classNumber) {
    static const QHash<QChar, QString> names{
        {u'A', QStringLiteral("马克思主义、列宁主义、毛泽东思想、邓小平理论")},
        {u'B', QStringLiteral("哲学、宗教")},
        {u'C', QStringLiteral("社会科学总论")},
        {u'D', QStringLiteral("政治、法律")},
        {u'E', QStringLiteral("军事")},
        {u'F', QStringLiteral("经济")},
        {u'G', QStringLiteral("文化、科学、教育、体育")},
        {u'H', QStringLiteral("语言、文字")},
        {u'I', QStringLiteral("文学")},
        {u'J', QStringLiteral("艺术")},
        {u'K', QStringLiteral("历史、地理")},
        {u'N', QStringLiteral("自然科学总论")},
        {u'O', QStringLiteral("数理科学和化学")},
        {u'P', QStringLiteral("天文学、地球科学")},
        {u'Q', QStringLiteral("生物科学")},
        {u'R', QStringLiteral("医药、卫生")},
        {u'S', QStringLiteral("农业科学")},
        {u'T', QStringLiteral("工业技术")},
        {u'U', QStringLiteral("交通运输")},
        {u'V', QStringLiteral("航空、航天")},
        {u'X', QStringLiteral("环境科学、安全科学")},
        {u'Z', QStringLiteral("综合性图书")},
    };
    const QString trimmed = classNumber.trimmed();
    return trimmed.isEmpty() ? QString() : names.value(trimmed[0].toUpper());
}
