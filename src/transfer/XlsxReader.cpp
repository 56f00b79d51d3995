// The first sheet of an .xlsx workbook: libzip opens the package, Qt's stream reader walks its XML.

#include "transfer/TableBuilder.h"
#include "transfer/TableReader.h"

#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <zip.h>

#include <cmath>
#include <memory>
#include <utility>

namespace {

const QString kNotAWorkbook = QStringLiteral("文件不是 Excel 工作簿（.xlsx）：");

struct ZipCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

class Package {
  public:
    explicit Package(const QByteArray &bytes) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *source =
            zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
        if (source) {
            archive_.reset(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
            if (!archive_)
                zip_source_free(source);
        }
        zip_error_fini(&error);
        if (!archive_)
            throw TransferError(kNotAWorkbook + QStringLiteral("它不是完好的 zip 文件。"));
    }

    bool has(const QString &name) const {
        return zip_name_locate(archive_.get(), name.toUtf8().constData(), 0) >= 0;
    }

    // One part, expanded; refused before expanding when it says it would be too large, and cut
    // off when it expands beyond what it said.
    QByteArray read(const QString &name) const {
        const zip_int64_t index = zip_name_locate(archive_.get(), name.toUtf8().constData(), 0);
        if (index < 0)
            throw TransferError(kNotAWorkbook + QStringLiteral("里面没有 %1。").arg(name));
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive_.get(), zip_uint64_t(index), 0, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_SIZE))
            throw TransferError(kNotAWorkbook + QStringLiteral("%1 读不出来。").arg(name));
        if (stat.size > zip_uint64_t(kMaxFileBytes))
            throw TransferError(
                QStringLiteral("工作簿里的 %1 展开后有 %2 MB，超过了 %3 MB 的上限；不像是图书或读者的名单。")
                    .arg(name)
                    .arg(stat.size >> 20)
                    .arg(kMaxFileBytes >> 20));
        std::unique_ptr<zip_file_t, ZipFileCloser> file(
            zip_fopen_index(archive_.get(), zip_uint64_t(index), 0));
        if (!file)
            throw TransferError(kNotAWorkbook + QStringLiteral("%1 打不开（可能加了密码）。").arg(name));
        QByteArray data;
        data.resize(qsizetype(stat.size));
        qsizetype filled = 0;
        while (filled < data.size()) {
            const zip_int64_t n =
                zip_fread(file.get(), data.data() + filled, zip_uint64_t(data.size() - filled));
            if (n < 0)
                throw TransferError(kNotAWorkbook + QStringLiteral("%1 已损坏。").arg(name));
            if (n == 0)
                break;
            filled += qsizetype(n);
        }
        char extra = 0;
        if (filled != data.size() || zip_fread(file.get(), &extra, 1) != 0)
            throw TransferError(kNotAWorkbook + QStringLiteral("%1 的长度与记录的不符。").arg(name));
        return data;
    }

  private:
    std::unique_ptr<zip_t, ZipCloser> archive_;
};

// The relationships of a part: Id -> (Type, Target as a path in the package).
struct Relationship {
    QString type;
    QString target;
};

// Walks every start element in document order.
template <typename OnElement>
void ForEachElement(QXmlStreamReader &reader, const QString &partName, OnElement &&onElement) {
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            onElement();
    }
    if (reader.hasError())
        throw TransferError(kNotAWorkbook +
                            QStringLiteral("%1 不是完好的 XML（%2）。").arg(partName, reader.errorString()));
}

QHash<QString, Relationship> ReadRelationships(const QByteArray &xml, const QString &partName,
                                               const QString &baseFolder) {
    QHash<QString, Relationship> relationships;
    QXmlStreamReader reader(xml);
    ForEachElement(reader, partName, [&] {
        if (reader.name() != u"Relationship")
            return;
        const auto attributes = reader.attributes();
        QString target = attributes.value(QLatin1String("Target")).toString();
        target = target.startsWith(u'/') ? target.mid(1) : baseFolder + target;
        relationships.insert(attributes.value(QLatin1String("Id")).toString(),
                             {attributes.value(QLatin1String("Type")).toString(), target});
    });
    return relationships;
}

// The text of a string item (<si> or <is>): its <t>, or the <t> of its runs; phonetic guides
// (<rPh>) are not part of the text.
QString ReadStringItem(QXmlStreamReader &reader) {
    QString text;
    const QString end = reader.name().toString();
    int phonetic = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (reader.name() == u"rPh")
                ++phonetic;
            else if (reader.name() == u"t" && phonetic == 0)
                text += reader.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (reader.isEndElement()) {
            if (reader.name() == u"rPh")
                --phonetic;
            else if (reader.name() == end)
                break;
        }
    }
    return text;
}

QStringList ReadSharedStrings(const QByteArray &xml, const QString &partName) {
    QStringList strings;
    QXmlStreamReader reader(xml);
    ForEachElement(reader, partName, [&] {
        if (reader.name() == u"si")
            strings << ReadStringItem(reader);
    });
    return strings;
}

