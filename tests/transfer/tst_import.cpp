// library-admin import, run as the real program on files in every format a school brings.

#include "AdminRun.h"
#include "HostTools.h"
#include "Spreadsheets.h"
#include "TestLibrary.h"
#include "db/Schema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

// Two books as a supplier's list has them: numbers held as numbers, a date cell, the windows'
// labels as headers, blanks that belong to the values.
SheetRows SupplierBooks() {
    // The second book sets traps for the formats: its number ends in a blank, its title holds a
    // comma and quotes, and its optional cells are empty. The first gives the ISBN and the price
    // as doubles, so the import has to turn them back into the digits a person sees.
    return {
        {u"图书编号"_s, u"ISBN号"_s, u"书名"_s, u"作者:"_s, u"出版社："_s, u"出版时间"_s, u"分类"_s,
         u"价格"_s, u"册数"_s},
        {u"B-001"_s, 9787020002207.0, u"红楼梦"_s, u"曹雪芹"_s, u"人民文学出版社"_s, DateCell{1982, 3, 1},
         u"文学"_s, 59.7, 4.0},
        {u"b-002 "_s, u"978-7-5442-1"_s, u"百年孤独, \"上\""_s, u"加西亚·马尔克斯"_s, u""_s, u""_s, u""_s,
         u""_s, u""_s},
    };
}

// The first reader leaves sex and identity empty, so the stored row shows the defaults 男 and 学生.
// The card numbers differ in kind: a double has to come out as 20240101, while the text 0012 has
// to keep its zeros.
SheetRows SchoolReaders() {
    return {
        {u"借书证号"_s, u"姓名"_s, u"班级"_s, u"性别"_s, u"身份"_s},
        {20240101.0, u"张三"_s, u"高一(1)班"_s, u""_s, u""_s},
        {u"0012"_s, u"李 四"_s, u"教研组"_s, u"女"_s, u"教师"_s},
    };
}

// Covers the cell kinds that a CSV file is made from here. A FormulaCell has no branch, so rows
// holding one must go to the workbook writers and not to CsvText.
QString CellText(const Cell &cell) {
    if (const auto *text = std::get_if<QString>(&cell))
        return *text;
    // Fifteen significant digits write 9787020002207.0 as 9787020002207, where the default of six
    // would give 9.78702e+12. They are also few enough that 59.7 stays 59.7 without its binary
    // tail.
    if (const auto *number = std::get_if<double>(&cell))
        return QString::number(*number, 'g', 15);
    // The ISO form is also the form expected in the library, so the CSV files and the workbooks
    // can be compared against the same stored row.
    if (const auto *date = std::get_if<DateCell>(&cell))
        return QDate(date->year, date->month, date->day).toString(u"yyyy-MM-dd"_s);
    if (const auto *value = std::get_if<bool>(&cell))
        return *value ? u"TRUE"_s : u"FALSE"_s;
    // std::get throws std::bad_variant_access when the cell holds yet another kind. The number's
    // format is not applied: 123 with the format 000000 would come out as 123.
    return QString::number(std::get<FormattedNumber>(cell).value, 'g', 15);
}

// CSV as a spreadsheet saves it: quoted where needed.
QString CsvText(const SheetRows &rows, QChar separator, const QString &lineEnd) {
    QString text;
    for (const auto &row : rows) {
        QStringList cells;
        for (const Cell &cell : row) {
            QString value = CellText(cell);
            // A quote inside the value is doubled before the value is wrapped: 百年孤独, "上" becomes
            // "百年孤独, ""上""". In a tab separated file the comma alone would need no quoting, but
            // the quotes in this title still do.
            if (value.contains(separator) || value.contains(u'"') || value.contains(u'\n'))
                value = u'"' + value.replace(u"\""_s, u"\"\""_s) + u'"';
            cells << value;
        }
        // The last row gets a line end too, so a reader must not count one more, empty row after
        // it.
        text += cells.join(separator) + lineEnd;
    }
    return text;
}

QByteArray Gb18030(const QString &text) {
    // The encoding is asked for by name because QStringConverter::Encoding has no value for
    // GB18030. Whether Qt knows the name depends on how it was built.
    QStringEncoder encoder("GB18030");
    // encode() returns a lazy object that refers to the encoder. The QByteArray return type makes
    // the conversion happen here, while the encoder still exists; returning auto would leave a
    // dangling reference.
    return encoder.encode(text);
}

// A row comes back as one string with | between its columns and <null> for SQL NULL, which is why
// an expected value can tell an empty text from a missing one.
QStringList StoredRows(const TestLibrary &lib, const QString &sql) {
    return lib.rows(sql);
}

// SELECT * ties the expected strings to the table's own columns and their order, so a column added
// to the schema changes the expectations that use this query.
const QString kBookRows = u"SELECT * FROM book ORDER BY 图书编号"_s;
// Sorting by card number puts 0012 before 20240101, although SchoolReaders lists them the other
// way round.
const QString kReaderRows = u"SELECT * FROM reader ORDER BY 借书证号"_s;

#ifdef Q_OS_UNIX
// A copy of the program, run with `childSetup` applied in the child first.
AdminRun RunProgram(const QString &program, const QStringList &args,
                    const std::function<void()> &childSetup) {
    QProcess process;
    // The modifier has to be set before start(). It runs in the child between fork and exec, so it
    // should keep to plain system calls and leave with _exit.
    process.setChildProcessModifier(childSetup);
    process.start(program, args);
    AdminRun run;
    // False when the program does not start, runs past a minute or crashes. In these cases the
    // exit code below says nothing about the import. A process still running at the end of this
    // function is killed by QProcess's destructor.
    run.finished = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}
#endif

// Options go after the three positional arguments. A caller without options passes no encoding
// either, so the program has to find out the file's encoding by itself.
AdminRun Import(const QString &kind, const QString &file, const QString &library,
                const QStringList &extra = {}) {
    return RunAdmin(QStringList{u"import"_s, kind, file, library} + extra);
}

}  // namespace

