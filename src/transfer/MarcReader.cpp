#include "transfer/MarcReader.h"

#include "db/Schema.h"
#include "transfer/Records.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <yaz/marcdisp.h>
#include <yaz/yaz-iconv.h>

#include <algorithm>
#include <climits>
#include <functional>

namespace {

struct MarcField {
    QString tag;
    QString control;  // a control field's value (tags 001 to 009)
    QList<std::pair<QChar, QString>> subfields;

    QString first(QChar code) const {
        for (const auto &[c, value] : subfields) {
            if (c == code)
                return value;
        }
        return {};
    }
};

struct MarcRecord {
    QString leader;
    std::vector<MarcField> fields;

    const MarcField *field(QStringView tag) const {
        for (const MarcField &f : fields) {
            if (f.tag == tag)
                return &f;
        }
        return nullptr;
    }
    bool has(QStringView tag) const { return field(tag) != nullptr; }
    QString first(QStringView tag, QChar code) const {
        for (const MarcField &f : fields) {
            if (f.tag == tag) {
                if (QString value = f.first(code); !value.isEmpty())
                    return value;
            }
        }
        return {};
    }
    int count(QStringView tag) const {
        return int(
            std::count_if(fields.begin(), fields.end(), [&](const MarcField &f) { return f.tag == tag; }));
    }
};

// Reads the <record> elements of MARCXML (with or without a namespace prefix).
bool ReadXmlRecords(QXmlStreamReader &xml, std::vector<MarcRecord> &records) {
    MarcRecord *record = nullptr;
    MarcField *field = nullptr;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            const QXmlStreamAttributes attributes = xml.attributes();
            if (name == u"record") {
                records.emplace_back();
                record = &records.back();
                field = nullptr;
            } else if (!record) {
                continue;
            } else if (name == u"leader") {
                record->leader = xml.readElementText();
            } else if (name == u"controlfield") {
                MarcField f;
                f.tag = attributes.value(QStringLiteral("tag")).toString();
                f.control = xml.readElementText();
                record->fields.push_back(std::move(f));
                field = nullptr;
            } else if (name == u"datafield") {
                record->fields.push_back({attributes.value(QStringLiteral("tag")).toString(), {}, {}});
                field = &record->fields.back();
            } else if (name == u"subfield" && field) {
                const QString code = attributes.value(QStringLiteral("code")).toString();
                // MARC-8 spells an accent as a combining mark after its letter.
                const QString value = xml.readElementText().normalized(QString::NormalizationForm_C);
                if (!code.isEmpty())
                    field->subfields.push_back({code[0], value});
            }
        } else if (xml.isEndElement() && xml.name() == u"record") {
            record = nullptr;
            field = nullptr;
        }
    }
    return !xml.hasError();
}

// The character set a record's own coded fields give: UNIMARC 100$a/26-27 ("50" Unicode, the
// rest in Chinese practice GB 2312 and its successors), MARC 21's leader/09 ('a' Unicode, blank
// MARC-8; YAZ marks every MARCXML leader Unicode, so it is the record's own). `raw` is the
// record as MARCXML before its text is decoded, read for its ASCII parts only.
MarcCharset CodedCharset(const QByteArray &raw, char leader09, MarcFormat format) {
    if (format == MarcFormat::Cnmarc) {
        static const QRegularExpression unimarc100(
            QStringLiteral(R"(tag="100"[^>]*>\s*<(?:\w+:)?subfield code="a">([^<]*)<)"));
        const QRegularExpressionMatch m = unimarc100.match(QString::fromLatin1(raw));
        if (!m.hasMatch() || m.capturedView(1).size() < 28)
            return MarcCharset::Automatic;
        return m.capturedView(1).mid(26, 2) == u"50" ? MarcCharset::Utf8 : MarcCharset::Gb18030;
    }
    return leader09 == 'a' ? MarcCharset::Utf8 : MarcCharset::Marc8;
}

MarcFormat FormatOf(const MarcRecord &record) {
    if (record.has(u"245") || record.has(u"008"))
        return MarcFormat::Marc21;
    if (record.has(u"200"))
        return MarcFormat::Cnmarc;
    return MarcFormat::Marc21;
}

// The same from the raw record, before its text is decoded.
MarcFormat RawFormatOf(const QByteArray &raw) {
    if (raw.contains("tag=\"245\"") || raw.contains("tag=\"008\""))
        return MarcFormat::Marc21;
    if (raw.contains("tag=\"200\""))
        return MarcFormat::Cnmarc;
    return MarcFormat::Marc21;
}

