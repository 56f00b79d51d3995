// The first sheet of an .xlsx workbook: libzip opens the package, Qt's stream reader walks its XML.

#include "transfer/XlsxReader.h"

#include "transfer/NumberFormats.h"
#include "transfer/SheetXmlReader.h"
#include "transfer/TableBuilder.h"
#include "transfer/TransferError.h"

#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace {

const QString kNotAWorkbook = QStringLiteral("文件不是 Excel 工作簿（.xlsx）：");

// Deflate can shrink a text a thousandfold, but a sheet's XML hardly ever shrinks beyond a
// hundredth; small parts may shrink as they like.
constexpr zip_uint64_t kMaxExpansion = 100;
constexpr zip_uint64_t kFreelyExpandedBytes = zip_uint64_t(8) << 20;
// The most a part kept whole (the shared strings, the styles, the relationships) may expand to.
constexpr zip_uint64_t kMaxHeldBytes = zip_uint64_t(512) << 20;

enum class PartUse { Held, Streamed };

// zip_discard closes without trying to save anything, so unlike zip_close it has no failure to
// handle in a destructor.
struct ZipCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};

// One part of the package as a device, expanded as it is read; cut off when it expands beyond the
// size it said it has.
class PartDevice : public QIODevice {
  public:
    // Takes over the zip file handle and opens itself, so a new device is ready to read.
    PartDevice(zip_file_t *file, qint64 size) : file_(file), size_(size) { open(QIODevice::ReadOnly); }
    // The handle belongs to the archive of a Package, so a device must be destroyed before the
    // Package it came from.
    ~PartDevice() override { zip_fclose(file_); }
    PartDevice(const PartDevice &) = delete;
    PartDevice &operator=(const PartDevice &) = delete;
    // The data is expanded forwards only. What peek() takes is kept by QIODevice and given out
    // again by the next read.
    bool isSequential() const override { return true; }
    // Counts what has been taken from libzip, which may be ahead of what the XML reader has used;
    // with claimed() it gives the progress.
    qint64 expanded() const { return read_; }
    qint64 claimed() const { return size_; }
    // Why reading stopped short, or empty.
    const QString &failure() const { return failure_; }

  protected:
    qint64 readData(char *data, qint64 maxSize) override {
        // A failure is final: later calls must not carry on past the damaged place.
        if (!failure_.isEmpty())
            return -1;
        // A read of nothing would return 0 below and be mistaken for the end of the part, setting
        // a length failure on a good file.
        if (maxSize <= 0)
            return 0;
        const zip_int64_t n = zip_fread(file_, data, zip_uint64_t(maxSize));
        if (n < 0) {
            failure_ = QStringLiteral("已损坏");
            return -1;
        }
        read_ += n;
        // With a claimed size of 1000, the read that takes the total to 1001 or more fails, and so
        // does an end at 990. Only an end at exactly 1000 passes.
        if (read_ > size_ || (n == 0 && read_ != size_)) {
            failure_ = QStringLiteral("的长度与记录的不符");
            return -1;
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

  private:
    zip_file_t *file_;
    qint64 size_;
    qint64 read_ = 0;
    QString failure_;
};

class Package {
  public:
    // From the file at `path`, or from `bytes` when the path is empty.
    Package(const QString &path, const QByteArray &bytes) {
        zip_error_t error;
        zip_error_init(&error);
        // The buffer source does not copy the bytes, so the caller's QByteArray must stay alive
        // and unchanged as long as this Package.
        zip_source_t *source =
            path.isEmpty()
                ? zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error)
                : zip_source_file_create(path.toUtf8().constData(), 0, -1, &error);
        if (source) {
            // ZIP_CHECKCONS has libzip compare the archive's records with one another and refuse
            // it when they disagree. On success the archive takes over the source; on failure it
            // is still ours to free.
            archive_.reset(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error));
            if (!archive_)
                zip_source_free(source);
        }
        // Released before the throw below, so both ways out leave nothing behind.
        zip_error_fini(&error);
        if (!archive_)
            throw TransferError(kNotAWorkbook + QStringLiteral("它不是完好的 zip 文件。"));
    }

    bool has(const QString &name) const {
        // Without flags the lookup is exact, letter case included.
        return zip_name_locate(archive_.get(), name.toUtf8().constData(), 0) >= 0;
    }