// Qt Test calls the private slots as tests and runs a test once for each row its _data slot adds.
// The tests share no state: each makes its own TestLibrary, so they can run alone or in another
// order.
class tst_import : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // The format string does double duty: it picks the writing branch in the test, and its part
    // before a hyphen becomes the file's suffix when it starts with xls.
    void everyFormatStoresWhatThePersonSees_data() {
        QTest::addColumn<QString>("format");
        QTest::newRow("csv utf-8") << u"utf8"_s;
        QTest::newRow("csv utf-8 with mark") << u"utf8-bom"_s;
        QTest::newRow("csv gb18030") << u"gb18030"_s;
        QTest::newRow("tab separated, CR LF, gb18030") << u"tab"_s;
        QTest::newRow("unicode text (utf-16)") << u"utf16"_s;
        QTest::newRow("xlsx shared strings") << u"xlsx"_s;
        QTest::newRow("xlsx inline strings") << u"xlsx-inline"_s;
        QTest::newRow("xls") << u"xls"_s;
    }
    void everyFormatStoresWhatThePersonSees() {
        QFETCH(QString, format);
        TestLibrary lib;
        QTemporaryDir dir;
        // xlsx-inline is cut at the hyphen and gives books.xlsx. The text formats are all named
        // books.csv, the tab separated and UTF-16 ones too, so the name gives the program no hint
        // of the separator or the encoding.
        const QString books = dir.filePath(
            format.startsWith(u"xls") ? u"books."_s + format.section(u'-', 0, 0) : u"books.csv"_s);
        // Takes over the suffix of the books file, so both lists reach the program in the same
        // format.
        const QString readers = dir.filePath(u"readers"_s + QFileInfo(books).suffix().prepend(u'.'));
        for (const auto &[path, rows] :
             {std::pair{books, SupplierBooks()}, std::pair{readers, SchoolReaders()}}) {
            if (format == u"utf8")
                WriteFileBytes(path, CsvText(rows, u',', u"\n"_s).toUtf8());
            else if (format == u"utf8-bom")
                WriteFileBytes(path, "\xEF\xBB\xBF" + CsvText(rows, u',', u"\r\n"_s).toUtf8());
            else if (format == u"gb18030")
                WriteFileBytes(path, Gb18030(CsvText(rows, u',', u"\r\n"_s)));
            else if (format == u"tab")
                WriteFileBytes(path, Gb18030(CsvText(rows, u'\t', u"\r\n"_s)));
            else if (format == u"utf16") {
                const QString text = CsvText(rows, u'\t', u"\r\n"_s);
                // The length is given in bytes, two for each UTF-16 unit, because the text is full
                // of zero bytes that would end a C string. utf16() has the machine's byte order,
                // and the mark FF FE announces little-endian.
                WriteFileBytes(path, "\xFF\xFE" + QByteArray(reinterpret_cast<const char *>(text.utf16()),
                                                             text.size() * 2));
            } else if (format == u"xlsx" || format == u"xlsx-inline")
                WriteWorkbook(path, rows, format == u"xlsx-inline");
            else {
                // QSKIP leaves the test for this row only; the other formats still run on a
                // machine without the tool.
                if (!CanWriteXls())
                    QSKIP("making an .xls file needs Python's xlwt, on Linux (and under Wine beside it)");
                QString error;
                QVERIFY2(WriteXls(path, rows, &error), qPrintable(error));
            }
        }
        // Written the way these programs write them: the formats really differ.
        if (format == u"xlsx")
            QVERIFY(!PartOfZip(books, u"xl/sharedStrings.xml"_s).isEmpty());
        if (format == u"xlsx-inline")
            QVERIFY(PartOfZip(books, u"xl/worksheets/sheet1.xml"_s).contains("inlineStr"));

        // Books and readers go into the same library one after the other, so the second import
        // also meets a database that already has content.
        const AdminRun bookRun = Import(u"books"_s, books, lib.directory());
        QVERIFY2(bookRun.exitCode == 0, qPrintable(bookRun.out + bookRun.err));
        QVERIFY2(bookRun.out.contains(u"已导入 2 本图书"_s), qPrintable(bookRun.out));
        // The headers ISBN号, 作者:, 出版社： and 出版时间 found their columns although they differ from the
        // plain names. The empty third value is a column the file does not have, and the last two,
        // 在馆 and NULL, are filled without it.
        QCOMPARE(
            StoredRows(lib, kBookRows),
            QStringList(
                {u"B-001|9787020002207||红楼梦|曹雪芹|人民文学出版社|1982-03-01|文学|59.7|4|在馆|<null>"_s,
                 u"b-002 |978-7-5442-1||百年孤独, \"上\"|加西亚·马尔克斯||||||在馆|<null>"_s}));
        const AdminRun readerRun = Import(u"readers"_s, readers, lib.directory());
        QVERIFY2(readerRun.exitCode == 0, qPrintable(readerRun.out + readerRun.err));
        QVERIFY2(readerRun.out.contains(u"已导入 2 位读者"_s), qPrintable(readerRun.out));
        // The file has the class before sex and identity, the table after them, so values put in
        // by position instead of by header would show here. The final 0 is the count of borrowed
        // books, which the file does not give.
        QCOMPARE(StoredRows(lib, kReaderRows),
                 QStringList({u"0012|李 四|女|教师|教研组|0"_s, u"20240101|张三|男|学生|高一(1)班|0"_s}));
    }

    // Cells a spreadsheet holds in other kinds: booleans, times of day, huge and fractional
    // numbers, a 1904-based workbook's dates are not needed by a school, but must not garble.
    void spreadsheetCellKinds() {
        TestLibrary lib;
        QTemporaryDir dir;
        const QString path = dir.filePath(u"kinds.xlsx"_s);
        // Titles given as true and false, and an author given as a number, put non-text cells into
        // text columns. 1900-01-01 lies before the 29 February 1900 that Excel's calendar wrongly
        // counts, so a reader using one fixed day offset would be a day off here.
        WriteWorkbook(
            path,
            {{u"图书编号"_s, u"ISBN"_s, u"书名"_s, u"作者"_s, u"价格"_s, u"册数"_s, u"进货时间"_s},
             {u"K1"_s, 1.0, true, u"x"_s, 0.1, 123456789012.0, DateCell{2024, 9, 1}},
             {u"K2"_s, u"y"_s, false, 20240101.0, 1e20, -3.0, DateCell{1900, 1, 1}},
             // The formats a person sees through: leading zeros, fixed decimals, grouping.
             {FormattedNumber{123, "000000"}, FormattedNumber{9787020002207.0, "0"}, u"z"_s, u"z"_s,
              FormattedNumber{59.7, "#,##0.00"}, FormattedNumber{4, "0.0"}, FormattedNumber{2.5, "0"}}});
        const AdminRun run = Import(u"books"_s, path, lib.directory());
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // 2.5 shown through the format 0 is stored as 3, a half rounded away from zero as
        // spreadsheets do; rounding to even would give 2. 59.7 becomes 59.70 and 123 becomes
        // 000123. The header 进货时间 fills the column 入库时间.
        QCOMPARE(
            StoredRows(lib,
                       u"SELECT 图书编号, \"ISBN\", 书名, 作者, 价格, 册数, 入库时间 FROM book ORDER BY 1"_s),
            QStringList({u"000123|9787020002207|z|z|59.70|4.0|3"_s,
                         u"K1|1|TRUE|x|0.1|123456789012|2024-09-01"_s,
                         u"K2|y|FALSE|20240101|1e+20|-3|1900-01-01"_s}));
    }

    // A workbook stores what its sheet shows, whether saved as .xlsx or as .xls: the value each
    // formula last computed, and numbers through their formats.
    void formulasAndFormatsAsShown_data() {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("xlsx") << u"xlsx"_s;
        QTest::newRow("xls") << u"xls"_s;
    }
    void formulasAndFormatsAsShown() {
        QFETCH(QString, suffix);
        TestLibrary lib;
        QTemporaryDir dir;
        const QString path = dir.filePath(u"books."_s + suffix);
        // A FormulaCell carries the formula, its last result and, if wanted, a number format. Two
        // formulas give text and two give numbers: 59.7 through 0.00 has to arrive as 59.70, and
        // 4.0 without a format as 4.
        const SheetRows rows{
            {u"图书编号"_s, u"ISBN"_s, u"书名"_s, u"作者"_s, u"价格"_s, u"册数"_s},
            {FormattedNumber{123, "000000"}, FormulaCell{R"("978"&"7020002207")", u"9787020002207"_s},
             u"红楼梦"_s, FormulaCell{R"("曹"&"雪芹")", u"曹雪芹"_s}, FormulaCell{"19.9*3", 59.7, "0.00"},
             FormulaCell{"2+2", 4.0}},
            {u"B2"_s, 9787544253994.0, u"百年孤独"_s, u"马尔克斯"_s, FormattedNumber{25, "0.00"},
             FormattedNumber{3, "0"}},
        };
        if (suffix == u"xlsx") {
            WriteWorkbook(path, rows);
        } else {
            if (!CanWriteXls())
                QSKIP("making an .xls file needs Python's xlwt, on Linux (and under Wine beside it)");
            QString error;
            QVERIFY2(WriteXls(path, rows, &error), qPrintable(error));
        }
        const AdminRun run = Import(u"books"_s, path, lib.directory());
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // One expectation serves both suffixes, so a difference between the .xlsx and the .xls
        // reader fails one of the two rows.
        QCOMPARE(StoredRows(lib, u"SELECT 图书编号, \"ISBN\", 书名, 作者, 价格, 册数 FROM book ORDER BY 1"_s),
                 QStringList({u"000123|9787020002207|红楼梦|曹雪芹|59.70|4"_s,
                              u"B2|9787544253994|百年孤独|马尔克斯|25.00|3"_s}));
    }

    // A sheet as other programs write its XML: a namespace prefix, references, CDATA, comments.
    void sheetXmlAsWritten() {
        TestLibrary lib;
        QTemporaryDir dir;
        const QString path = dir.filePath(u"r.xlsx"_s);
        // The package is as small as it can be here: the workbook names rId1, the relationships
        // lead from it to worksheets/s.xml, and that target is taken relative to xl/. There is no
        // shared strings part, so the texts stand inline in the sheet.
        WriteFileBytes(
            path,
            ZipOf(
                {{u"xl/workbook.xml"_s,
                  R"(<workbook xmlns:r="r"><sheets><sheet r:id="rId1"/></sheets></workbook>)"},
                 {u"xl/_rels/workbook.xml.rels"_s,
                  R"(<Relationships><Relationship Id="rId1" Target="worksheets/s.xml"/></Relationships>)"},
                 {u"xl/worksheets/s.xml"_s,
                  R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                  "\n<x:worksheet xmlns:x=\"ns\"><!-- made by hand --><x:sheetData>"
                  R"(<x:row r="1"><x:c r="A1" t="inlineStr"><x:is><x:t>借书证号</x:t></x:is></x:c>)"
                  R"(<x:c r='B1' t='inlineStr'><x:is><x:t>姓名</x:t></x:is></x:c>)"
                  R"(<x:c r="C1" t="inlineStr"><x:is><x:t xml:space="preserve">班级 </x:t></x:is></x:c></x:row>)"
                  R"(<x:row r="2"><x:c r="A2" t="inlineStr"><x:is><x:t>A&amp;B&#x3C;1&gt;</x:t></x:is></x:c>)"
                  R"(<x:c r="B2" t="inlineStr"><x:is><x:t>&#x20BB7;田一</x:t></x:is></x:c>)"
                  R"(<x:c r="C2" t="inlineStr"><x:is><x:t><![CDATA[高一<1>班]]></x:t></x:is></x:c></x:row>)"
                  "</x:sheetData></x:worksheet>"}}));
        const AdminRun run = Import(u"readers"_s, path, lib.directory());
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // A&amp;B&#x3C;1&gt; has to be decoded to A&B<1>, with named and numeric references mixed
        // in one value. &#x20BB7; lies beyond 16 bits and needs a surrogate pair in a QString. The
        // header 班级 is matched despite its preserved trailing blank.
        QCOMPARE(StoredRows(lib, kReaderRows), QStringList({u"A&B<1>|𠮷田一|男|学生|高一<1>班|0"_s}));
    }

    // A long class list comes in whole: an .xls keeps its texts in one table split over several
    // records, a character's width stated anew in each; an .xlsx sheet is read in pieces.
    void longClassList_data() {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("xlsx") << u"xlsx"_s;
        QTest::newRow("xls") << u"xls"_s;
    }
    void longClassList() {
        QFETCH(QString, suffix);
        // Checked before anything is built, since the 3000 rows would be of no use without a
        // writer for them.
        if (suffix == u"xls" && !CanWriteXls())
            QSKIP("making an .xls file needs Python's xlwt, on Linux (and under Wine beside it)");
        TestLibrary lib;
        QTemporaryDir dir;
        SheetRows rows{{u"借书证号"_s, u"姓名"_s, u"班级"_s}};
        // Odd rows get a Chinese class and even rows a Latin one, so texts that need wide
        // characters alternate with texts that fit narrow ones. Row 1 is G000001 in 高一(1)班, row 2
        // is G000002 in Class 2. The 𠮷 closing each name takes two UTF-16 units, which a split
        // must not part for good.
        for (int i = 1; i <= 3000; ++i)
            rows.push_back({u"G%1"_s.arg(i, 6, 10, QChar(u'0')), u"学生%1号𠮷"_s.arg(i),
                            i % 2 ? u"高一(%1)班"_s.arg(i % 9) : u"Class %1"_s.arg(i % 7)});
        const QString path = dir.filePath(u"readers."_s + suffix);
        QString error;
        if (suffix == u"xlsx")
            WriteWorkbook(path, rows);
        else
            QVERIFY2(WriteXls(path, rows, &error), qPrintable(error));
        const AdminRun run = Import(u"readers"_s, path, lib.directory());
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(lib.count(u"reader"_s), 3000);
        QStringList expected;
        // Builds the rows by the same rules as the loop above. The numbers are padded to six
        // digits, so the library's sorting by text gives the same order as counting.
        for (int i = 1; i <= 3000; ++i)
            expected << u"G%1|学生%2号𠮷|%3"_s.arg(i, 6, 10, QChar(u'0'))
                            .arg(i)
                            .arg(i % 2 ? u"高一(%1)班"_s.arg(i % 9) : u"Class %1"_s.arg(i % 7));
        QCOMPARE(StoredRows(lib, u"SELECT 借书证号, 姓名, 班级 FROM reader ORDER BY 1"_s), expected);
    }

    // A register's title above its header is passed over, and the operator is told.
    void titleAboveHeaderPassedOver_data() {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("csv") << u"csv"_s;
        QTest::newRow("xlsx") << u"xlsx"_s;
    }
    void titleAboveHeaderPassedOver() {
        QFETCH(QString, suffix);
        TestLibrary lib;
        QTemporaryDir dir;
        // The title has empty cells beside it to fill the row to three, as a sheet saved as CSV
        // has them. It is thus a row of the right width, and only its content tells it from a
        // header.
        const SheetRows rows{{u"2024级高一新生借书证登记表"_s, u""_s, u""_s},
                             {u"借书证号"_s, u"姓名"_s, u"班级"_s},
                             {u"G1"_s, u"张三"_s, u"高一(1)班"_s}};
        const QString path = dir.filePath(u"r."_s + suffix);
        if (suffix == u"csv")
            WriteFileBytes(path, CsvText(rows, u',', u"\r\n"_s).toUtf8());
        else
            WriteWorkbook(path, rows);
        const AdminRun run = Import(u"readers"_s, path, lib.directory());
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // The whole output is compared, so an extra line fails the test. The title is reported by
        // its own line number, 1.
        QCOMPARE(run.outLines(), QStringList({u"第 1 行是标题，已跳过。"_s, u"已导入 1 位读者"_s}));
        QCOMPARE(StoredRows(lib, kReaderRows), QStringList({u"G1|张三|男|学生|高一(1)班|0"_s}));

        // A first row naming a column is the header, however few cells it has.
        const QString oneColumn = dir.filePath(u"one.csv"_s);
        // With a single cell this row looks like a title, but 借书证号 is the name of a column. It has
        // to be taken as the header and refused for the missing 姓名; passing it over would make G2
        // the header.
        WriteFileBytes(oneColumn, "借书证号\nG2\n");
        const AdminRun header = Import(u"readers"_s, oneColumn, lib.directory());
        QCOMPARE(header.exitCode, 1);
        QVERIFY2(header.out.contains(u"第 1 行：缺少必须有的列“姓名”"_s), qPrintable(header.out));
    }

    // Every bad file is refused whole, with a message that names the fault and where it is.
    void badFilesStoreNothing_data() {
        // The suffix of fileName decides how the content is read, extra holds options for the
        // program, and message is a part of the expected output, not the whole of it.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("message");
        const QByteArray head = "图书编号,ISBN,书名,作者\n";
        const QByteArray good = "G1,978,好书,某人\n";
        const QByteArray readers = "借书证号,姓名,班级,性别,身份\n";
        QTest::newRow("unclosed quote")
            << u"books"_s << u"b.csv"_s << head + good + "B2,978,\"没有闭合,某人\n"
            << QStringList() << u"第 3 行：引号没有闭合"_s;
        // Here the quote stands in the middle of an unquoted cell, whereas the row above opens a
        // quoted cell that runs to the end of the file.
        QTest::newRow("stray quote") << u"books"_s << u"b.csv"_s << head + good + "B2,978,半\"个,某人\n"
                                     << QStringList() << u"第 3 行：引号用得不对"_s;
        QTest::newRow("short row") << u"books"_s << u"b.csv"_s << head + good + "B2,978,书\n"
                                   << QStringList() << u"第 3 行：这一行只有 3 列，标题行有 4 列"_s;
        QTest::newRow("long row") << u"books"_s << u"b.csv"_s << head + "B2,978,书,人,多\n" + good
                                  << QStringList() << u"第 2 行：这一行有 5 列，标题行只有 4 列"_s;
        QTest::newRow("lines ended by CR alone")
            << u"books"_s << u"b.csv"_s
            << QByteArray("图书编号,ISBN,书名,作者\rG1,978,好书,某人\rB2,978,,人\r") << QStringList()
            << u"第 3 行：没有填写书名"_s;
        QTest::newRow("empty file") << u"books"_s << u"b.csv"_s << QByteArray() << QStringList()
                                    << u"文件是空的"_s;
        // Rows made of separators alone count as no content, so this gives the same message as a
        // file of zero bytes.
        QTest::newRow("blank lines only")
            << u"books"_s << u"b.csv"_s << QByteArray(",,,\r\n\r\n") << QStringList() << u"文件是空的"_s;
        QTest::newRow("header only") << u"books"_s << u"b.csv"_s << head << QStringList() << u"只有标题行"_s;
        // The length has to be given, or the QByteArray would end at the NUL. The 13 bytes are
        // B2,9 (4), the NUL, a comma, 书 (3), a comma and 人 (3); the line end is left off.
        QTest::newRow("NUL byte") << u"books"_s << u"b.csv"_s
                                  << head + good + QByteArray("B2,9\0,书,人\n", 13) << QStringList()
                                  << u"第 3 行：有空字符"_s;
        // With neither a mark nor an --encoding option, no encoding is settled beforehand, so the
        // message speaks of bytes it cannot recognise and not of UTF-8.
        QTest::newRow("invalid bytes") << u"books"_s << u"b.csv"_s << head + good + "B2,\x80\xFF,书,人\n"
                                       << QStringList() << u"第 3 行：有无法识别的字节"_s;
        {
            // Far into a file read in pieces, the line is still counted right.
            QByteArray marked = "\xEF\xBB\xBF" + head;
            for (int i = 0; i < 60000; ++i)
                marked += "G" + QByteArray::number(i) + ",978,好书,某人\n";
            // The mark at the start settles the encoding, so the message now says outright that
            // the bytes are not UTF-8.
            QTest::newRow("invalid bytes far into a marked file")
                << u"books"_s << u"b.csv"_s << marked + "B2,\x80,书,人\n"
                << QStringList() << u"第 60002 行：有不是 UTF-8 编码的字节"_s;
        }
        // The same encoding is accepted when the program may find it out by itself. The option has
        // to win over that: the file is refused, not read as GB18030 after all.
        QTest::newRow("gb18030 read as utf-8")
            << u"books"_s << u"b.csv"_s << head + Gb18030(u"B2,978,书,人\n"_s)
            << QStringList{u"--encoding"_s, u"utf-8"_s} << u"第 2 行：有不是 UTF-8 编码的字节"_s;
        // 1 << 20 is 1048576 characters, far over the limit of 32767, which is also what a cell
        // holds in Excel.
        QTest::newRow("megabyte cell")
            << u"books"_s << u"b.csv"_s << head + good + "B2,978," + QByteArray(1 << 20, 'x') + ",人\n"
            << QStringList() << u"第 3 行：有一个单元格超过 32767 个字符"_s;
        QTest::newRow("missing column")
            << u"books"_s << u"b.csv"_s << QByteArray("图书编号,ISBN,书名\nB1,978,书\n") << QStringList()
            << u"第 1 行：缺少必须有的列“作者”"_s;
        QTest::newRow("unknown column")
            << u"books"_s << u"b.csv"_s << QByteArray("图书编号,ISBN,书名,作者,备注\nB1,9,书,人,x\n")
            << QStringList() << u"第 1 行：不认识列“备注”"_s;
        // A book's state is set by the program, 在馆 on import. Taking it from a file would allow a
        // book marked as lent with no loan behind it, so the column is refused and not just
        // ignored.
        QTest::newRow("column the program fills")
            << u"books"_s << u"b.csv"_s << QByteArray("图书编号,ISBN,书名,作者,状况\nB1,9,书,人,借出\n")
            << QStringList() << u"第 1 行：列“状况”由程序自己填写"_s;
        QTest::newRow("reader count column")
            << u"readers"_s << u"r.csv"_s << QByteArray("借书证号,姓名,班级,借书数\nR1,张三,一班,3\n")
            << QStringList() << u"第 1 行：列“借书数”由程序自己填写"_s;
        // ISBN号 and ISBN are two labels for one column. They stand second and fifth, hence B and E
        // in the message.
        QTest::newRow("column twice")
            << u"books"_s << u"b.csv"_s << QByteArray("图书编号,ISBN号,书名,作者,ISBN\nB1,9,书,人,9\n")
            << QStringList() << u"第 1 行：列“ISBN”出现了两次（第 B 列和第 E 列）"_s;
        QTest::newRow("required value empty") << u"books"_s << u"b.csv"_s << head + good + "B2,978,,人\n"
                                              << QStringList() << u"第 3 行：没有填写书名"_s;
        QTest::newRow("twice in the file, other case")
            << u"books"_s << u"b.csv"_s << head + "Ab1,9,书,人\n" + good + "aB1,9,书,人\n"
            << QStringList() << u"第 4 行：图书编号“aB1”与第 2 行重复"_s;
        // Relies on badFilesStoreNothing adding LIB-1 to the library before the import; the lower
        // case here shows that this comparison ignores case as well.
        QTest::newRow("already in the library")
            << u"books"_s << u"b.csv"_s << head + good + "lib-1,9,书,人\n"
            << QStringList() << u"第 3 行：图书编号“lib-1”在图书馆里已经有了"_s;
        QTest::newRow("reader already in the library")
            << u"readers"_s << u"r.csv"_s << readers + "r-lib,张三,一班,,\n"
            << QStringList() << u"第 2 行：借书证号“r-lib”在图书馆里已经有了"_s;
        // The value keeps its trailing blank and is therefore refused. The message quotes it with
        // the blank, so that the operator can see what is wrong with it.
        QTest::newRow("sex") << u"readers"_s << u"r.csv"_s << readers + "R1,张三,一班,男 ,\n"
                             << QStringList() << u"第 2 行：性别“男 ”不对"_s;
        // The accepted word is 教师, as SchoolReaders has it. 老师 means nearly the same, but it is
        // refused and not guessed at.
        QTest::newRow("identity") << u"readers"_s << u"r.csv"_s << readers + "R1,张三,一班,,老师\n"
                                  << QStringList() << u"第 2 行：身份“老师”不对"_s;
        QTest::newRow("text named xlsx")
            << u"books"_s << u"b.xlsx"_s << head + good << QStringList() << u"不是 zip 文件"_s;
        // The four signature bytes make it look like a zip file, so this reaches a later check
        // than plain text named .xlsx does. The length of 11 is those four and the seven of
        // garbage.
        QTest::newRow("damaged zip") << u"books"_s << u"b.xlsx"_s << QByteArray("PK\x03\x04garbage", 11)
                                     << QStringList() << u"不是完好的 zip 文件"_s;
        QTest::newRow("zip without a sheet")
            << u"books"_s << u"b.xlsx"_s << ZipOf({{u"readme.txt"_s, "hello"}}) << QStringList()
            << u"没有工作表"_s;
        // 3u << 30 is 3221225472 bytes, the 3072 MB of the message. The size is just a claim in
        // the zip's directory, so the refusal has to come from the claim, before anything is
        // expanded.
        QTest::newRow("zip claiming to expand to gigabytes")
            << u"books"_s << u"b.xlsx"_s << ZipClaimingSize(u"xl/worksheets/sheet1.xml"_s, 3u << 30)
            << QStringList() << u"展开后有 3072 MB，是它在文件里的"_s;
        {
            // A real bomb: 16 MB of blanks in one sheet, deflated to some 16 KB.
            const QByteArray bomb = ZipOf(
                {{u"xl/workbook.xml"_s,
                  R"(<workbook xmlns:r="r"><sheets><sheet r:id="rId1"/></sheets></workbook>)"},
                 {u"xl/_rels/workbook.xml.rels"_s,
                  R"(<Relationships><Relationship Id="rId1" Target="worksheets/s.xml"/></Relationships>)"},
                 {u"xl/worksheets/s.xml"_s, "<worksheet>" + QByteArray(16 << 20, ' ') + "</worksheet>"}});
            // Makes sure the data is what the rows below need: 16 MB in less than 64 KB is a ratio
            // above 256, well over the limit of 100.
            QVERIFY(bomb.size() < 64 << 10);
            // The same bytes serve two rows that check the message before and after the ratio. The
            // ratio itself is left out because it depends on how well the deflate at hand
            // compresses.
            QTest::newRow("zip bomb") << u"books"_s << u"b.xlsx"_s << bomb << QStringList()
                                      << u"工作簿里的 xl/worksheets/s.xml 展开后有 16 MB，是它在文件里的 "_s;
            QTest::newRow("zip bomb, the ratio told")
                << u"books"_s << u"b.xlsx"_s << bomb << QStringList()
                << u"倍，超过了 100 倍的上限；这不像是图书或读者的名单，倒像是故意做成的压缩炸弹。"_s;
        }
        {
            // Text that deflate hardly shrinks: a part claiming 640 MB from some 9 MB in the file
            // expands no more than a sheet does.
            // In short comments: the readers hold one at a time.
            QByteArray noise;
            // The characters come from an alphabet of 64, six bits in each byte, so deflate can
            // save about a quarter: 12 MB become some 9 MB. A claimed 640 MB is then about 71
            // times the stored size, under the limit of 100, and the ratio check lets it pass.
            noise.reserve(13 << 20);
            // The fixed start value gives the same noise in each run, so a failure can be
            // repeated.
            quint32 state = 12345;
            while (noise.size() < 12 << 20) {
                noise += "<!--";
                for (int i = 0; i < 64; ++i) {
                    // A linear congruential step; unsigned overflow wraps modulo 2 to the 32 as it
                    // needs to. The character is taken from bits 16 to 21 because the lowest bits
                    // of such a generator repeat after a short period, which deflate would
                    // exploit.
                    state = state * 1103515245u + 12345u;
                    noise +=
                        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(state >> 16) &
                                                                                           63];
                }
                // The alphabet has no hyphen, so the noise cannot contain the double hyphen that
                // XML forbids inside a comment.
                noise += "-->";
            }
            // The sheet is streamed: past the 512 MB a part once was held to, it is read until
            // its bytes run out.
            QTest::newRow("large sheet read, not refused by its size")
                << u"books"_s << u"b.xlsx"_s
                << ZipClaimingSize(u"xl/worksheets/sheet1.xml"_s, 640u << 20,
                                   "<worksheet><sheetData>" + noise)
                << QStringList()
                << u"文件不是 Excel 工作簿（.xlsx）：xl/worksheets/sheet1.xml 的长度与记录的不符。"_s;
            // The shared strings are kept whole: bounded by what memory can hold.
            QTest::newRow("shared strings too large to hold")
                << u"books"_s << u"b.xlsx"_s
                << ZipClaimingSize(u"xl/sharedStrings.xml"_s, 640u << 20, "<sst>" + noise) << QStringList()
                << u"工作簿里的 xl/sharedStrings.xml 展开后有 640 MB，要整个读进内存，超过了 512 MB 的上限。"_s;
        }
        // Wraps the rows of a sheet in the smallest workbook the import follows, so that cases
        // about cell content need to write just the cells.
        const auto workbookOf = [](const QByteArray &sheetData) {
            return ZipOf(
                {{u"xl/workbook.xml"_s,
                  R"(<workbook xmlns:r="r"><sheets><sheet r:id="rId1"/></sheets></workbook>)"},
                 {u"xl/_rels/workbook.xml.rels"_s,
                  R"(<Relationships><Relationship Id="rId1" Target="worksheets/s.xml"/></Relationships>)"},
                 {u"xl/worksheets/s.xml"_s,
                  "<worksheet><sheetData>" + sheetData + "</sheetData></worksheet>"}});
        };
        // The cell has a formula and its last result, #N/A, marked as an error by t="e". The
        // message has to name the cell and quote the error; storing the text #N/A as an author
        // would be wrong.
        QTest::newRow("xlsx error value")
            << u"books"_s << u"b.xlsx"_s
            << workbookOf(
                   R"(<row r="1"><c r="A1" t="inlineStr"><is><t>图书编号</t></is></c>)"
                   R"(<c r="B1" t="inlineStr"><is><t>ISBN</t></is></c><c r="C1" t="inlineStr"><is><t>书名</t></is></c>)"
                   R"(<c r="D1" t="inlineStr"><is><t>作者</t></is></c></row>)"
                   R"(<row r="2"><c r="A2" t="inlineStr"><is><t>G1</t></is></c><c r="B2"><v>978</v></c>)"
                   R"(<c r="C2" t="inlineStr"><is><t>书</t></is></c><c r="D2" t="e"><f>VLOOKUP(A2,X:Y,2)</f>)"
                   R"(<v>#N/A</v></c></row>)")
            << QStringList() << u"第 2 行：单元格 D2 是错误值“#N/A”"_s;
        // The row is left out where no .xls can be made. A QSKIP in a _data function would skip
        // the whole test, with the CSV and .xlsx rows too.
        if (CanWriteXls()) {
            QTemporaryDir made;
            const QString xls = made.filePath(u"b.xls"_s);
            QString error;
            // The price is a formula whose stored result is error code 0x07, which an .xls file
            // uses for #DIV/0!. If the file cannot be written, qFatal ends the whole test program.
            if (!WriteXls(xls,
                          {{u"图书编号"_s, u"ISBN"_s, u"书名"_s, u"作者"_s, u"价格"_s},
                           {u"G1"_s, u"978"_s, u"书"_s, u"人"_s, FormulaCell{"1/0", ErrorValue{0x07}}}},
                          &error))
                qFatal("%s", qPrintable(error));
            // The bytes are read into the row now, since the temporary directory is gone at the
            // end of this block, before the test itself runs.
            QTest::newRow("xls error value") << u"books"_s << u"b.xls"_s << ReadFileBytes(xls)
                                             << QStringList() << u"第 2 行：单元格 E2 是错误值“#DIV/0!”"_s;
        }
        QTest::newRow("xlsx entity expansion")
            << u"books"_s << u"b.xlsx"_s
            << workbookOf(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>&lol9;</t></is></c></row>)")
                   .replace(
                       "<worksheet>",
                       R"(<!DOCTYPE worksheet [<!ENTITY lol "lol"><!ENTITY lol9 "&lol;&lol;">]><worksheet>)")
            << QStringList() << u"不是完好的 XML"_s;
        // The closing tags of c and v are crossed. Each opened tag does get closed, so merely
        // counting them would not find the fault.
        QTest::newRow("xlsx tags that do not match")
            << u"books"_s << u"b.xlsx"_s << workbookOf(R"(<row r="1"><c r="A1"><v>1</c></v></row>)")
            << QStringList() << u"不是完好的 XML"_s;
        // The eight bytes are the signature of a compound file, the container of .xls. Three zeros
        // follow, 11 bytes in all, so the file passes for an .xls and ends inside its header.
        QTest::newRow("xls cut short")
            << u"books"_s << u"b.xls"_s << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0\0", 11)
            << QStringList() << u"不是完好的 Excel 97-2003 工作簿"_s;
        // 545 bytes whose header asks for a sector table of gigabytes (found by fuzzing).
        QTest::newRow("xls with a sector table of gigabytes")
            << u"books"_s << u"b.xls"_s
            << ReadFileBytes(QStringLiteral(TRANSFER_FILES "/sector-table-of-gigabytes.xls")) << QStringList()
            << u"不是完好的 Excel 97-2003 工作簿"_s;
        // The c is still open when the row closes, and sheetData and worksheet are not closed at
        // all.
        QTest::newRow("broken sheet xml")
            << u"books"_s << u"b.xlsx"_s
            << ZipOf(
                   {{u"xl/workbook.xml"_s,
                     R"(<workbook xmlns:r="r"><sheets><sheet r:id="rId1"/></sheets></workbook>)"},
                    {u"xl/_rels/workbook.xml.rels"_s,
                     R"(<Relationships><Relationship Id="rId1" Target="worksheets/s.xml"/></Relationships>)"},
                    {u"xl/worksheets/s.xml"_s, "<worksheet><sheetData><row><c><v>1</v></row>"}})
            << QStringList() << u"不是完好的 XML"_s;
    }
    void badFilesStoreNothing() {
        QFETCH(QString, kind);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, extra);
        QFETCH(QString, message);
        TestLibrary lib;
        // These two are what the rows about numbers already in the library collide with. They also
        // give the comparison with the earlier state something to lose.
        lib.addBook(u"LIB-1"_s);
        lib.addReader(u"R-LIB"_s);
        const QStringList before = StoredRows(lib, kBookRows) + StoredRows(lib, kReaderRows);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        WriteFileBytes(path, content);
        // The storing run comes first and --check second, on the same library. Both have to give
        // the same message and exit code, so a check foretells what an import would say.
        for (const QStringList &mode : {QStringList(), QStringList{u"--check"_s}}) {
            const AdminRun run = Import(kind, path, lib.directory(), extra + mode);
            QVERIFY(run.finished);
            QCOMPARE(run.exitCode, 1);
            // The streams are joined because it does not matter here which of them carries the
            // message.
            QVERIFY2(QString(run.out + run.err).contains(message), qPrintable(run.out + run.err));
            // Compared inside the loop, so a change is pinned to the mode that made it. The
            // contents are compared, not just counted, so an altered row would show as well.
            QCOMPARE(StoredRows(lib, kBookRows) + StoredRows(lib, kReaderRows), before);
        }
    }

    // A formula saved without its value (openpyxl's) is a value missing from its row, named by
    // its cell; the rows after it are still checked.
    void formulaWithoutValueIsMissing() {
        TestLibrary lib;
        const QString path = QStringLiteral(TRANSFER_FILES "/formula-without-value.xlsx");
        // Both modes leave the library empty, which the import with --skip-bad after the loop
        // builds on.
        for (const QStringList &mode : {QStringList{u"--check"_s}, QStringList()}) {
            const AdminRun run = Import(u"books"_s, path, lib.directory(), mode);
            QCOMPARE(run.exitCode, 1);
            QCOMPARE(
                run.outLines().mid(0, 2),
                (QStringList{
                    u"第 3 行：单元格 E3 是没有算出结果的公式（=E2*2）：保存这个文件的程序没有算出它的值。"
                    u"请用 Excel 或 WPS 打开这个文件，保存后再导入。"_s,
                    u"第 4 行：没有填写ISBN（图书编号、ISBN、书名、作者都要填写）。"_s}));
            QCOMPARE(lib.count(u"book"_s), 0);
        }
        const AdminRun run = Import(u"books"_s, path, lib.directory(), {u"--skip-bad"_s});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // The row with the unfinished formula is left out as a whole. It is not stored with an
        // empty price, although the price is not a required value.
        QCOMPARE(StoredRows(lib, u"SELECT 图书编号, 价格 FROM book ORDER BY 1"_s),
                 (QStringList{u"G1|20"_s, u"G4|18"_s}));
    }

    // Values a spreadsheet program already damaged: an identifier in an exponent has lost its
    // digits and is refused by its cell; a date shown as a month stays a month; a cell's line
    // breaks are one blank, said once.
    void valuesASpreadsheetDamaged() {
        TestLibrary lib;
        const QString exponents = QStringLiteral(TRANSFER_FILES "/exponents.csv");
        AdminRun run = Import(u"books"_s, exponents, lib.directory(), {u"--skip-bad"_s});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // The literal is split between the % and the 1; the compiler joins the parts again. The
        // text thus has %1 in two places, and one call of arg() fills both with the column's name.
        const QString lost =
            u"是科学记数法写的数，%"
            u"1原来的数字已经丢了（表格程序把长数字存成了这样）：在表格里把这一列设为文本、"
            u"重新填写正确的%1后再导入。"_s;
        QCOMPARE(run.outLines(),
                 (QStringList{u"第 3 行：单元格 B3 的“9.78751E+12”"_s + lost.arg(u"ISBN"_s),
                              u"第 4 行：单元格 A4 的“1.23457E+11”"_s + lost.arg(u"图书编号"_s),
                              u"已导入 1 本图书，跳过了上面 2 行。"_s}));
        QCOMPARE(StoredRows(lib, u"SELECT 图书编号, \"ISBN\" FROM book"_s),
                 QStringList{u"E1|9787020002207"_s});

        // This goes into the same library on purpose: E1 from the first file has the ISBN and
        // title of the first book here, which brings up the line about a book already held.
        run = Import(u"books"_s, QStringLiteral(TRANSFER_FILES "/months-and-line-breaks.xlsx"),
                     lib.directory());
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(run.outLines(),
                 (QStringList{u"单元格 C3 等处的换行已换成一个空格存入（程序的窗口里一个值只有一行）。"_s,
                              u"第 2 行：ISBN 9787020002207 的《红楼梦》馆里已有 1 本（图书编号 E1）；"
                              u"如果这份名单已经导入过，再导入一次每本书就多出一本。"_s,
                              u"已导入 3 本图书"_s}));
        // The filter on M leaves out E1 from the first import. 2019-05 has to stay without a day,
        // since the sheet shows none, and the line break inside 史记 （选本） has become a single blank.
        QCOMPARE(
            StoredRows(
                lib,
                u"SELECT 图书编号, 书名, 作者, 出版日期 FROM book WHERE 图书编号 LIKE 'M%' ORDER BY 1"_s),
            (QStringList{u"M1|红楼梦|曹雪芹|2019-05"_s, u"M2|史记 （选本）|司马迁|2019-05"_s,
                         u"M3|边城|沈从文 著|2003-11-20"_s}));
    }

    // Number formats as LibreOffice shows them (its own CSV of the sheet beside it): an identifier
    // as the whole shown text, a price as the number with its decimals. The same sheet as
    // LibreOffice saved it, as openpyxl wrote it (built-in formats by their numbers only), and
    // saved as .xls by gnumeric here; an identifier shown as an exponent has lost its digits.
    void formatsAsTheSheetShowsThem_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("asXls");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("prices");  // empty: the digits of the shown price
        QTest::addColumn<int>("refusedLine");
        const QString formats = QStringLiteral(TRANSFER_FILES "/formats.xlsx");
        const QString formatsCsv = QStringLiteral(TRANSFER_FILES "/formats.csv");
        const QString more = QStringLiteral(TRANSFER_FILES "/more-formats.xlsx");
        const QString moreCsv = QStringLiteral(TRANSFER_FILES "/more-formats.csv");
        // 20 1/2, 1.23E+03, 20 (text format), 1234.6 (0.0,), 1,235, 3 1/4, 98.77 (#,##0.00,), then
        // after the refused row: "2    " (# ?/?), 01.23E-04, 123.5E+3, 98765 3/7
        const QStringList morePrices{u"20.5"_s,     u"1230"_s,   u"20"_s,           u"1234.6"_s,
                                     u"1235"_s,     u"3.25"_s,   u"98.77"_s,        u"2"_s,
                                     u"0.000123"_s, u"123500"_s, u"98765.4285714"_s};
        QTest::newRow("texts, currencies, sections: LibreOffice's xlsx")
            << formats << false << formatsCsv << QStringList() << 0;
        QTest::newRow("texts, currencies, sections: xls")
            << formats << true << formatsCsv << QStringList() << 0;
        QTest::newRow("fractions, exponents, scaling: LibreOffice's xlsx")
            << more << false << moreCsv << morePrices << 9;
        QTest::newRow("fractions, exponents, scaling: openpyxl's built-ins")
            << QStringLiteral(TRANSFER_FILES "/more-formats-openpyxl.xlsx") << false << moreCsv << morePrices
            << 9;
        QTest::newRow("fractions, exponents, scaling: xls") << more << true << moreCsv << morePrices << 9;
    }
    void formatsAsTheSheetShowsThem() {
        QFETCH(QString, file);
        QFETCH(bool, asXls);
        QFETCH(QString, shown);
        QFETCH(QStringList, prices);
        QFETCH(int, refusedLine);
        QTemporaryDir dir;
        if (asXls) {
            if (HostProgram(u"ssconvert"_s).isEmpty())
                QSKIP("gnumeric's ssconvert, which writes the .xls, is on Linux (and under Wine beside it)");
            // The converted copy goes to the temporary directory, so the file beside the test
            // sources stays as it is.
            const QString xls = dir.filePath(QFileInfo(file).completeBaseName() + u".xls"_s);
            const HostRun convert = RunHostTool(u"ssconvert"_s, {HostFileName(file), HostFileName(xls)});
            QVERIFY(convert.finished && convert.exitCode == 0);
            // Confirms by the signature that the converter wrote a real binary .xls; otherwise the
            // row could repeat the .xlsx case under another name.
            QVERIFY(ReadFileBytes(xls).startsWith("\xD0\xCF\x11\xE0"));
            file = xls;
        }
        TestLibrary lib;
        const AdminRun run = Import(u"books"_s, file, lib.directory(), {u"--skip-bad"_s});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QStringList expected;
        // The CSV is the record of what the sheet shows. Its header is dropped on the next line,
        // which is why the count in the loop starts at 2.
        QStringList lines = QString::fromUtf8(ReadFileBytes(shown)).split(u'\n', Qt::SkipEmptyParts);
        lines.removeFirst();
        // One cell is a quoted text or a run without commas, then a comma or the end. Doubled
        // quotes and line breaks inside a cell are beyond this pattern, so the CSV files beside
        // the sheets must not have them.
        static const QRegularExpression field(u"(\"[^\"]*\"|[^,]*)(,|$)"_s);
        for (int line = 2; const QString &text : lines) {
            QStringList cells;
            for (auto it = field.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                // After the last cell the pattern still matches the empty end of the line. An
                // empty cell in the middle matches its comma and has length 1, so it is kept.
                if (m.capturedLength(0) == 0)
                    break;
                cells << m.captured(1).remove(u'"');
            }
            // The count goes up for each line, the refused one too. The refused line leaves before
            // expected grows, so the list of prices has no entry for it.
            if (line++ == refusedLine) {
                QVERIFY2(run.outLines().value(0).startsWith(
                             u"第 %1 行：单元格 A%1 的“%2”是科学记数法写的数，图书编号原来的数字已经丢了"_s
                                 .arg(refusedLine)
                                 .arg(cells.value(0))),
                         qPrintable(run.out));
                continue;
            }
            QString price = cells.value(4);
            // Strips currency signs, blanks and grouping commas and keeps digits, point and minus:
            // a shown 1,234.50 is expected as 1234.50.
            price.remove(QRegularExpression(u"[^0-9.\\-]"_s));
            // The number of rows gathered so far is the index of this row's price. It is read
            // before the new row is appended.
            expected << cells.value(0) + u'|' +
                            (prices.isEmpty() ? price : prices.value(int(expected.size())));
        }
        // Guards against a CSV that came out empty or nearly so, in which case the comparison
        // below would prove little.
        QVERIFY(expected.size() >= 7);
        // Sorted by ISBN because the identifiers are shown in too many forms to sort as the file
        // does. The ISBNs in the file therefore have to ascend.
        QCOMPARE(StoredRows(lib, u"SELECT 图书编号, 价格 FROM book ORDER BY \"ISBN\""_s), expected);
    }

    // What a sheet holds around its rows: a spacer column without a header and rows holding only
    // blanks are passed over, hidden rows are imported; each is said. A spacer with content is a
    // problem of its row.
    void spacersBlanksAndHiddenRowsAreSaid_data() {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("xlsx (openpyxl)") << u"xlsx"_s;
        QTest::newRow("xls (gnumeric)") << u"xls"_s;
        QTest::newRow("csv") << u"csv"_s;
    }
    void spacersBlanksAndHiddenRowsAreSaid() {
        QFETCH(QString, suffix);
        QTemporaryDir dir;
        const QString xlsx = QStringLiteral(TRANSFER_FILES "/spacers-and-hidden.xlsx");
        QString path = xlsx;
        if (suffix == u"xls") {
            if (HostProgram(u"ssconvert"_s).isEmpty())
                QSKIP("gnumeric's ssconvert, which writes the .xls, is on Linux (and under Wine beside it)");
            path = dir.filePath(u"spacers.xls"_s);
            const HostRun convert = RunHostTool(u"ssconvert"_s, {HostFileName(xlsx), HostFileName(path)});
            QVERIFY(convert.finished && convert.exitCode == 0);
        } else if (suffix == u"csv") {
            path = dir.filePath(u"spacers.csv"_s);
            WriteFileBytes(path,
                           "图书编号,ISBN,书名,,作者\r\nS1,9787020002207,红楼梦,,曹雪芹\r\n"
                           "S2,9787101003048,史记,,司马迁\r\nS3,9787020024759,边城,,沈从文\r\n"
                           " ,,  ,,\r\n, ,,, \r\n");
        }
        TestLibrary lib;
        const AdminRun run = Import(u"books"_s, path, lib.directory());
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QStringList said{u"第 5 至 6 行只有空格，已跳过。"_s};
        // CSV has no notion of a hidden row, so this line is expected from the workbooks alone.
        if (suffix != u"csv")
            said << u"第 3 行在表格里是隐藏的行，也和其他行一样导入（不要的话请在表格里删掉）。"_s;
        said << u"第 D 列没有标题，也没有内容，已跳过。"_s << u"已导入 3 本图书"_s;
        QCOMPARE(run.outLines(), said);
        QCOMPARE(StoredRows(lib, u"SELECT 图书编号, 书名, 作者 FROM book ORDER BY 1"_s),
                 (QStringList{u"S1|红楼梦|曹雪芹"_s, u"S2|史记|司马迁"_s, u"S3|边城|沈从文"_s}));

        // Many such rows: the first ten runs named, then how many in all.
        if (suffix == u"csv") {
            QByteArray spaced = "图书编号,ISBN,书名,作者\n";
            for (int i = 1; i <= 30; ++i)
                spaced += "P" + QByteArray::number(i) + ",9787000000" + QByteArray::number(100 + i) +
                          ",书,人\n , , , \n";
            const QString many = dir.filePath(u"spaced.csv"_s);
            WriteFileBytes(many, spaced);
            const AdminRun spacedRun = Import(u"books"_s, many, lib.directory(), {u"--check"_s});
            QCOMPARE(spacedRun.outLines().value(0),
                     u"第 3、5、7、9、11、13、15、17、19、21 等共 30 行只有空格，已跳过。"_s);
        }

        const QString filled = dir.filePath(u"filled.csv"_s);
        // The first book leaves the spacer empty and the second puts 上册 in it. The fault is in
        // cell D3, and it stops the whole import, not just that row.
        WriteFileBytes(
            filled, "图书编号,ISBN,书名,,作者\nF1,9787000000001,家,,巴金\nF2,9787000000002,春,上册,巴金\n");
        const AdminRun refused = Import(u"books"_s, filled, lib.directory());
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(refused.outLines().value(0), u"第 3 行：单元格 D3 有内容，但第 D 列没有标题。"_s);
    }

    // A list imported again (its numbers made anew) would make every book twice: the rows whose
    // ISBN and title the library holds are named, in --check too, and still stored.
    void booksTheLibraryHoldsAreNamed() {
        TestLibrary lib;
        QTemporaryDir dir;
        const QString first = dir.filePath(u"first.csv"_s);
        // A1 and A2 are two copies of one book. The later message therefore has to count 2 and
        // name A1 as an example.
        WriteFileBytes(
            first,
            "图书编号,ISBN,书名,作者\nA1,9787020002207,红楼梦,曹雪芹\nA2,9787020002207,红楼梦,曹雪芹\n"
            "A3,9787101003048,史记,司马迁\n");
        QCOMPARE(Import(u"books"_s, first, lib.directory()).exitCode, 0);
        const QString again = dir.filePath(u"again.csv"_s);
        // B1 is recognised despite the hyphens in its ISBN and the blank after its title. B2 has a
        // known ISBN but another title and is not named. B4 has another author and is named all
        // the same, as the author plays no part.
        WriteFileBytes(again,
                       "图书编号,ISBN,书名,作者\nB1,978-7-02-000220-7,红楼梦 "
                       ",曹雪芹\nB2,9787101003048,史记（选本）,司马迁\n"
                       "B3,,史记,司马迁\nA3,9787101003048,史记,司马迁\nB4,9787101003048,史记,佚名\n");
        const QString redChamber =
            u"第 2 行：ISBN 978-7-02-000220-7 的《红楼梦》馆里已有 2 本（图书编号 A1 等）；"
            u"如果这份名单已经导入过，再导入一次每本书就多出一本。"_s;
        const QString records =
            u"第 6 行：ISBN 9787101003048 的《史记》馆里已有 1 本（图书编号 A3）；"
            u"如果这份名单已经导入过，再导入一次每本书就多出一本。"_s;
        // Exits with 1 because of B3, without an ISBN, and A3, already present. The two books that
        // are merely named again do not count as problems, so B1, B2 and B4 remain as the 3 rows
        // that can be imported.
        const AdminRun checked = Import(u"books"_s, again, lib.directory(), {u"--check"_s});
        QCOMPARE(checked.exitCode, 1);
        QCOMPARE(checked.outLines(),
                 (QStringList{redChamber, u"第 4 行：没有填写ISBN（图书编号、ISBN、书名、作者都要填写）。"_s,
                              u"第 5 行：图书编号“A3”在图书馆里已经有了。"_s, records,
                              u"发现 2 个问题；3 行可以导入。没有写入任何内容。"_s}));
        const AdminRun run = Import(u"books"_s, again, lib.directory(), {u"--skip-bad"_s});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.outLines().first(), redChamber);
        QVERIFY2(run.outLines().contains(records), qPrintable(run.out));
        QCOMPARE(run.outLines().last(), u"已导入 3 本图书，跳过了上面 2 行。"_s);
        // Three books from the first list and three from the second, the ones named as already
        // held among them.
        QCOMPARE(lib.count(u"book"_s), 6);
    }

    // Every problem is listed, up to a hundred, then counted; --skip-bad stores the rest.
    void problemsListedThenSkipped() {
        TestLibrary lib;
        QTemporaryDir dir;
        QByteArray csv = "借书证号,姓名,班级\n";
        // Every fourth reader has a class: i = 0, 4 and so on to 148, which is 38 of the 150. The
        // other 112 lack a required value.
        for (int i = 0; i < 150; ++i)
            csv += "R" + QByteArray::number(i) + ",学生" + QByteArray::number(i) + "," +
                   (i % 4 == 0 ? "一班" : "") + "\n";
        const QString path = dir.filePath(u"r.csv"_s);
        WriteFileBytes(path, csv);
        const AdminRun refused = Import(u"readers"_s, path, lib.directory());
        QCOMPARE(refused.exitCode, 1);
        const QStringList lines = refused.outLines();
        // 100 problems, the line that counts the remaining 12, and the summary.
        QCOMPARE(lines.size(), 102);
        // The reader with i = 1 is the first without a class and stands on line i + 2 = 3.
        QVERIFY2(lines[0].startsWith(u"第 3 行：没有填写班级（借书证号、姓名、班级都要填写）"_s),
                 qPrintable(lines[0]));
        QCOMPARE(lines[100], u"……还有 12 个问题没有列出。"_s);
        QVERIFY(lines[101].startsWith(u"发现 112 个问题，没有导入任何读者。"_s));
        QCOMPARE(lib.count(u"reader"_s), 0);

        const AdminRun checked = Import(u"readers"_s, path, lib.directory(), {u"--check"_s});
        QCOMPARE(checked.exitCode, 1);
        QVERIFY2(checked.out.contains(u"发现 112 个问题；38 行可以导入。没有写入任何内容。"_s),
                 qPrintable(checked.out));
        QCOMPARE(lib.count(u"reader"_s), 0);

        const AdminRun skipped = Import(u"readers"_s, path, lib.directory(), {u"--skip-bad"_s});
        // Skipped rows do not make the run a failure: with --skip-bad the exit code is 0, while
        // --check on the same file gave 1.
        QCOMPARE(skipped.exitCode, 0);
        QVERIFY2(skipped.out.contains(u"已导入 38 位读者，跳过了上面 112 行。"_s), qPrintable(skipped.out));
        QCOMPARE(lib.count(u"reader"_s), 38);
        QCOMPARE(lib.scalar(u"SELECT count(*) FROM reader WHERE 班级 = '' OR 借书数 <> 0"_s).toInteger(), 0);
    }

    // A long file is read, checked and stored a few rows at a time: memory stays far below the
    // file's size, and progress shows each second on standard error.
    void longFileInBoundedMemory() {
        TestLibrary lib;
        QTemporaryDir dir;
        const QString path = dir.filePath(u"long.csv"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("图书编号,ISBN,书名,作者,出版社,分类,价格,册数\n");
        constexpr int kRows = 400000;
        QByteArray rows;
        for (int i = 0; i < kRows; ++i) {
            rows += "B" + QByteArray::number(i) + ",978" + QByteArray::number(1000000000 + i) +
                    ",一本书名相当长的图书第" + QByteArray::number(i) + "册,作者" +
                    QByteArray::number(i % 997) + ",人民文学出版社,文学,29.80,1\n";
            // Writes about 1 MB at a time, so the test does not hold the whole file either.
            // std::exchange hands the full buffer over and leaves an empty one for the next rows.
            if (rows.size() > (1 << 20))
                file.write(std::exchange(rows, {}));
        }
        file.write(rows);
        // Closed before the import starts, so that what QFile still buffers reaches the disk and
        // the size below is the real one.
        file.close();
        // Makes sure the file is large enough for the test to mean something, at more than 40 MB.
        QVERIFY(QFileInfo(path).size() > 40 << 20);

        const AdminRun run = Import(u"books"_s, path, lib.directory());
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains(u"已导入 400000 本图书"_s), qPrintable(run.out));
        QCOMPARE(lib.count(u"book"_s), kRows);
        // The multiline option lets ^ and $ match at each line, so a progress line has to stand by
        // itself. The import must run long enough to report at least once, which the 400000 rows
        // are there for.
        QVERIFY2(
            run.err.contains(QRegularExpression(u"^导入：\\d+%$"_s, QRegularExpression::MultilineOption)),
            qPrintable(run.err));
#if defined(Q_OS_UNIX) && !defined(__SANITIZE_ADDRESS__)
        // The largest of this test's programs: the import above. (AddressSanitizer's shadow memory
        // and quarantine make any figure of a sanitized build meaningless.)
        rusage usage{};
        // RUSAGE_CHILDREN covers the children that have ended and been waited for. Its ru_maxrss
        // is the largest single one, not their sum, so programs run by earlier tests in this
        // process count as well.
        QVERIFY(::getrusage(RUSAGE_CHILDREN, &usage) == 0);
        // Linux gives ru_maxrss in kilobytes, so the limit is 200 MB.
        QVERIFY2(usage.ru_maxrss < 200 * 1024, qPrintable(QString::number(usage.ru_maxrss)));
#endif
    }

    // A desk holding the write lock: the import waits its busy time, then stores nothing. Once
    // the desk lets go, the same import goes through and the desk's next query sees the rows.
    void lockedLibraryWaitsThenRefuses() {
        TestLibrary lib;
        QTemporaryDir dir;
        const QString path = dir.filePath(u"b.csv"_s);
        WriteFileBytes(path, "图书编号,ISBN,书名,作者\nB1,9,书,人\nB2,9,书,人\n");
        const ConnectionPtr desk = lib.connect();
        {
            // IMMEDIATE makes SQLite take the write lock at once. A plain BEGIN would wait for the
            // first statement, and the import would find the library free.
            Execute(desk, u"BEGIN IMMEDIATE"_s);
            QElapsedTimer waited;
            waited.start();
            const AdminRun run = Import(u"books"_s, path, lib.directory());
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains(u"没有导入任何图书：数据库文件正被另一个程序使用"_s),
                     qPrintable(run.err));
            // Shows that the import waited for the lock and did not give up at the first refusal.
            // The bound is a lower one, so a slow machine cannot fail it.
            QVERIFY(waited.elapsed() >= 4000);
            // Gives the lock back without a change, which the second import needs.
            Execute(desk, u"ROLLBACK"_s);
        }
        // Asked through the desk's own connection before the second import, so the 2 counted at
        // the end can come from that import alone.
        QCOMPARE(int(Execute(desk, u"SELECT count(*) FROM book"_s).Field(0).toInteger()), 0);
        const AdminRun run = Import(u"books"_s, path, lib.directory());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(int(Execute(desk, u"SELECT count(*) FROM book"_s).Field(0).toInteger()), 2);
    }

    void readOnlyLibraryStoresNothing() {
        TestLibrary lib;
        // The list lies in the library's own directory, so a user who can reach the library can
        // reach the list too.
        const QString path = QDir(lib.directory()).filePath(u"b.csv"_s);
        WriteFileBytes(path, "图书编号,ISBN,书名,作者\nB1,9,书,人\n");
#ifdef Q_OS_WIN
        // The file's read-only attribute, which Windows holds against every user.
        QVERIFY(QFile::setPermissions(
            lib.filePath(), QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther));
        // Tries the attribute out and does not trust it: if the file still opens for writing, the
        // test has nothing to show. Opening with ReadWrite does not truncate the file.
        if (QFile(lib.filePath()).open(QIODevice::ReadWrite))
            QSKIP("this system lets a read-only file be written (Wine run by root ignores the attribute)");
        const QByteArray before = ReadFileBytes(lib.filePath());
        const AdminRun run = Import(u"books"_s, path, lib.directory());
#else
        // Root writes any file, so the import then runs as an ordinary user, from a copy of the
        // program that user can reach.
        QVERIFY(::chmod(QFile::encodeName(lib.directory()).constData(), 0755) == 0);
        // Takes the write permission from everyone, the owner included. This binds an ordinary
        // user but not root, hence the change of user below.
        QVERIFY(::chmod(QFile::encodeName(lib.filePath()).constData(), 0444) == 0);
        const QString program = QDir(lib.directory()).filePath(u"library-admin"_s);
        QVERIFY(QFile::copy(QStringLiteral(LIBRARY_ADMIN), program));
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
        const QByteArray before = ReadFileBytes(lib.filePath());
        const AdminRun run = RunProgram(program, {u"import"_s, u"books"_s, path, lib.directory()}, [] {
            // The group has to change first, because after setuid the process no longer has the
            // right to change it. Run by an ordinary user, the test leaves the user as it is.
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(3);
        });
#endif
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(u"只读"_s), qPrintable(run.err));
        // Compares the file byte for byte, so a change that leaves the rows alone, as in the
        // header or the schema, would show too.
        QCOMPARE(ReadFileBytes(lib.filePath()), before);
    }
};

// Makes a main() with a QCoreApplication, so the tests run without a display. The .moc file is
// included after it because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_import)
#include "tst_import.moc"
