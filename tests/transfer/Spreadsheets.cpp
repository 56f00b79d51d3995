/*
 * Turns rows of typed cells into real workbooks and builds or opens zips for the tests. Both
 * workbook writers walk the same SheetRows and visit each Cell's variant: the .xlsx writer calls
 * libxlsxwriter directly, while the .xls writer renders the rows as Python literals inside an xlwt
 * script run through RunHostTool. ZipOf builds an archive in memory; ZipClaimingSize wraps it and
 * then overwrites size fields in the finished bytes. PartOfZip goes the other way and extracts one
 * part from a file on disk. The functions share no state, so they can be called in any order.
 */
#include "Spreadsheets.h"

#include "HostTools.h"

#include <QFile>

#include <xlsxwriter.h>
#include <zip.h>
#include <cstdlib>
#include <cstring>

namespace {

// Inherits the call operator of each lambda, so that std::visit picks one by the type the variant
// holds. A Cell alternative without a matching lambda stops the build, unless it converts to a
// type that another lambda takes.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets Overloaded{...} deduce its bases from the lambdas, whose types have no names to write out.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

// Each cell's row and column are its indexes in `rows`, so rows may differ in length. A file that
// cannot be written ends the test program instead of returning an error.
void WriteWorkbook(const QString &path, const SheetRows &rows, bool inlineStrings) {
    lxw_workbook_options options{};
    // In constant-memory mode libxlsxwriter flushes a row once a later one begins, so cells must
    // arrive row by row, as the loops below send them.
    options.constant_memory = inlineStrings ? LXW_TRUE : LXW_FALSE;
    lxw_workbook *workbook = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, "名单");
    lxw_format *date = workbook_add_format(workbook);
    format_set_num_format(date, "yyyy-mm-dd");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const auto row = lxw_row_t(r);
            const auto column = lxw_col_t(c);
            std::visit(
                Overloaded{
                    [&](const QString &text) {
                        // An empty text writes nothing, which leaves the cell absent rather than
                        // present with an empty string.
                        if (!text.isEmpty())
                            worksheet_write_string(sheet, row, column, text.toUtf8().constData(), nullptr);
                    },
                    [&](double number) { worksheet_write_number(sheet, row, column, number, nullptr); },
                    [&](const DateCell &d) {
                        lxw_datetime when{d.year, d.month, d.day, 0, 0, 0};
                        worksheet_write_datetime(sheet, row, column, &when, date);
                    },
                    [&](bool value) { worksheet_write_boolean(sheet, row, column, value, nullptr); },
                    [&](const FormattedNumber &n) {
                        // The workbook owns its formats and frees them on closing, so a new one
                        // for each cell needs no cleanup here.
                        lxw_format *format = workbook_add_format(workbook);
                        format_set_num_format(format, n.format);
                        worksheet_write_number(sheet, row, column, n.value, format);
                    },
                    [&](const FormulaCell &f) {
                        lxw_format *format = nullptr;
                        // A null format pointer means the default format; text results take the
                        // same path as numbers.
                        if (f.format) {
                            format = workbook_add_format(workbook);
                            format_set_num_format(format, f.format);
                        }
                        if (const auto *number = std::get_if<double>(&f.computed))
                            worksheet_write_formula_num(sheet, row, column, f.expression, format, *number);
                        else if (const auto *text = std::get_if<QString>(&f.computed))
                            worksheet_write_formula_str(sheet, row, column, f.expression, format,
                                                        text->toUtf8().constData());
                        else
                            qFatal("libxlsxwriter writes no error value as a formula's result");
                    },
                },
                rows[r][c]);
        }
    }
    // Closing is what assembles the file and frees the workbook with its sheets and formats, so
    // none of those pointers may be used afterwards.
    if (workbook_close(workbook) != LXW_NO_ERROR)
        qFatal("cannot write %s", qPrintable(path));
}

// Looks for the interpreter alone. When xlwt cannot be imported, the script ends with a nonzero
// code and WriteXls returns false.
bool CanWriteXls() {
    return !HostProgram(QStringLiteral("/usr/bin/python3")).isEmpty();
}