bool IsUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// The set to decode with: the one the user named, else the record's own; a record marked as
// Unicode whose bytes are not UTF-8 is taken for GBK, as Chinese suppliers' often are.
MarcCharset ChosenCharset(const QByteArray &raw, char leader09, MarcFormat format, MarcCharset named) {
    if (named != MarcCharset::Automatic)
        return named;
    const MarcCharset coded = CodedCharset(raw, leader09, format);
    if (coded == MarcCharset::Marc8 || coded == MarcCharset::Gb18030)
        return coded;
    return IsUtf8(raw) ? MarcCharset::Utf8 : MarcCharset::Gb18030;
}

const char *YazName(MarcCharset charset) {
    return charset == MarcCharset::Marc8 ? "marc8" : "gb18030";
}

struct YazMarc {
    yaz_marc_t handle = yaz_marc_create();
    yaz_iconv_t converters[4] = {};
    YazMarc() { yaz_marc_xml(handle, YAZ_MARC_MARCXML); }
    ~YazMarc() {
        yaz_marc_destroy(handle);
        for (yaz_iconv_t cd : converters) {
            if (cd)
                yaz_iconv_close(cd);
        }
    }
    YazMarc(const YazMarc &) = delete;
    YazMarc &operator=(const YazMarc &) = delete;

    // Sets the conversion to UTF-8 from `charset` (none for UTF-8 itself); false when YAZ has none.
    bool convertFrom(MarcCharset charset) {
        if (charset == MarcCharset::Utf8 || charset == MarcCharset::Automatic) {
            yaz_marc_iconv(handle, nullptr);
            return true;
        }
        yaz_iconv_t &cd = converters[int(charset)];
        if (!cd)
            cd = yaz_iconv_open("utf-8", YazName(charset));
        yaz_marc_iconv(handle, cd);
        return cd != nullptr;
    }
    // One record from `bytes` as MARCXML; its length in the input, or -1.
    int decode(const char *bytes, int size, QByteArray &xml) {
        const char *result = nullptr;
        size_t length = 0;
        const int used = yaz_marc_decode_buf(handle, bytes, size, &result, &length);
        if (used > 0)
            xml = QByteArray(result, qsizetype(length));
        return used;
    }
};

qsizetype SkipBlanks(const QByteArray &bytes, qsizetype at) {
    while (at < bytes.size() &&
           (bytes[at] == '\n' || bytes[at] == '\r' || bytes[at] == ' ' || bytes[at] == '\0'))
        ++at;
    return at;
}

bool LooksLikeLeader(const char *p, qsizetype size) {
    if (size < 24)
        return false;
    auto digits = [&](int from, int count) {
        for (int i = from; i < from + count; ++i) {
            if (p[i] < '0' || p[i] > '9')
                return false;
        }
        return true;
    };
    return digits(0, 5) && digits(12, 5) && p[10] == '2' && p[11] == '2';
}

bool LooksLikeMarcXml(const QByteArray &bytes) {
    const QByteArray head = bytes.left(4096);
    const qsizetype start = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    return SkipBlanks(head, start) < head.size() && head[SkipBlanks(head, start)] == '<' &&
           (head.contains("MARC21/slim") || head.contains("<leader") || head.contains(":leader"));
}

MarcFile ReadIso2709(const QByteArray &bytes, const MarcOptions &options,
                     const std::function<void(int, const MarcRecord &)> &take) {
    MarcFile file;
    YazMarc yaz;
    int number = 0;
    for (qsizetype at = SkipBlanks(bytes, 0); at < bytes.size(); at = SkipBlanks(bytes, at)) {
        ++number;
        const char *p = bytes.constData() + at;
        const int left = int(std::min<qsizetype>(bytes.size() - at, INT_MAX));
        QByteArray raw, xml;
        yaz.convertFrom(MarcCharset::Utf8);
        const int used = LooksLikeLeader(p, left) ? yaz.decode(p, left, raw) : -1;
        if (used <= 0) {
            file.problems.push_back({number, QStringLiteral("不是完好的 ISO 2709 记录，读不出来。")});
            // The next record starts after this one's terminator.
            const qsizetype end = bytes.indexOf('\x1D', at);
            if (end < 0)
                break;
            at = end + 1;
            continue;
        }
        at += used;
        const MarcFormat format = options.format != MarcFormat::Automatic ? options.format : RawFormatOf(raw);
        const MarcCharset charset = ChosenCharset(raw, p[9], format, options.charset);
        if (charset == MarcCharset::Utf8) {
            xml = raw;
        } else if (!yaz.convertFrom(charset) || yaz.decode(p, left, xml) <= 0) {
            file.problems.push_back({number, QStringLiteral("字符集转换失败，读不出来。")});
            continue;
        }
        std::vector<MarcRecord> records;
        QXmlStreamReader reader(xml);
        if (!ReadXmlRecords(reader, records) || records.size() != 1) {
            file.problems.push_back({number, QStringLiteral("读不出来（%1）。").arg(reader.errorString())});
            continue;
        }
        take(number, records.front());
    }
    return file;
}