    // One part, to be expanded as it is read. Refused before expanding when it says it expands far
    // beyond what it takes in the file (a zip bomb: a tiny file that would take hours and disks to
    // expand), or, for a part whose content is kept whole, when that would not fit in memory. The
    // sheet itself is streamed: its size alone is no reason to refuse it.
    std::unique_ptr<PartDevice> open(const QString &name, PartUse use = PartUse::Held) const {
        const zip_int64_t index = zip_name_locate(archive_.get(), name.toUtf8().constData(), 0);
        if (index < 0)
            throw TransferError(kNotAWorkbook + QStringLiteral("里面没有 %1。").arg(name));
        zip_stat_t stat;
        zip_stat_init(&stat);
        // Both sizes must be known, because the limits below are worked out from them.
        if (zip_stat_index(archive_.get(), zip_uint64_t(index), 0, &stat) != 0 ||
            !(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_SIZE))
            throw TransferError(kNotAWorkbook + QStringLiteral("%1 读不出来。").arg(name));
        // Dividing the size avoids the overflow that multiplying comp_size by 100 could bring. A
        // part of 50 MiB gives 512 KiB: packed into 400 KiB it is refused, into 600 KiB it passes.
        // The 1 stands in for a packed size of zero, which would otherwise be divided by in the
        // message.
        if (stat.size > kFreelyExpandedBytes &&
            stat.size / kMaxExpansion > std::max<zip_uint64_t>(stat.comp_size, 1))
            throw TransferError(
                QStringLiteral("工作簿里的 %1 展开后有 %2 MB，是它在文件里的 %3 倍，超过了 %4 倍的上限；"
                               "这不像是图书或读者的名单，倒像是故意做成的压缩炸弹。")
                    .arg(name)
                    .arg(stat.size >> 20)
                    .arg(stat.size / std::max<zip_uint64_t>(stat.comp_size, 1))
                    .arg(kMaxExpansion));
        if (use == PartUse::Held && stat.size > kMaxHeldBytes)
            throw TransferError(
                QStringLiteral("工作簿里的 %1 展开后有 %2 MB，要整个读进内存，超过了 %3 MB 的上限。")
                    .arg(name)
                    .arg(stat.size >> 20)
                    .arg(kMaxHeldBytes >> 20));
        zip_file_t *file = zip_fopen_index(archive_.get(), zip_uint64_t(index), 0);
        if (!file)
            throw TransferError(kNotAWorkbook + QStringLiteral("%1 打不开（可能加了密码）。").arg(name));
        // The limits above judged the size the archive states; the device gets the same number and
        // holds the data to it.
        return std::make_unique<PartDevice>(file, qint64(stat.size));
    }

  private:
    // Never null in a finished Package, since the constructor throws otherwise; the methods rely
    // on that.
    std::unique_ptr<zip_t, ZipCloser> archive_;
};

// The XML reader stopped: the part's own fault when the device failed, else its XML.
template <typename Reader>
[[noreturn]] void FailPart(const Reader &reader, const PartDevice &device, const QString &partName) {
    // Asked first, because a device that stops midway also makes the XML reader complain of a text
    // that ends too early, which would hide the real cause.
    if (!device.failure().isEmpty())
        throw TransferError(kNotAWorkbook + QStringLiteral("%1 %2。").arg(partName, device.failure()));
    throw TransferError(kNotAWorkbook +
                        QStringLiteral("%1 不是完好的 XML（%2）。").arg(partName, reader.errorString()));
}

// The relationships of a part: Id -> (Type, Target as a path in the package).
struct Relationship {
    QString type;
    QString target;
};

// Walks every start element in document order.
template <typename OnElement>
void ForEachElement(const Package &package, const QString &partName, OnElement &&onElement) {
    const std::unique_ptr<PartDevice> device = package.open(partName);
    QXmlStreamReader reader(device.get());
    // The callback may move the reader on by itself, as ReadStringItem does; the walk then
    // continues from where it stopped, and the elements it consumed are not visited.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            onElement(reader);
    }
    // An error ends the loop as the end of the part does, so the two are told apart only here.
    if (reader.hasError())
        FailPart(reader, *device, partName);
}