// On failure returns false with the exit code and Python's own messages in `error`, which must not
// be null; on success `error` is left as it was.
bool WriteXls(const QString &path, const SheetRows &rows, QString *error) {
    // The rows travel as Python literals; the script only lays them out.
    QString literal = QStringLiteral("[");
    for (const auto &row : rows) {
        // Each cell becomes a (kind, value) pair followed by a comma. Python accepts a trailing
        // comma in a list, so the last cell and the last row need no special case.
        literal += u'[';
        for (const Cell &cell : row) {
            literal +=
                std::visit(
                    Overloaded{
                        [](const QString &text) {
                            // Percent-encoding leaves plain ASCII, so quotes, backslashes and line
                            // ends in the text cannot end or alter the Python literal. The script
                            // decodes it with unquote.
                            return QStringLiteral("('s', %1)")
                                .arg(QString::fromLatin1('"' + text.toUtf8().toPercentEncoding() + '"'));
                        },
                        [](double number) { return QStringLiteral("('n', %1)").arg(number, 0, 'f', 6); },
                        [](const DateCell &d) {
                            return QStringLiteral("('d', (%1, %2, %3))").arg(d.year).arg(d.month).arg(d.day);
                        },
                        [](bool value) {
                            return QStringLiteral("('b', %1)").arg(value ? u"True" : u"False");
                        },
                        [](const FormattedNumber &n) {
                            return QStringLiteral("('f', (%1, '%2'))")
                                .arg(n.value, 0, 'f', 6)
                                .arg(QLatin1String(n.format));
                        },
                        [](const FormulaCell &f) {
                            // The result travels as a pair of its own: 'n' with a number, 's' with
                            // an encoded text, 'e' with an error code. formula_with_result
                            // branches on these same letters.
                            QString computed;
                            if (const auto *number = std::get_if<double>(&f.computed))
                                computed = QStringLiteral("('n', %1)").arg(*number, 0, 'f', 6);
                            else if (const auto *text = std::get_if<QString>(&f.computed))
                                computed = QStringLiteral("('s', \"%1\")")
                                               .arg(QString::fromLatin1(text->toUtf8().toPercentEncoding()));
                            else
                                computed =
                                    QStringLiteral("('e', %1)").arg(std::get<ErrorValue>(f.computed).code);
                            // The three values go in through one arg call. Chained calls would
                            // scan the inserted text again, and an encoded byte such as %22 in
                            // `computed` would be taken for a place marker.
                            return QStringLiteral("('=', ('%1', %2, '%3'))")
                                .arg(QLatin1String(f.expression), computed,
                                     QLatin1String(f.format ? f.format : "General"));
                        },
                    },
                    cell) +
                u',';
        }
        literal += QStringLiteral("],");
    }
    literal += u']';
    // The patched method replaces bytes 10 to 17 of the FORMULA record: 4 bytes of header, then 2
    // each for row, column and format index, come before the 8-byte result. A number is stored as
    // a double; 0xFFFF in the last two bytes marks another kind, told by the first byte, 0 for a
    // text and 2 for an error. `computed` is filled before each formula is written, because the
    // method looks its result up by row and column.
    const QString script = QStringLiteral(R"(
import datetime, struct, sys, urllib.parse, xlwt
rows = %1
# xlwt leaves a formula's result for Excel to compute; Excel and LibreOffice save the value they
# computed, in the FORMULA record and, for a text, a STRING record after it.
computed = {}
plain_formula = xlwt.Cell.FormulaCell.get_biff_data
def formula_with_result(self):
    data = plain_formula(self)
    kind, value = computed[(self.rowx, self.colx)]
    if kind == 'n':
        result = struct.pack('<d', value)
    elif kind == 's':
        result = struct.pack('<6BH', 0, 0, 0, 0, 0, 0, 0xFFFF)
    else:
        result = struct.pack('<6BH', 2, 0, value, 0, 0, 0, 0xFFFF)
    data = data[:10] + result + data[18:]
    if kind == 's':
        text = urllib.parse.unquote(value).encode('utf-16-le')
        body = struct.pack('<HB', len(text) // 2, 1) + text
        data += struct.pack('<HH', 0x0207, len(body)) + body
    return data
xlwt.Cell.FormulaCell.get_biff_data = formula_with_result
book = xlwt.Workbook(encoding='utf-8')
sheet = book.add_sheet('名单')
dates = xlwt.easyxf(num_format_str='YYYY-MM-DD')
for r, row in enumerate(rows):
    for c, (kind, value) in enumerate(row):
        if kind == 's':
            text = urllib.parse.unquote(value)
            if text:
                sheet.write(r, c, text)
        elif kind == 'd':
            sheet.write(r, c, datetime.date(*value), dates)
        elif kind == 'f':
            sheet.write(r, c, value[0], xlwt.easyxf(num_format_str=value[1]))
        elif kind == '=':
            computed[(r, c)] = value[1]
            sheet.write(r, c, xlwt.Formula(value[0]), xlwt.easyxf(num_format_str=value[2]))
        else:
            sheet.write(r, c, value)
book.save(sys.argv[1])
)")
                               .arg(literal);
    // The script goes on standard input: a long sheet's rows do not fit on a command line.
    const HostRun python = RunHostTool(QStringLiteral("/usr/bin/python3"),
                                       {QStringLiteral("-"), HostFileName(path)}, script.toUtf8(), 60000);
    // An unfinished run counts as a failure too, whatever its exit code says.
    if (!python.finished || python.exitCode != 0) {
        *error =
            QStringLiteral("python3 (exit code %1): ").arg(python.exitCode) + QString::fromUtf8(python.err);
        return false;
    }
    return true;
}

// The archive is written to a growable memory source. Closing the archive drops its reference to
// that source, so zip_source_keep takes a second one, which is released after the bytes are read.
QByteArray ZipOf(const std::vector<std::pair<QString, QByteArray>> &parts) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t *archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    zip_source_keep(memory);
    for (const auto &[name, content] : parts) {
        // libzip frees the copy when it has written it.
        void *copy = std::malloc(std::size_t(content.size()) + 1);
        // The allocation is one byte longer than the content, so an empty part still asks malloc
        // for a nonzero size; the size given to libzip is the content's own.
        std::memcpy(copy, content.constData(), std::size_t(content.size()));
        zip_source_t *source = zip_source_buffer(archive, copy, zip_uint64_t(content.size()), 1);
        zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    }
    // libzip compresses and writes the parts here, so the memory source can be read only after
    // this call.
    zip_close(archive);
    QByteArray bytes;
    zip_source_open(memory);
    // The position at the end gives the size; the second seek returns to the start before reading.
    zip_source_seek(memory, 0, SEEK_END);
    bytes.resize(qsizetype(zip_source_tell(memory)));
    zip_source_seek(memory, 0, SEEK_SET);
    zip_source_read(memory, bytes.data(), zip_uint64_t(bytes.size()));
    zip_source_close(memory);
    zip_source_free(memory);
    zip_error_fini(&error);
    return bytes;
}