QString XmlDeclaredEncoding(const QByteArray &bytes) {
    static const QRegularExpression declaration(
        QStringLiteral(R"(^\s*<\?xml[^>]*encoding\s*=\s*["']([^"']+)["'])"));
    const QRegularExpressionMatch m =
        declaration.match(QString::fromLatin1(bytes.left(200)).remove(QChar(0xEF)));
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

MarcFile ReadMarcXml(const QByteArray &bytes, const MarcOptions &options,
                     const std::function<void(int, const MarcRecord &)> &take) {
    if (options.charset == MarcCharset::Marc8)
        throw TransferError(QStringLiteral("MARCXML 文件按规定是 Unicode 的，不能用 MARC-8 读。"));
    const QString declared = XmlDeclaredEncoding(bytes);
    MarcCharset charset = options.charset;
    if (charset == MarcCharset::Automatic) {
        if (declared == u"gb2312" || declared == u"gbk" || declared == u"gb18030")
            charset = MarcCharset::Gb18030;
        else if (!declared.isEmpty() || IsUtf8(bytes))
            charset = MarcCharset::Utf8;
        else
            charset = MarcCharset::Gb18030;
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
    MarcFile file;
    int number = 0;
    for (const MarcRecord &record : records)
        take(++number, record);
    return file;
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
QString IsbnOf(const QString &text) {
    static const QRegularExpression isbn(QStringLiteral(R"(^\s*([0-9][0-9Xx\-]*))"));
    const QRegularExpressionMatch m = isbn.match(text);
    return m.hasMatch() ? m.captured(1) : text.trimmed();
}

// The number of "CNY25.00" or "$15.95".
QString PriceOf(const QString &text) {
    static const QRegularExpression number(QStringLiteral(R"([0-9]+(?:\.[0-9]+)?)"));
    const QRegularExpressionMatch m = number.match(text);
    return m.hasMatch() ? m.captured(0) : QString();
}

// "1996.12" → "1996-12", "c2005." → "2005"; a text with no year stays as it stands.
QString PublishedOf(const QString &text) {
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

MarcBook BookOf(const MarcRecord &r, MarcFormat format, const MarcOptions &options) {
    MarcBook book;
    if (format == MarcFormat::Cnmarc) {
        book.isbn = IsbnOf(r.first(u"010", u'a'));
        book.price = PriceOf(r.first(u"010", u'd'));
        book.title = Joined(r.first(u"200", u'a').trimmed(), r.first(u"200", u'e').trimmed());
        book.author = r.first(u"200", u'f').trimmed();
        if (book.author.isEmpty())
            book.author = r.first(u"701", u'a').trimmed();
        if (book.author.isEmpty())
            book.author = r.first(u"702", u'a').trimmed();
        book.publisher = r.first(u"210", u'c').trimmed();
        book.published = PublishedOf(r.first(u"210", u'd'));
        book.classNumber = r.first(u"690", u'a').trimmed();
        book.category = ClcMainClass(book.classNumber);
        book.copies = std::max(1, r.count(u"905"));
    } else {
        book.isbn = IsbnOf(r.first(u"020", u'a'));
        book.price = PriceOf(r.first(u"020", u'c'));
        book.title = Joined(WithoutIsbdMarks(r.first(u"245", u'a')), WithoutIsbdMarks(r.first(u"245", u'b')));
        book.author = WithoutIsbdMarks(r.first(u"100", u'a'));
        if (book.author.isEmpty())
            book.author = WithoutIsbdMarks(r.first(u"700", u'a'));
        const bool has260 = r.has(u"260");
        book.publisher = WithoutIsbdMarks(r.first(has260 ? u"260" : u"264", u'b'));
        book.published = PublishedOf(r.first(has260 ? u"260" : u"264", u'c'));
        // The 中图法 number where the record gives one (084 $2 clc), else the Library of Congress's.
        for (const MarcField &f : r.fields) {
            if (f.tag == u"084" && book.classNumber.isEmpty() && f.first(u'2').trimmed().toLower() == u"clc")
                book.classNumber = f.first(u'a').trimmed();
        }
        if (!book.classNumber.isEmpty())
            book.category = ClcMainClass(book.classNumber);
        else
            book.classNumber = r.first(u"050", u'a').trimmed();
        book.copies = std::max(1, r.count(u"852"));
    }
    if (!options.numberTag.isEmpty())
        book.number = r.first(options.numberTag, options.numberCode).trimmed();
    return book;
}

// The class number up to its first dot, as a book number's stem: "I242.4" → "I242".
QString NumberStem(const QString &classNumber) {
    QString stem;
    for (const QChar c : classNumber.trimmed()) {
        if (c == u'.' || c == u'/' || c.isSpace())
            break;
        stem += c;
    }
    return stem;
}

}  // namespace

bool IsMarcContent(const QByteArray &bytes) {
    const qsizetype at = SkipBlanks(bytes, 0);
    const char *p = bytes.constData() + at;
    const qsizetype size = bytes.size() - at;
    if (LooksLikeLeader(p, size) || LooksLikeMarcXml(bytes))
        return true;
    // A first record damaged in its leader: five digits of length, and the format's own marks.
    const QByteArray head = bytes.mid(at, 4096);
    return size >= 24 && std::all_of(p, p + 5, [](char c) { return c >= '0' && c <= '9'; }) &&
           head.contains('\x1E') && head.contains('\x1F');
}

bool IsMarcFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && IsMarcContent(file.read(4096));
}

MarcFile ReadMarc(const QByteArray &bytes, const MarcOptions &options) {
    std::vector<MarcBook> books;
    auto take = [&](int number, const MarcRecord &record) {
        const MarcFormat format = options.format != MarcFormat::Automatic ? options.format : FormatOf(record);
        MarcBook book = BookOf(record, format, options);
        book.record = number;
        books.push_back(std::move(book));
    };
    MarcFile file =
        LooksLikeMarcXml(bytes) ? ReadMarcXml(bytes, options, take) : ReadIso2709(bytes, options, take);
    file.books = std::move(books);
    file.numbersFromField = !options.numberTag.isEmpty();
    if (file.books.empty() && file.problems.empty())
        throw TransferError(QStringLiteral("文件里没有 MARC 记录。"));
    return file;
}

MarcFile ReadMarcFile(const QString &path, const MarcOptions &options) {
    QFile file(path);
    if (!QFileInfo(path).isFile())
        throw TransferError(QStringLiteral("找不到文件 %1。").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        throw TransferError(QStringLiteral("文件 %1 打不开（%2）。").arg(path, file.errorString()));
    if (file.size() > kMaxFileBytes)
        throw TransferError(QStringLiteral("文件 %1 有 %2 MB，超过了 %3 MB 的上限。")
                                .arg(path)
                                .arg(file.size() >> 20)
                                .arg(kMaxFileBytes >> 20));
    return ReadMarc(file.readAll(), options);
}

Table MarcBooksTable(const MarcFile &file, const QSet<QString> &libraryNumbers, const QString &stockedDate) {
    Table table;
    table.records = true;
    table.headerLine = 0;
    for (const ImportColumn &column : ImportColumns(RecordKind::Books))
        table.header << column.column;
    table.problems = file.problems;

    // The highest running number of each stem, the library's and the file's own.
    static const QRegularExpression running(QStringLiteral(R"(^(.+)-([0-9]+)$)"));
    QHash<QString, int> highest;
    auto note = [&](const QString &folded) {
        const QRegularExpressionMatch m = running.match(folded);
        if (m.hasMatch()) {
            int &most = highest[m.captured(1)];
            most = std::max(most, m.captured(2).toInt());
        }
    };
    for (const QString &number : libraryNumbers)
        note(number);
    for (const MarcBook &book : file.books) {
        if (!book.number.isEmpty())
            note(FoldKey(book.number));
    }

    for (const MarcBook &book : file.books) {
        QString number = book.number;
        const QString stem = NumberStem(book.classNumber);
        if (number.isEmpty() && !file.numbersFromField && !stem.isEmpty()) {
            const int next = ++highest[FoldKey(stem)];
            number = stem + u'-' + QString::number(next).rightJustified(3, u'0');
        }
        table.rows.push_back({book.record,
                              {number, book.isbn, stockedDate, book.title, book.author, book.publisher,
                               book.published, book.category, book.price, QString::number(book.copies)}});
    }
    return table;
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