QHash<QString, Relationship> ReadRelationships(const Package &package, const QString &partName,
                                               const QString &baseFolder) {
    QHash<QString, Relationship> relationships;
    ForEachElement(package, partName, [&](QXmlStreamReader &reader) {
        if (reader.name() != u"Relationship")
            return;
        const auto attributes = reader.attributes();
        QString target = attributes.value(QLatin1String("Target")).toString();
        // A target with a leading slash counts from the package's root, others from the base
        // folder: "/xl/styles.xml" and "styles.xml" under "xl/" both become "xl/styles.xml".
        target = target.startsWith(u'/') ? target.mid(1) : baseFolder + target;
        relationships.insert(attributes.value(QLatin1String("Id")).toString(),
                             {attributes.value(QLatin1String("Type")).toString(), target});
    });
    return relationships;
}

// The text of a string item (<si> or <is>): its <t>, or the <t> of its runs; phonetic guides
// (<rPh>) are not part of the text.
template <typename Reader>
QString ReadStringItem(Reader &reader) {
    QString text;
    // Copied, because name() is only a view that changes as the reader moves on.
    const QString end = reader.name().toString();
    // Counts the open <rPh> elements; a <t> adds to the text only while it is zero.
    int phonetic = 0;
    // Broken XML also ends this loop and returns what was gathered so far; the caller's own error
    // check after its loop then throws.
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

QStringList ReadSharedStrings(const Package &package, const QString &partName) {
    QStringList strings;
    ForEachElement(package, partName, [&](QXmlStreamReader &reader) {
        // Cells refer to these texts by position, so an empty item must add an empty string too;
        // leaving it out would shift the texts after it.
        if (reader.name() == u"si")
            strings << ReadStringItem(reader);
    });
    return strings;
}

// For each cell style index: how it shows a number.
std::vector<NumberStyle> ReadNumberStyles(const Package &package, const QString &partName) {
    // Filled as the numFmt elements go by and used for each xf, so it counts on the number formats
    // standing before cellXfs, as the file format orders them.
    QHash<int, QString> customCodes;
    std::vector<NumberStyle> styles;
    const std::unique_ptr<PartDevice> device = package.open(partName);
    QXmlStreamReader reader(device.get());
    // Other lists in this part, such as cellStyleXfs, hold xf elements as well. A cell's style
    // index counts only those in cellXfs, so taking the others would shift the indexes.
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
        FailPart(reader, *device, partName);
    return styles;
}

// "BC12" -> column 54 (zero-based) and row 12; -1 when the reference is not one.
int ColumnOfReference(QStringView reference) {
    int column = 0;
    qsizetype i = 0;
    for (; i < reference.size() && reference[i] >= u'A' && reference[i] <= u'Z'; ++i) {
        // Letters are digits from 1 to 26: for "BC", B gives 2, then 2 * 26 + 3 = 55, and the
        // return takes off 1 for 54.
        column = column * 26 + (reference[i].unicode() - u'A' + 1);
        // 16384 is Excel's last column, XFD. Testing within the loop also keeps a long run of
        // letters from overflowing the int.
        if (column > 16384)
            return -1;
    }
    // Covers a missing reference and one that does not start with a capital letter; ReadSheet then
    // places the cell after the last one.
    if (i == 0)
        return -1;
    return column - 1;
}

// The two parts other than the sheet stay empty when the relationships do not name them;
// FindFirstSheet throws instead of returning an empty sheetPart.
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
    ForEachElement(package, workbookPart, [&](QXmlStreamReader &reader) {
        if (reader.name() == u"workbookPr") {
            const auto value = reader.attributes().value(QLatin1String("date1904"));
            workbook.base1904 = value == u"1" || value == u"true";
        } else if (reader.name() == u"sheet" && firstSheetId.isEmpty()) {
            // The sheet points to its part through an attribute usually written r:id. Only the
            // local name is compared, so the prefix does not matter, and sheetId is a different
            // name.
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                if (attribute.name() == u"id")
                    firstSheetId = attribute.value().toString();
            }
        }
    });
    const QString relsPart = QStringLiteral("xl/_rels/workbook.xml.rels");
    // Without relationships the sheet cannot be found, so this ends in the error below.
    const auto relationships = package.has(relsPart)
                                   ? ReadRelationships(package, relsPart, QStringLiteral("xl/"))
                                   : QHash<QString, Relationship>();
    for (const Relationship &relationship : relationships) {
        // Only the ending is compared, because the strict and the transitional form of the format
        // put different addresses before it.
        if (relationship.type.endsWith(u"/sharedStrings"))
            workbook.sharedStringsPart = relationship.target;
        else if (relationship.type.endsWith(u"/styles"))
            workbook.stylesPart = relationship.target;
    }
    // An Id that is unknown gives an empty target, so a missing link and a missing part end in the
    // same message.
    workbook.sheetPart = relationships.value(firstSheetId).target;
    if (workbook.sheetPart.isEmpty() || !package.has(workbook.sheetPart))
        throw TransferError(kNotAWorkbook + QStringLiteral("这个 zip 文件里没有工作表。"));
    return workbook;
}