// A number format shows a date or time when it holds date or time letters outside quoted text,
// escapes and [colour] sections.
bool IsDateFormatCode(const QString &code) {
    bool quoted = false, bracket = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted) {
            quoted = c != u'"';
        } else if (bracket) {
            bracket = c != u']';
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'[') {
            bracket = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else {
            const QChar lower = c.toLower();
            if (lower == u'y' || lower == u'd' || lower == u'm' || lower == u'h' || lower == u's')
                return true;
        }
    }
    return false;
}

bool IsBuiltInDateFormat(int id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

// How a cell style shows a number: as a date, with a fixed number of digits ("000000" keeps a
// card number's leading zeros, "0.00" a price's decimals), or as Excel's General format does.
struct NumberStyle {
    bool date = false;
    int integerDigits = -1;  // -1: General
    int decimals = 0;
};

// Only the plain digit formats ("0", "000000", "0.00", "#,##0.00"); others are shown as General.
NumberStyle DigitStyle(const QString &code) {
    static const QRegularExpression plain(QStringLiteral(R"(^[#,]*(0*)(?:\.(0+))?$)"));
    const QRegularExpressionMatch match = plain.match(code);
    if (code.isEmpty() || !match.hasMatch())
        return {};
    return {false, int(match.capturedLength(1)), int(match.capturedLength(2))};
}

NumberStyle StyleOfFormat(int id, const QHash<int, QString> &customCodes) {
    if (customCodes.contains(id)) {
        const QString code = customCodes.value(id);
        if (IsDateFormatCode(code))
            return {true};
        return DigitStyle(code);
    }
    if (IsBuiltInDateFormat(id))
        return {true};
    switch (id) {
        case 1:
        case 3:
            return {false, 1, 0};
        case 2:
        case 4:
            return {false, 1, 2};
        default:
            return {};
    }
}

// For each cell style index: how it shows a number.
std::vector<NumberStyle> ReadNumberStyles(const QByteArray &xml, const QString &partName) {
    QHash<int, QString> customCodes;
    std::vector<NumberStyle> styles;
    QXmlStreamReader reader(xml);
    bool inCellXfs = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (reader.name() == u"numFmt") {
                const auto attributes = reader.attributes();
                customCodes.insert(attributes.value(QLatin1String("numFmtId")).toInt(),
                                   attributes.value(QLatin1String("formatCode")).toString());
            } else if (reader.name() == u"cellXfs") {
                inCellXfs = true;
            } else if (inCellXfs && reader.name() == u"xf") {
                styles.push_back(
                    StyleOfFormat(reader.attributes().value(QLatin1String("numFmtId")).toInt(), customCodes));
            }
        } else if (reader.isEndElement() && reader.name() == u"cellXfs") {
            inCellXfs = false;
        }
    }
    if (reader.hasError())
        throw TransferError(kNotAWorkbook +
                            QStringLiteral("%1 不是完好的 XML（%2）。").arg(partName, reader.errorString()));
    return styles;
}

// A number as its style shows it.
QString StyledNumberText(double number, const NumberStyle &style, bool base1904) {
    if (style.date)
        return SerialDateText(number, base1904);
    if (style.integerDigits < 0 || !std::isfinite(number) || std::fabs(number) >= 1e15)
        return NumberText(number);
    QString text = QString::number(std::fabs(number), 'f', style.decimals);
    const qsizetype point = text.indexOf(u'.');
    const qsizetype whole = point < 0 ? text.size() : point;
    if (whole < style.integerDigits)
        text.prepend(QString(style.integerDigits - whole, u'0'));
    // "0.5" under "#.00" shows as ".50"
    if (style.integerDigits == 0 && text.startsWith(u'0'))
        text.remove(0, 1);
    const bool zero = text.count(u'0') + text.count(u'.') == text.size();
    return number < 0 && !zero ? u'-' + text : text;
}

// "BC12" -> column 54 (zero-based) and row 12; -1 when the reference is not one.
int ColumnOfReference(QStringView reference) {
    int column = 0;
    qsizetype i = 0;
    for (; i < reference.size() && reference[i] >= u'A' && reference[i] <= u'Z'; ++i) {
        column = column * 26 + (reference[i].unicode() - u'A' + 1);
        if (column > 16384)
            return -1;
    }
    if (i == 0)
        return -1;
    return column - 1;
}

struct Workbook {
    QString sheetPart;
    QString sharedStringsPart;
    QString stylesPart;
    bool base1904 = false;
};