// The compressed data stays as ZipOf made it; only the declared uncompressed size changes, so a
// reader meets a size that differs from what the part expands to.
QByteArray ZipClaimingSize(const QString &part, quint32 claimedSize, const QByteArray &content) {
    const QString sheet = QStringLiteral("xl/worksheets/sheet1.xml");
    std::vector<std::pair<QString, QByteArray>> parts{
        {QStringLiteral("xl/workbook.xml"),
         R"(<workbook xmlns:r="r"><sheets><sheet name="a" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/>)"
         R"(<Relationship Id="rId2" Type="x/sharedStrings" Target="sharedStrings.xml"/></Relationships>)"},
        {part, content}};
    // When `part` is the sheet, it is in the list already and a second entry would repeat its
    // name. Otherwise an empty sheet is added, so that the workbook's relationship has a target.
    if (part != sheet)
        parts.emplace_back(sheet, "<worksheet><sheetData/></worksheet>");
    QByteArray zip = ZipOf(parts);
    // Both headers of the part (local and central) carry its size: rewrite them.
    const QByteArray name = part.toUtf8();
    // Writes four bytes with the lowest first, as zip headers store numbers: 0x01020304 becomes 04
    // 03 02 01.
    auto patch = [&](qsizetype at) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = char((claimedSize >> (8 * i)) & 0xff);
    };
    // In a local header the uncompressed size is at offset 22 and the name starts at 30. Comparing
    // the name leaves the other parts' sizes alone.
    for (qsizetype at = zip.indexOf("PK\x03\x04"); at >= 0; at = zip.indexOf("PK\x03\x04", at + 4)) {
        if (zip.mid(at + 30, name.size()) == name)
            patch(at + 22);
    }
    // A central directory entry has more fields in front: the size is at offset 24 and the name at
    // 46.
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
        if (zip.mid(at + 46, name.size()) == name)
            patch(at + 24);
    }
    return zip;
}

// An archive that does not open and a part that is not there both give an empty array, so a caller
// cannot tell them from an empty part.
QByteArray PartOfZip(const QString &zipPath, const QString &part) {
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return {};
    QByteArray bytes;
    zip_stat_t stat;
    if (zip_stat(archive, part.toUtf8().constData(), 0, &stat) == 0) {
        zip_file_t *file = zip_fopen(archive, part.toUtf8().constData(), 0);
        bytes.resize(qsizetype(stat.size));
        zip_fread(file, bytes.data(), stat.size);
        zip_fclose(file);
    }
    // Discarding closes the archive without writing anything back to the file.
    zip_discard(archive);
    return bytes;
}