// Walks the sheet once, from front to back: each cell is read up to its end tag, turned into text
// and put at its column, and each finished row goes to the TableBuilder. Reader is either
// SheetXmlReader or QXmlStreamReader, so only calls that both offer may be used here. Rows leave
// while the rest is unread, so an error can still be thrown after many were handed on.
template <typename Reader>
void ReadSheet(Reader &reader, const PartDevice &sheet, const Workbook &workbook,
               const QStringList &sharedStrings, const std::vector<NumberStyle> &numberStyles,
               TableSink &sink) {
    TableBuilder builder(TableBuilder::Width::Sparse, sink);
    QStringList cells;
    QString fault;
    int rowNumber = 0;
    bool inRow = false, hidden = false;
    // Called at the end of a row, at the start of the next and after the loop; inRow lets only the
    // first of these calls hand the row on.
    auto endRow = [&] {
        if (inRow) {
            // The exchanges leave the cells and the fault empty, so nothing carries over into the
            // next row.
            builder.addRow(rowNumber, std::exchange(cells, {}), std::exchange(fault, {}), hidden);
            sink.progress(sheet.expanded(), sheet.claimed());
        }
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
            const auto &attributes = reader.attributes();
            const int next = attributes.value(QLatin1String("r")).toInt();
            // A number that is missing or does not rise is replaced by the next one: r values of
            // 3, none, 2, 9 become 3, 4, 5, 9. The lines thus keep rising, as the builder's runs
            // of lines need.
            rowNumber = next > rowNumber ? next : rowNumber + 1;
            const QStringView hiddenValue = attributes.value(QLatin1String("hidden"));
            hidden = hiddenValue == u"1" || hiddenValue == u"true";
            inRow = true;
        } else if (reader.name() == u"c" && inRow) {
            const auto &attributes = reader.attributes();
            int column = ColumnOfReference(attributes.value(QLatin1String("r")));
            if (column < 0)
                column = int(cells.size());
            // Cells are only ever appended, so one that goes back or repeats a column has no
            // place: after D the list holds 4 texts, and a C (2) throws while an F (5) is
            // accepted.
            if (column < cells.size())
                throw TransferError(
                    QStringLiteral("第 %1 行：单元格的顺序不对，工作表已损坏。").arg(rowNumber));
            const QString type = attributes.value(QLatin1String("t")).toString();
            // A cell without the attribute reads as 0, the first style.
            const qsizetype style = attributes.value(QLatin1String("s")).toLongLong();
            QString value, formula;
            bool haveValue = false, haveFormula = false;
            // Gathers the cell's parts before judging any of them, since what a value means
            // depends on the type and on whether there is a formula.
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
                } else if (reader.name() == u"f") {
                    formula = reader.readElementText(QXmlStreamReader::SkipChildElements);
                    haveFormula = true;
                } else {
                    // Skips the element with all it contains, so that nothing nested in it is
                    // taken for the cell's value.
                    reader.skipCurrentElement();
                }
            }
            // A formula its writer saved without computing it (openpyxl does): a value missing
            // from its row, told by its cell.
            if (haveFormula && value.isEmpty() && (type.isEmpty() || type == u"n")) {
                // Formulas with a text result do not come here, as an empty text is a proper
                // result for them.
                if (fault.isEmpty())
                    fault = UncomputedFormulaFault(column, rowNumber, formula);
                continue;
            }
            // A cell that carries only a style adds no text; if a later cell follows, the gap is
            // filled then, and the builder pads the end of the row.
            if (!haveValue)
                continue;
            QString text;
            if (type == u"s") {
                bool ok = false;
                // A value that is no number, or lies outside the list, means that the sheet and
                // its shared strings do not belong together, so the whole file is given up.
                const qsizetype index = value.toLongLong(&ok);
                if (!ok || index < 0 || index >= sharedStrings.size())
                    throw TransferError(
                        QStringLiteral("第 %1 行：单元格指向不存在的文字，工作表已损坏。").arg(rowNumber));
                text = sharedStrings[index];
            } else if (type == u"inlineStr" || type == u"str") {
                text = value;
            } else if (type == u"e") {
                // The text stays in the cell, but the fault makes the builder report the row
                // instead of passing it on.
                text = value;
                if (fault.isEmpty())
                    fault = ErrorCellFault(column, rowNumber, value);
            } else if (type == u"b") {
                text = value == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            } else if (type == u"d") {
                // An ISO 8601 date cell: its date, and its time when it has one.
                text = value.left(10);
                // "2024-09-01T08:30:00" has 19 characters and becomes "2024-09-01 08:30:00";
                // fractions of a second and a time zone after that are dropped, and midnight shows
                // the date alone.
                if (value.size() >= 19 && value.mid(11, 8) != u"00:00:00")
                    text = value.left(10) + u' ' + value.mid(11, 8);
            } else {
                bool ok = false;
                const double number = value.toDouble(&ok);
                if (!ok)
                    throw TransferError(QStringLiteral("第 %1 行：数字单元格里不是数字（%2）。")
                                            .arg(rowNumber)
                                            .arg(value.left(40)));
                // The sign is tested first, as a negative index would turn into a huge unsigned
                // one. An index beyond the list, or a workbook without styles, falls back to the
                // default style.
                const NumberStyle numberStyle = style >= 0 && std::size_t(style) < numberStyles.size()
                                                    ? numberStyles[std::size_t(style)]
                                                    : NumberStyle();
                text = StyledNumberText(number, numberStyle, workbook.base1904);
            }
            // With only A filled so far and a cell in D, two empty texts go in for B and C, so
            // that the new one lands at index 3.
            while (cells.size() < column)
                cells << QString();
            cells << text;
        }
    }
    // Checked before finish, so a sheet cut off midway fails instead of passing for a short but
    // complete one.
    if (reader.hasError())
        FailPart(reader, sheet, workbook.sheetPart);
    endRow();
    builder.finish();
}