Workbook FindFirstSheet(const Package &package) {
    Workbook workbook;
    const QString workbookPart = QStringLiteral("xl/workbook.xml");
    if (!package.has(workbookPart)) {
        throw TransferError(kNotAWorkbook + QStringLiteral("这个 zip 文件里没有工作表。"));
    }
    QString firstSheetId;
    QXmlStreamReader reader(package.read(workbookPart));
    ForEachElement(reader, workbookPart, [&] {
        if (reader.name() == u"workbookPr") {
            const auto value = reader.attributes().value(QLatin1String("date1904"));
            workbook.base1904 = value == u"1" || value == u"true";
        } else if (reader.name() == u"sheet" && firstSheetId.isEmpty()) {
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                if (attribute.name() == u"id")
                    firstSheetId = attribute.value().toString();
            }
        }
    });
    const QString relsPart = QStringLiteral("xl/_rels/workbook.xml.rels");
    const auto relationships =
        package.has(relsPart) ? ReadRelationships(package.read(relsPart), relsPart, QStringLiteral("xl/"))
                              : QHash<QString, Relationship>();
    for (const Relationship &relationship : relationships) {
        if (relationship.type.endsWith(u"/sharedStrings"))
            workbook.sharedStringsPart = relationship.target;
        else if (relationship.type.endsWith(u"/styles"))
            workbook.stylesPart = relationship.target;
    }
    workbook.sheetPart = relationships.value(firstSheetId).target;
    if (workbook.sheetPart.isEmpty() || !package.has(workbook.sheetPart))
        throw TransferError(kNotAWorkbook + QStringLiteral("这个 zip 文件里没有工作表。"));
    return workbook;
}

}  // namespace

Table ReadXlsx(const QByteArray &bytes) {
    const Package package(bytes);
    const Workbook workbook = FindFirstSheet(package);
    QStringList sharedStrings;
    if (!workbook.sharedStringsPart.isEmpty() && package.has(workbook.sharedStringsPart))
        sharedStrings =
            ReadSharedStrings(package.read(workbook.sharedStringsPart), workbook.sharedStringsPart);
    std::vector<NumberStyle> numberStyles;
    if (!workbook.stylesPart.isEmpty() && package.has(workbook.stylesPart))
        numberStyles = ReadNumberStyles(package.read(workbook.stylesPart), workbook.stylesPart);

    TableBuilder builder(TableBuilder::Width::Sparse);
    const QByteArray sheet = package.read(workbook.sheetPart);
    QXmlStreamReader reader(sheet);
    QStringList cells;
    int rowNumber = 0;
    bool inRow = false;
    auto endRow = [&] {
        if (inRow)
            builder.addRow(rowNumber, std::exchange(cells, {}));
        inRow = false;
    };
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isEndElement() && reader.name() == u"row") {
            endRow();
            continue;
        }
        if (!reader.isStartElement())
            continue;
        if (reader.name() == u"row") {
            endRow();
            const int next = reader.attributes().value(QLatin1String("r")).toInt();
            rowNumber = next > rowNumber ? next : rowNumber + 1;
            inRow = true;
        } else if (reader.name() == u"c" && inRow) {
            const auto attributes = reader.attributes();
            int column = ColumnOfReference(attributes.value(QLatin1String("r")));
            if (column < 0)
                column = int(cells.size());
            if (column < cells.size())
                throw TransferError(
                    QStringLiteral("第 %1 行：单元格的顺序不对，工作表已损坏。").arg(rowNumber));
            const QString type = attributes.value(QLatin1String("t")).toString();
            const qsizetype style = attributes.value(QLatin1String("s")).toLongLong();
            QString value;
            bool haveValue = false;
            while (!reader.atEnd()) {
                reader.readNext();
                if (reader.isEndElement() && reader.name() == u"c")
                    break;
                if (!reader.isStartElement())
                    continue;
                if (reader.name() == u"v") {
                    value = reader.readElementText();
                    haveValue = true;
                } else if (reader.name() == u"is") {
                    value = ReadStringItem(reader);
                    haveValue = true;
                } else if (reader.name() != u"f") {
                    reader.skipCurrentElement();
                }
            }
            if (!haveValue)
                continue;
            QString text;
            if (type == u"s") {
                bool ok = false;
                const qsizetype index = value.toLongLong(&ok);
                if (!ok || index < 0 || index >= sharedStrings.size())
                    throw TransferError(
                        QStringLiteral("第 %1 行：单元格指向不存在的文字，工作表已损坏。").arg(rowNumber));
                text = sharedStrings[index];
            } else if (type == u"inlineStr" || type == u"str" || type == u"e") {
                text = value;
            } else if (type == u"b") {
                text = value == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            } else if (type == u"d") {
                // An ISO 8601 date cell: its date, and its time when it has one.
                text = value.left(10);
                if (value.size() >= 19 && value.mid(11, 8) != u"00:00:00")
                    text = value.left(10) + u' ' + value.mid(11, 8);
            } else {
                bool ok = false;
                const double number = value.toDouble(&ok);
                if (!ok)
                    throw TransferError(QStringLiteral("第 %1 行：数字单元格里不是数字（%2）。")
                                            .arg(rowNumber)
                                            .arg(value.left(40)));
                const NumberStyle numberStyle = style >= 0 && std::size_t(style) < numberStyles.size()
                                                    ? numberStyles[std::size_t(style)]
                                                    : NumberStyle();
                text = StyledNumberText(number, numberStyle, workbook.base1904);
            }
            while (cells.size() < column)
                cells << QString();
            cells << text;
        }
    }
    if (reader.hasError())
        throw TransferError(
            kNotAWorkbook +
            QStringLiteral("%1 不是完好的 XML（%2）。").arg(workbook.sheetPart, reader.errorString()));
    endRow();
    return builder.finish();
}