void ReadXlsxRows(const QString &path, const QByteArray &bytes, TableSink &sink) {
    // Lives through the whole read: the devices opened below use its archive, and being declared
    // later they are destroyed first.
    const Package package(path, bytes);
    const Workbook workbook = FindFirstSheet(package);
    QStringList sharedStrings;
    // The strings and styles are loaded before the sheet, whose cells hold only indexes into them.
    // Either part may be absent, as in a workbook of plain numbers.
    if (!workbook.sharedStringsPart.isEmpty() && package.has(workbook.sharedStringsPart))
        sharedStrings = ReadSharedStrings(package, workbook.sharedStringsPart);
    std::vector<NumberStyle> numberStyles;
    if (!workbook.stylesPart.isEmpty() && package.has(workbook.stylesPart))
        numberStyles = ReadNumberStyles(package, workbook.stylesPart);
    const std::unique_ptr<PartDevice> sheet = package.open(workbook.sheetPart, PartUse::Streamed);
    // A sheet in UTF-16 (no program seen writes one) goes through Qt's own reader.
    if (SheetXmlReader::CanRead(sheet->peek(256))) {
        // The peek consumed nothing, so whichever reader is chosen starts at the sheet's first
        // byte.
        SheetXmlReader reader(sheet.get());
        ReadSheet(reader, *sheet, workbook, sharedStrings, numberStyles, sink);
    } else {
        QXmlStreamReader reader(sheet.get());
        ReadSheet(reader, *sheet, workbook, sharedStrings, numberStyles, sink);
    }
}

}  // namespace

// The function keeps its own copy of the path, and each run of it opens the package anew.
XlsxReader::XlsxReader(const QString &path)
    : SheetReader(QStringLiteral("Excel 工作簿（.xlsx）"),
                  [path](TableSink &sink) { ReadXlsxRows(path, QByteArray(), sink); }) {}

Table ReadXlsx(const QByteArray &bytes) {
    TableCollector collector;
    // The empty path makes Package read from the bytes, which the caller keeps alive until this
    // returns.
    ReadXlsxRows(QString(), bytes, collector);
    return collector.take();
}
