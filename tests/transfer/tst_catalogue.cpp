// library-admin's cataloguing, run as the real program: MARC records written by YAZ's own
// yaz-marcdump, labels and cards read back by pdftoppm, zbarimg and pdftotext, the stocktake
// (under Wine, the machine's own tools: HostTools.h).

#include "AdminRun.h"
#include "HostTools.h"
#include "TestLibrary.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// A CNMARC record as a Chinese supplier sends it, two copies held; `charsets` goes into 100$a at
// positions 26-29 ("50  " Unicode, "0120" GB 2312).
QString CnmarcRecord(const QString &charsets) {
    // The text before `charsets` is 26 characters long, positions 0 to 25, so the argument must
    // have exactly four characters to land on 26-29. The first record has two 905 fields and
    // becomes two books; the second has none and becomes one. Their dates and prices are spelled
    // differently on purpose of comparison: 1996.12 and 1982年11月 are expected as 1996-12 and
    // 1982-11.
    return u"00000nam0 2200000   450 \n"
           u"001 CN0001\n"
           u"010    $a 978-7-02-000220-7 $d CNY59.70\n"
           u"100    $a 20240101d1996    em y0chiy"_s +
           charsets +
           u"    ea\n"
           u"200 1  $a 红楼梦 $e 脂评本 $f 曹雪芹著\n"
           u"210    $a 北京 $c 人民文学出版社 $d 1996.12\n"
           u"690    $a I242.4 $v 4\n"
           u"701  0 $a 曹雪芹 $4 著\n"
           u"905    $a 实验中学图书馆 $b 0001234 $d I242.4 $e 3\n"
           u"905    $a 实验中学图书馆 $b 0001235 $d I242.4 $e 3\n"
           u"\n"
           u"00000nam0 2200000   450 \n"
           u"010    $a 7-101-00304-0 $d CNY 20.00\n"
           u"100    $a 20240101d1982    em y0chiy"_s +
           charsets +
           u"    ea\n"
           u"200 1  $a 史记\n"
           u"210    $a 北京 $c 中华书局 $d 1982年11月\n"
           u"690    $a K204.2 $v 4\n"
           u"701  0 $a 司马迁 $4 撰\n"
           u"\n"_s;
}

// A MARC 21 record with ISBD punctuation and accented letters; leader/09 'a' is Unicode, blank
// MARC-8.
QString Marc21Record(QChar leader09) {
    // "00000nam " fills leader positions 0 to 8, so the argument lands on 9. The expected row,
    // kMarc21Row, drops the punctuation that ends the subfields: "Über den Fluss :" and
    // "Café-Geschichten /" are joined by a full-width colon, and "c2005." becomes 2005.
    return u"00000nam "_s + leader09 +
           u"2200000 a 4500\n"
           u"001 ocm0001\n"
           u"008 050315s2005    gw            000 1 ger d\n"
           u"020    $a 3-12-345678-9 (pbk.) $c EUR 15.00\n"
           u"084    $a I516.45 $2 clc\n"
           u"100 1  $a Müller, Hans, $d 1950-\n"
           u"245 10 $a Über den Fluss : $b Café-Geschichten / $c Hans Müller.\n"
           u"260    $a Berlin : $b Aufbau, $c c2005.\n"
           u"852    $a Bibliothek $p 31234000123\n"
           u"\n"_s;
}

// Two copies held: two books, each one volume.
const QString kCnmarcRows[] = {
    u"I242-001|978-7-02-000220-7|%1|红楼梦：脂评本|曹雪芹|人民文学出版社|1996-12|文学|59.70|1|在馆|<null>"_s,
    u"I242-002|978-7-02-000220-7|%1|红楼梦：脂评本|曹雪芹|人民文学出版社|1996-12|文学|59.70|1|在馆|<null>"_s,
    u"K204-001|7-101-00304-0|%1|史记|司马迁|中华书局|1982-11|历史、地理|20.00|1|在馆|<null>"_s,
};
// As in the CNMARC rows, %1 stands for the day the book came in, filled by Today() when the row is
// compared.
const QString kMarc21Row =
    u"I516-001|3-12-345678-9|%1|Über den Fluss：Café-Geschichten|Müller, Hans|Aufbau|2005|文学|15.00|1|在馆|<null>"_s;

// Sorting by number gives the rows a fixed order, so they can be compared with a list.
const QString kBookRows = u"SELECT * FROM book ORDER BY 图书编号"_s;

// The day in the form the store is expected to hold for a book imported during the test.
QString Today() {
    return QDate::currentDate().toString(u"yyyy-MM-dd"_s);
}

// yaz-marcdump's line format → `output` (marc: ISO 2709, marcxml) in `charset`.
QString WriteRecords(const QTemporaryDir &dir, const QString &name, const QString &lines,
                     const QString &output, const QString &charset) {
    // The line text is saved as UTF-8 and yaz-marcdump converts it to `charset`. The charset the
    // record declares is part of `lines` and is not touched by this conversion, so a test can make
    // the mark and the bytes disagree. The returned path lies inside `dir`, which must outlive its
    // use.
    const QString linePath = dir.filePath(name + u".line"_s);
    WriteFileBytes(linePath, lines.toUtf8());
    const QString path = dir.filePath(name);
    const HostRun dump = RunHostTool(
        u"yaz-marcdump"_s,
        {u"-i"_s, u"line"_s, u"-o"_s, output, u"-f"_s, u"utf-8"_s, u"-t"_s, charset, HostFileName(linePath)});
    // Ends the whole test program: without the records, the calling test has nothing to check.
    if (!dump.finished || dump.exitCode != 0)
        qFatal("yaz-marcdump failed (exit code %d): %s", dump.exitCode, dump.err.constData());
    // The tool's output is saved as raw bytes, since it may be in any of the charsets and must not
    // pass through a QString.
    WriteFileBytes(path, dump.out);
    return path;
}

// Insists that the program finished but does not look at its exit code. zbarimg, for one, reports
// a picture without barcodes through its exit code, and here that simply gives an empty output.
QByteArray Run(const QString &program, const QStringList &args) {
    const HostRun run = RunHostTool(program, args);
    if (!run.finished)
        qFatal("%s did not finish", qPrintable(program));
    return run.out;
}

// Every barcode on the PDF's pages [first, last], as zbarimg reads them from a 300 dpi picture.
QStringList DecodedBarcodes(const QString &pdf, int first, int last) {
    // The pictures go to a directory of their own, removed on return, so the name pattern below
    // cannot pick up pages of an earlier call.
    QTemporaryDir dir;
    Run(u"pdftoppm"_s, {u"-r"_s, u"300"_s, u"-gray"_s, u"-png"_s, u"-f"_s, QString::number(first), u"-l"_s,
                        QString::number(last), HostFileName(pdf), HostFileName(dir.filePath(u"page"_s))});
    // pdftoppm adds the page number to the "page" prefix, so the names are matched by pattern
    // instead of being built here.
    QStringList pictures = QDir(dir.path()).entryList({u"page*.png"_s});
    QStringList codes;
    for (const QString &picture : pictures) {
        const QString text =
            QString::fromUtf8(Run(u"zbarimg"_s, {u"--raw"_s, u"-q"_s, HostFileName(dir.filePath(picture))}));
        // With --raw each barcode is its text alone on a line. A page without barcodes adds
        // nothing to the list.
        codes << text.split(u'\n', Qt::SkipEmptyParts);
    }
    return codes;
}

// Every barcode on the PDF's first page as "SYMBOLOGY:TEXT" (zbarimg's "QR-Code:…", "CODE-128:…").
QStringList DecodedSymbols(const QString &pdf) {
    QTemporaryDir dir;
    // With -singlefile pdftoppm renders one page and adds no number, so the picture's name is
    // known in advance.
    Run(u"pdftoppm"_s, {u"-r"_s, u"300"_s, u"-gray"_s, u"-png"_s, u"-singlefile"_s, HostFileName(pdf),
                        HostFileName(dir.filePath(u"page"_s))});
    // Without --raw, zbarimg keeps the symbology in front of the text, which lets a test tell a QR
    // code from a Code 128 of the same number.
    return QString::fromUtf8(Run(u"zbarimg"_s, {u"-q"_s, HostFileName(dir.filePath(u"page.png"_s))}))
        .split(u'\n', Qt::SkipEmptyParts);
}

// The dark points of the PDF's first page closer than `margin` millimetres to its edges.
int InkNearTheEdges(const QString &pdf, double margin) {
    QTemporaryDir dir;
    constexpr int kDpi = 150;
    Run(u"pdftoppm"_s, {u"-r"_s, QString::number(kDpi), u"-gray"_s, u"-png"_s, u"-singlefile"_s,
                        HostFileName(pdf), HostFileName(dir.filePath(u"page"_s))});
    const QImage page(dir.filePath(u"page.png"_s));
    if (page.isNull())
        qFatal("pdftoppm made no picture of %s", qPrintable(pdf));
    // The margin in pixels, less one pixel of slack for rounding at the boundary: 5 mm at 150 dpi
    // is 29.5, cut to 29, so the band is 28 pixels wide.
    const int band = int(margin / 25.4 * kDpi) - 1;
    int dark = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const bool edge = x < band || y < band || x >= page.width() - band || y >= page.height() - band;
            // Adds 1 for a pixel in the band whose grey is under 160. Paler pixels, such as the
            // soft rim of a smoothed shape, do not count.
            dark += edge && qGray(page.pixel(x, y)) < 160;
        }
    }
    return dark;
}

// The "-" makes pdftotext write to its standard output, which is what Run returns.
QString PdfText(const QString &pdf) {
    return QString::fromUtf8(Run(u"pdftotext"_s, {HostFileName(pdf), u"-"_s}));
}

// Without a "Pages:" line in pdfinfo's output the capture is empty and the result is 0, which
// fails a comparison with a real count.
int PageCount(const QString &pdf) {
    const QRegularExpression pages(u"Pages:\\s+([0-9]+)"_s);
    return pages.match(QString::fromUtf8(Run(u"pdfinfo"_s, {HostFileName(pdf)}))).captured(1).toInt();
}

// Records 书1 … 书`count`, of one class.
QString NumberedRecords(int count) {
    // The adjacent literals are joined before arg runs, so the number goes into both the ISBN and
    // the title. The blank line at the end separates one record from the next. The shared class
    // I247.5 makes the numbers given to these books run in one series, I247-001 onward.
    QString lines;
    for (int i = 1; i <= count; ++i)
        lines +=
            u"00000nam0 2200000   450 \n"
            u"010    $a 978-7-%1\n"
            u"100    $a 20240101d2000    em y0chiy50      ea\n"
            u"200 1  $a 书%1 $f 作者\n"
            u"690    $a I247.5\n\n"_s.arg(i);
    return lines;
}

// A CNMARC record of UTF-8 text, built byte by byte: it holds what yaz-marcdump's line format
// cannot say. Each field is its tag and its data, indicators and subfields (0x1F CODE VALUE).
QByteArray Iso2709(const std::vector<std::pair<QByteArray, QByteArray>> &fields) {
    // Fields keep the order given. With a first field 001 holding CN0001, the directory begins 001
    // 0007 00000 and the next field starts at 7. Tags must have three characters, and the widths
    // allow a field of at most 9999 bytes and a record of at most 99999.
    QByteArray directory, data;
    for (const auto &[tag, content] : fields) {
        // The directory's length for a field includes this terminator.
        const QByteArray field = content + '\x1e';
        directory += tag + QByteArray::number(field.size()).rightJustified(4, '0') +
                     QByteArray::number(data.size()).rightJustified(5, '0');
        data += field;
    }
    directory += '\x1e';
    // The data begins after the 24-byte leader and the directory, whose own terminator has been
    // added just above.
    const qsizetype base = 24 + directory.size();
    // The extra byte is the record terminator, 0x1D, appended at the very end.
    const qsizetype length = base + data.size() + 1;
    // The leader adds up to 24 bytes: 5 for the length, 7 for the status and type codes, 5 for the
    // base address and 7 for the rest.
    return QByteArray::number(length).rightJustified(5, '0') + "nam0 22" +
           QByteArray::number(base).rightJustified(5, '0') + "   450 " + directory + data + '\x1d';
}

// For comparisons where order does not matter. Repeated entries fall together, so a test that
// cares about duplicates has to compare the count as well.
QSet<QString> AsSet(const QStringList &list) {
    return QSet<QString>(list.begin(), list.end());
}

// The contents of five tables as text, each sorted by its first column, so that two dumps can be
// compared to show that a command changed none of them.
QStringList LibraryDump(const TestLibrary &lib) {
    QStringList all;
    for (const QString &table : {u"book"_s, u"reader"_s, u"lendbook"_s, u"admin"_s, u"rule"_s})
        all << lib.rows(u"SELECT * FROM %1 ORDER BY 1"_s.arg(table));
    return all;
}

}  // namespace

// Each test makes a TestLibrary and a temporary directory of its own, runs library-admin on them
// through RunAdmin, and then checks the exit code, the printed lines and the stored rows or the
// written file. A slot ending in _data fills a table, and Qt Test runs the slot of the same name
// once for each of its rows. No state passes from one test to the next.
class tst_catalogue : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() {
        // yaz-marcdump stands for the whole set of tools. A skip in initTestCase skips the test
        // functions of the class as well.
        if (HostProgram(u"yaz-marcdump"_s).isEmpty())
            QSKIP("yaz-marcdump, zbarimg and poppler's tools are on Linux, and under Wine beside it");
    }

    // Each row pairs a declared charset, inside `records`, with the charset the bytes are really
    // written in. The expected books are the same for every CNMARC row and for every MARC 21 row,
    // since neither the container nor the charset may change the result.
    void recordsStoreTheirFields_data() {
        QTest::addColumn<QString>("records");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("charset");
        QTest::addColumn<QStringList>("expected");
        QStringList cnmarc;
        for (const QString &row : kCnmarcRows)
            cnmarc << row.arg(Today());
        const QStringList marc21{kMarc21Row.arg(Today())};
        // The mark and the bytes agree here: "50  " declares Unicode and the file is UTF-8.
        QTest::newRow("CNMARC, ISO 2709, UTF-8")
            << CnmarcRecord(u"50  "_s) << u"marc"_s << u"utf-8"_s << cnmarc;
        // GB18030 keeps the two-byte codes of GB 2312, so text within GB 2312 comes out as the
        // same bytes under either name.
        QTest::newRow("CNMARC, ISO 2709, GB2312")
            << CnmarcRecord(u"0120"_s) << u"marc"_s << u"gb18030"_s << cnmarc;
        // A supplier's GBK under the Unicode mark of its template.
        QTest::newRow("CNMARC, ISO 2709, GBK marked Unicode")
            << CnmarcRecord(u"50  "_s) << u"marc"_s << u"gb18030"_s << cnmarc;
        QTest::newRow("CNMARC, MARCXML, UTF-8")
            << CnmarcRecord(u"50  "_s) << u"marcxml"_s << u"utf-8"_s << cnmarc;
        // The same records in an XML container whose bytes are GB18030, so the reader cannot take
        // XML for UTF-8 without looking.
        QTest::newRow("CNMARC, MARCXML, GB18030")
            << CnmarcRecord(u"0120"_s) << u"marcxml"_s << u"gb18030"_s << cnmarc;
        QTest::newRow("MARC 21, ISO 2709, UTF-8") << Marc21Record(u'a') << u"marc"_s << u"utf-8"_s << marc21;
        // A blank in leader/09 declares MARC-8, where an accented letter such as ü is written as a
        // combining mark before its base letter; the stored text must still equal the row made
        // from UTF-8.
        QTest::newRow("MARC 21, ISO 2709, MARC-8") << Marc21Record(u' ') << u"marc"_s << u"marc8"_s << marc21;
        QTest::newRow("MARC 21, MARCXML, UTF-8")
            << Marc21Record(u'a') << u"marcxml"_s << u"utf-8"_s << marc21;
        // Marks that lie, where the bytes say for certain what they are.
        QTest::newRow("MARC 21 marked MARC-8, bytes UTF-8")
            << Marc21Record(u' ') << u"marc"_s << u"utf-8"_s << marc21;
        // The opposite disagreement to the GBK row above: here the mark names the older charset
        // and the bytes are UTF-8.
        QTest::newRow("CNMARC marked GB 2312, bytes UTF-8")
            << CnmarcRecord(u"0120"_s) << u"marc"_s << u"utf-8"_s << cnmarc;
    }
    void recordsStoreTheirFields() {
        QFETCH(QString, records);
        QFETCH(QString, output);
        QFETCH(QString, charset);
        QFETCH(QStringList, expected);
        TestLibrary lib;
        QTemporaryDir dir;
        // The name says nothing: the content decides.
        const QString file = WriteRecords(dir, u"from-supplier.dat"_s, records, output, charset);
        // The dry run comes first, on a library that is still empty, so the count after it shows
        // that --check wrote nothing. The same file is then imported for good.
        const AdminRun check = RunAdmin({u"import"_s, u"books"_s, file, lib.directory(), u"--check"_s});
        QCOMPARE(check.outLines(),
                 QStringList{u"检查通过：可以导入 %1 本图书。没有写入任何内容。"_s.arg(expected.size())});
        QCOMPARE(lib.count(u"book"_s), 0);
        const AdminRun run = RunAdmin({u"import"_s, u"books"_s, file, lib.directory()});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(run.outLines(), QStringList{u"已导入 %1 本图书"_s.arg(expected.size())});
        // Whole rows are compared, so a change in any column fails the test, including those the
        // record does not supply.
        QCOMPARE(lib.rows(kBookRows), expected);
    }

    // A field of hundreds of bytes of GBK comes in whole, with characters GB 2312 lacks (GBK's 镕,
    // GB18030's four-byte 𠀀), whether the record is ISO 2709 or MARCXML.
    void longGbkFieldsComeInWhole_data() {
        QTest::addColumn<QString>("output");
        QTest::newRow("ISO 2709") << u"marc"_s;
        QTest::newRow("MARCXML") << u"marcxml"_s;
    }
    void longGbkFieldsComeInWhole() {
        QFETCH(QString, output);
        QString title, publisher;
        // In GB18030 each round of the title takes 16 bytes and its number: four two-byte
        // characters, one of four bytes, then 第 and 回. Forty rounds make 640 bytes and 71 digits,
        // 711 in all. The publisher is 14 bytes a round, 560 in all.
        for (int i = 1; i <= 40; ++i) {
            title += u"红楼梦镕𠀀第%1回"_s.arg(i);
            publisher += u"人民文学出版社"_s;
        }
        TestLibrary lib;
        QTemporaryDir dir;
        // The record is marked 0120, GB 2312, although its title holds characters outside that
        // set, so the reader has to decode by the wider GB18030.
        const QString file = WriteRecords(dir, u"long.dat"_s,
                                          u"00000nam0 2200000   450 \n"
                                          u"010    $a 978-7-02-000220-7\n"
                                          u"100    $a 20240101d1996    em y0chiy0120    ea\n"
                                          u"200 1  $a "_s +
                                              title + u"\n210    $a 北京 $c "_s + publisher +
                                              u"\n690    $a I242.4\n701  0 $a 曹雪芹 $4 著\n\n"_s,
                                          output, u"gb18030"_s);
        const AdminRun run = RunAdmin({u"import"_s, u"books"_s, file, lib.directory()});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // Compares both long fields to the last character, so a cut or a character split between
        // two pieces of input would show.
        QCOMPARE(lib.rows(u"SELECT 书名, 出版社 FROM book"_s), QStringList{title + u'|' + publisher});
    }

    // The values as the record holds them, whatever their bytes look like: the separators of a
    // text form, blanks around them, a damaged indicator; only what no text may hold is left out.
    void valuesKeepWhatLooksLikeASeparator_data() {
        // `title` and `indicators` go into field 200 as raw bytes. `stored` is the title and the
        // author as the library should hold them, with a bar between.
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<QByteArray>("indicators");
        QTest::addColumn<QString>("stored");
        QTest::newRow("a subfield mark in the title")
            << QByteArray("美元 $b 与人民币") << QByteArray("1 ") << u"美元 $b 与人民币|路遥"_s;
        // A line end inside the value is kept, and so are the brackets around its lines.
        QTest::newRow("a note's brackets")
            << QByteArray("(上)\n(下)") << QByteArray("1 ") << u"(上)\n(下)|路遥"_s;
        // Both CR LF and a lone CR are expected as a single LF, so three lines stay three lines.
        QTest::newRow("line ends") << QByteArray("上\r\n中\r下") << QByteArray("1 ") << u"上\n中\n下|路遥"_s;
        // These two control characters are dropped without leaving a blank in their place.
        QTest::newRow("control characters")
            << QByteArray("平凡\x01的\x1b世界") << QByteArray("1 ") << u"平凡的世界|路遥"_s;
        QTest::newRow("blanks around the value")
            << QByteArray("  平凡的世界  ") << QByteArray("1 ") << u"平凡的世界|路遥"_s;
        // 0x1E ends a field in ISO 2709. Here it stands where the first indicator should be, so a
        // reader that stopped at the first 0x1E would lose the title.
        QTest::newRow("an indicator holding a field's end")
            << QByteArray("平凡的世界") << QByteArray("\x1e ") << u"平凡的世界|路遥"_s;
    }
    void valuesKeepWhatLooksLikeASeparator() {
        QFETCH(QByteArray, title);
        QFETCH(QByteArray, indicators);
        QFETCH(QString, stored);
        TestLibrary lib;
        QTemporaryDir dir;
        const QString file = dir.filePath(u"r.mrc"_s);
        // The literals are split after \x1f because a hex escape takes in all the hex digits that
        // follow: "\x1fa978" would be read as one oversized escape. The author has a blank in
        // front, which the expected value does not.
        WriteFileBytes(file, Iso2709({{"001", "CN0001"},
                                      {"010",
                                       "  \x1f"
                                       "a978-7-5063-6543-4"},
                                      {"100",
                                       "  \x1f"
                                       "a20240101d2012    em y0chiy50      ea"},
                                      {"200", indicators +
                                                  "\x1f"
                                                  "a" +
                                                  title +
                                                  "\x1f"
                                                  "f 路遥"},
                                      {"690",
                                       "  \x1f"
                                       "aI247.5"}}));
        const AdminRun run = RunAdmin({u"import"_s, u"books"_s, file, lib.directory()});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // One list entry is one book, so the damaged or unusual bytes must not have split the
        // record in two.
        QCOMPARE(lib.rows(u"SELECT 书名, 作者 FROM book"_s), QStringList{stored});
    }

    // The user may say what the records do not: here a MARC 21 record without its 008 and 245
    // would be taken for neither, and a MARC-8 record under a Unicode leader.
    void formatAndCharsetNamedOutright() {
        TestLibrary lib;
        QTemporaryDir dir;
        // The leader says Unicode and the bytes are MARC-8. aMarkThatLiesIsRefused imports the
        // same content without the options and expects a refusal, so it is the options that make
        // the difference here.
        const QString file = WriteRecords(dir, u"r.mrc"_s, Marc21Record(u'a'), u"marc"_s, u"marc8"_s);
        const AdminRun run = RunAdmin({u"import"_s, u"books"_s, file, lib.directory(), u"--marc"_s,
                                       u"marc21"_s, u"--encoding"_s, u"marc-8"_s});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(lib.rows(kBookRows), QStringList{kMarc21Row.arg(Today())});
    }

    // OCLC's Chinese records: the romanised 245 and the title itself in the 880 linked to it.
    void linkedChineseTitlePreferred() {
        // $6 links the fields both ways: 880-01 in the 245 and 245-01 in the 880. No 880 is linked
        // to the 100 field, so the author stays in its romanised form.
        TestLibrary lib;
        QTemporaryDir dir;
        const QString file = WriteRecords(dir, u"r.mrc"_s,
                                          u"00000nam a2200000 a 4500\n"
                                          u"008 050315s1996    cc            000 1 chi d\n"
                                          u"020    $a 7-02-000220-X\n"
                                          u"084    $a I242.4 $2 clc\n"
                                          u"100 0  $a Cao, Xueqin.\n"
                                          u"245 10 $6 880-01 $a Hong lou meng / $c Cao Xueqin zhu.\n"
                                          u"880 10 $6 245-01 $a 红楼梦 / $c 曹雪芹著.\n\n"_s,
                                          u"marc"_s, u"utf-8"_s);
        const AdminRun run = RunAdmin({u"import"_s, u"books"_s, file, lib.directory()});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(lib.rows(u"SELECT 图书编号, 书名, 作者 FROM book"_s),
                 QStringList{u"I242-001|红楼梦|Cao, Xueqin"_s});
    }

    // A record that neither names its number nor gives a class to make one from: the message
    // says both ways to give one.
    void noNumberCouldBeMade() {
        TestLibrary lib;
        QTemporaryDir dir;
        // There is no 690 to make a number from and no 905 to take one from; the remaining fields
        // are complete, so the number is the one thing lacking.
        const QString file = WriteRecords(dir, u"r.mrc"_s,
                                          u"00000nam0 2200000   450 \n"
                                          u"010    $a 978-7-5063-6543-4\n"
                                          u"100    $a 20240101d2012    em y0chiy50      ea\n"
                                          u"200 1  $a 平凡的世界 $f 路遥著\n\n"_s,
                                          u"marc"_s, u"utf-8"_s);
        const AdminRun run = RunAdmin({u"import"_s, u"books"_s, file, lib.directory(), u"--check"_s});
        // A dry run reports a problem through its exit code, just as a real import does.
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.outLines().value(0),
                 u"第 1 条记录：记录里没有分类号（CNMARC 690$a，MARC 21 084$a 或 050$a），编不出图书编号。用 "
                 u"--number-from "
                 u"指出记录里放条码号的字段（例如 905b、852p），或者在记录里补上分类号。"_s);
    }

    // Bytes that are not what the mark says, and not certainly anything else: refused, naming
    // the mark and the way to read them, never stored as nonsense.
    void aMarkThatLiesIsRefused() {
        // The accented letters written as MARC-8 do not form valid UTF-8, which is how the
        // contradiction with the leader can be noticed.
        TestLibrary lib;
        QTemporaryDir dir;
        const QString file = WriteRecords(dir, u"r.mrc"_s, Marc21Record(u'a'), u"marc"_s, u"marc8"_s);
        const AdminRun run = RunAdmin({u"import"_s, u"books"_s, file, lib.directory()});
        QCOMPARE(run.exitCode, 1);
        // value(0) gives an empty string when nothing was printed, so the comparison then fails
        // with a message instead of reading past the list.
        QCOMPARE(
            run.outLines().value(0),
            u"第 1 条记录：头标第 9 位说记录是 Unicode（UTF-8）的，内容却不是 UTF-8，读不出来。是 MARC-8 "
            u"的记录就加上 --encoding marc-8 再导入，是 GBK 的就加上 --encoding gb18030。"_s);
        QCOMPARE(lib.count(u"book"_s), 0);
    }

    // The file holds the two records twice, which makes four I242 books and two K204 books. The
    // I242 numbers go on from the highest one present, 007, to 008 through 011, leaving the gap
    // from 002 to 006 unfilled. "K204-old" has no number after its dash and does not count, so
    // K204 starts at 001.
    void numbersNeverTakeOneTheLibraryOrTheFileHolds() {
        TestLibrary lib;
        lib.addBook(u"I242-001"_s);
        lib.addBook(u"i242-007"_s);  // the store matches numbers blind to letter case
        lib.addBook(u"K204-old"_s);
        QTemporaryDir dir;
        const QString file = WriteRecords(dir, u"r.mrc"_s, CnmarcRecord(u"50  "_s) + CnmarcRecord(u"50  "_s),
                                          u"marc"_s, u"utf-8"_s);
        const AdminRun run = RunAdmin({u"import"_s, u"books"_s, file, lib.directory()});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QStringList stored = lib.rows(u"SELECT 图书编号 FROM book"_s);
        // The case-blind sort puts i242-007 among the I242 numbers; by character code it would
        // come after the capital K.
        stored.sort(Qt::CaseInsensitive);
        QCOMPARE(stored,
                 (QStringList{u"I242-001"_s, u"i242-007"_s, u"I242-008"_s, u"I242-009"_s, u"I242-010"_s,
                              u"I242-011"_s, u"K204-001"_s, u"K204-002"_s, u"K204-old"_s}));
    }

    void numbersFromTheSuppliersField() {
        // Runs the import twice on one file: first stopped by a record without a number, then with
        // --skip-bad after one of the supplier's numbers has been taken.
        TestLibrary lib;
        QTemporaryDir dir;
        const QString file = WriteRecords(dir, u"r.mrc"_s, CnmarcRecord(u"50  "_s), u"marc"_s, u"utf-8"_s);
        // The second record has no 905: its number is missing, as a row without one would be.
        AdminRun run =
            RunAdmin({u"import"_s, u"books"_s, file, lib.directory(), u"--number-from"_s, u"905b"_s});
        // Without --skip-bad one faulty record is enough to keep the sound ones out too.
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(
            run.outLines(),
            (QStringList{
                u"第 2 条记录：没有填写图书编号（图书编号、ISBN、书名、作者都要填写）。"_s,
                u"发现 1 个问题，没有导入任何图书。改正后再导入，或者用 --skip-bad 只导入没有问题的记录。"_s}));
        QCOMPARE(lib.count(u"book"_s), 0);

        // Takes the number of the first record's first copy, so that record now has one copy that
        // clashes and one that does not.
        lib.addBook(u"0001234"_s);
        run = RunAdmin(
            {u"import"_s, u"books"_s, file, lib.directory(), u"--number-from"_s, u"905b"_s, u"--skip-bad"_s});
        QCOMPARE(run.outLines(),
                 (QStringList{u"第 1 条记录：图书编号“0001234”在图书馆里已经有了。"_s,
                              u"第 2 条记录：没有填写图书编号（图书编号、ISBN、书名、作者都要填写）。"_s,
                              u"已导入 1 本图书，跳过了上面 2 条记录。"_s}));
        // The clash costs one copy and not the whole record: 0001235, from the same record, is
        // stored. The summary still counts that record among the two skipped.
        QCOMPARE(lib.rows(u"SELECT 图书编号, 册数 FROM book WHERE 书名 = '红楼梦：脂评本'"_s),
                 QStringList{u"0001235|1"_s});
    }

    // Every copy the holdings give is a book of its own, lent and counted alone; 册数 is what one
    // copy has.
    void everyCopyIsItsOwnBook_data() {
        // An empty `numberFrom` means the option is left out and the program makes the numbers
        // from the class.
        QTest::addColumn<QString>("records");
        QTest::addColumn<QString>("numberFrom");
        QTest::addColumn<QStringList>("expected");
        // Three copies in two ways at once: the first 905 repeats $b, and the second is a field of
        // its own. The 3册 in field 215 is the volumes of one copy, so each book gets 册数 3, not a
        // share of it.
        const QString cnmarc =
            u"00000nam0 2200000   450 \n"
            u"010    $a 978-7-5063-6543-4 $d CNY90.00\n"
            u"100    $a 20240101d2012    em y0chiy50      ea\n"
            u"200 1  $a 平凡的世界 $f 路遥著\n"
            u"215    $a 3册 $d 21cm\n"
            u"690    $a I247.57\n"
            u"905    $a 实验中学图书馆 $b 10001 $b 10002\n"
            u"905    $a 实验中学图书馆 $b 10003\n\n"_s;
        // Both copies sit in one 852 as repeated $p. Field 300 counts pages, not volumes, so 册数 is
        // 1.
        const QString marc21 =
            u"00000nam a2200000 a 4500\n"
            u"008 050315s2005    xxu           000 1 eng d\n"
            u"020    $a 0-14-118776-4\n"
            u"084    $a I712.45 $2 clc\n"
            u"100 1  $a Joyce, James.\n"
            u"245 10 $a Dubliners.\n"
            u"300    $a 245 p.\n"
            u"852    $a Library $p 31234000123 $p 31234000124\n\n"_s;
        QTest::newRow("CNMARC, numbers from 905$b")
            << cnmarc << u"905b"_s
            << QStringList{u"10001|平凡的世界|3"_s, u"10002|平凡的世界|3"_s, u"10003|平凡的世界|3"_s};
        // The barcodes are not used as numbers here but still say how many copies there are. The
        // class I247.57 is cut at its point to give the prefix I247.
        QTest::newRow("CNMARC, numbers made")
            << cnmarc << QString()
            << QStringList{u"I247-001|平凡的世界|3"_s, u"I247-002|平凡的世界|3"_s,
                           u"I247-003|平凡的世界|3"_s};
        QTest::newRow("MARC 21, numbers from 852$p")
            << marc21 << u"852p"_s << QStringList{u"31234000123|Dubliners|1"_s, u"31234000124|Dubliners|1"_s};
        QTest::newRow("MARC 21, numbers made")
            << marc21 << QString() << QStringList{u"I712-001|Dubliners|1"_s, u"I712-002|Dubliners|1"_s};
    }
    void everyCopyIsItsOwnBook() {
        QFETCH(QString, records);
        QFETCH(QString, numberFrom);
        QFETCH(QStringList, expected);
        TestLibrary lib;
        QTemporaryDir dir;
        const QString file = WriteRecords(dir, u"r.mrc"_s, records, u"marc"_s, u"utf-8"_s);
        // The option is added only for the rows that name a field, so the others test the
        // program's default numbering.
        QStringList args{u"import"_s, u"books"_s, file, lib.directory()};
        if (!numberFrom.isEmpty())
            args << u"--number-from"_s << numberFrom;
        const AdminRun run = RunAdmin(args);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(run.outLines(), QStringList{u"已导入 %1 本图书"_s.arg(expected.size())});
        // Expected rows are listed by number, matching the ORDER BY.
        QCOMPARE(lib.rows(u"SELECT 图书编号, 书名, 册数 FROM book ORDER BY 1"_s), expected);
    }

    void aDamagedRecordStoresNothing() {
        TestLibrary lib;
        QTemporaryDir dir;
        QByteArray bytes =
            ReadFileBytes(WriteRecords(dir, u"r.mrc"_s, CnmarcRecord(u"50  "_s), u"marc"_s, u"utf-8"_s));
        // Takes the first record with its terminator, so that the damaged copy can be placed in
        // front of the whole file.
        const QByteArray good = bytes.left(bytes.indexOf('\x1D') + 1);
        QByteArray damaged = good;
        damaged.replace(12, 5, "x0y0z");  // the base address of its data
        const QString path = dir.filePath(u"damaged.mrc"_s);
        // The line end between the records belongs to neither of them and must be passed over for
        // the next record to be found.
        WriteFileBytes(path, damaged + "\r\n" + bytes);
        AdminRun run = RunAdmin({u"import"_s, u"books"_s, path, lib.directory()});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.outLines().value(0), u"第 1 条记录：不是完好的 ISO 2709 记录，读不出来。"_s);
        QCOMPARE(lib.count(u"book"_s), 0);
        run = RunAdmin({u"import"_s, u"books"_s, path, lib.directory(), u"--skip-bad"_s});
        // The two sound records after the damaged one give three books, because the first of them
        // has two copies.
        QCOMPARE(run.outLines().last(), u"已导入 3 本图书，跳过了上面 1 条记录。"_s);
        QCOMPARE(lib.count(u"book"_s), 3);

        // Records are books: not readers.
        run = RunAdmin({u"import"_s, u"readers"_s, path, lib.directory()});
        // The same file is refused as readers whatever the state of its records, and the reason
        // goes to standard error.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(u"只能导入为图书"_s), qPrintable(run.err));
    }

    // A long file is decoded in batches on several threads: the records still go in, are
    // numbered and have their faults told in the file's own order.
    void manyRecordsKeepTheFilesOrder() {
        constexpr int kRecords = 1200;
        // Includes the first record, the last one and two neighbours, so that damage is met at
        // both ends and twice in a row.
        const QSet<int> damagedRecords{1, 50, 51, 151, 700, kRecords};
        TestLibrary lib;
        QTemporaryDir dir;
        const QByteArray bytes =
            ReadFileBytes(WriteRecords(dir, u"r.mrc"_s, NumberedRecords(kRecords), u"marc"_s, u"utf-8"_s));
        // Splitting drops the terminators and leaves an empty piece after the last one. The count
        // checked below shows that no 0x1D stood inside a record.
        QList<QByteArray> records = bytes.split('\x1D');
        records.removeLast();  // after the last terminator
        QCOMPARE(records.size(), kRecords);
        // Five bytes replace five, so the record keeps its length and its frame stays right: just
        // this record should be refused, not its neighbours.
        for (int number : damagedRecords)
            records[number - 1].replace(12, 5, "x0y0z");
        const QString path = dir.filePath(u"damaged.mrc"_s);
        // Puts back the terminators that the split took away, including the last one.
        WriteFileBytes(path, records.join('\x1D') + '\x1D');

        const AdminRun run = RunAdmin({u"import"_s, u"books"_s, path, lib.directory(), u"--skip-bad"_s});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QStringList expectedOut;
        // The numbers are written out again because a QSet has no order, and the messages must
        // come in the order of the file.
        for (int number : {1, 50, 51, 151, 700, kRecords})
            expectedOut << u"第 %1 条记录：不是完好的 ISO 2709 记录，读不出来。"_s.arg(number);
        expectedOut << u"已导入 %1 本图书，跳过了上面 6 条记录。"_s.arg(kRecords - 6);
        QCOMPARE(run.outLines(), expectedOut);
        QStringList expected;
        int made = 0;
        // A damaged record uses up no number: record 2 gets I247-001, and record 52, after three
        // damaged ones, gets I247-049. The width of three is a minimum, so the last book is
        // I247-1194.
        for (int i = 1; i <= kRecords; ++i) {
            if (!damagedRecords.contains(i))
                expected << u"I247-%1|书%2"_s.arg(++made, 3, 10, QChar(u'0')).arg(i);
        }
        QStringList stored = lib.rows(u"SELECT 图书编号, 书名 FROM book"_s);
        // As text, I247-1000 sorts before I247-101. Sorting both lists by the same rule makes them
        // comparable without relying on the order in which the store returns rows.
        stored.sort();
        expected.sort();
        QCOMPARE(stored, expected);
    }

    // The store refusing a record midway through a long file: nothing is stored, and the store's
    // own words are told.
    void aStoreFailingMidwayStoresNothing() {
        TestLibrary lib;
        // The trigger rejects the book titled 书900 while it is being inserted, when 899 records of
        // the 1200 have gone before it.
        lib.exec(
            u"create trigger full_disk before insert on book when new.书名 = '书900' begin "
            "select raise(abort, '磁盘已满'); end"_s);
        QTemporaryDir dir;
        const QString path = WriteRecords(dir, u"r.mrc"_s, NumberedRecords(1200), u"marc"_s, u"utf-8"_s);
        const AdminRun run = RunAdmin({u"import"_s, u"books"_s, path, lib.directory()});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(u"没有导入任何图书："_s) && run.err.contains(u"磁盘已满"_s),
                 qPrintable(run.err));
        // The books inserted before the failure must be gone again, so the import has to be one
        // transaction.
        QCOMPARE(lib.count(u"book"_s), 0);
    }

    // A file cut short anywhere (a copy interrupted, a mail attachment truncated) is refused
    // with its records named, never taken for more than it holds.
    // Each record is framed by its leader's length and its terminator: where they disagree the
    // record is refused by its number and the next record that frames right is read.
    void recordsAreFramedByTheirLeaders_data() {
        // `damage` names the change that the test makes to a file of three sound records.
        // `problems` holds the expected messages with gaps for numbers known only once the file
        // exists, and `stored` is how many records should still go in.
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QStringList>("problems");  // %1: the record's length, %2: what is left of it
        QTest::addColumn<int>("stored");
        const QString noTerminator =
            u"第 1 条记录：头标说记录长 %1 字节，那里却没有记录结束符（0x1D）：记录不完整或长度有误。"_s;
        // A byte order mark in front and a Ctrl-Z behind are not part of a record: neither may
        // cause a message or cost a record.
        QTest::newRow("after a UTF-8 mark") << u"mark"_s << QStringList() << 3;
        QTest::newRow("Ctrl-Z at the end") << u"ctrl-z"_s << QStringList() << 3;
        // Two records are stored, so after a frame that does not close the reader has to find the
        // start of the next one.
        QTest::newRow("first record without its terminator")
            << u"terminator"_s << QStringList{noTerminator} << 2;
        QTest::newRow("first leader damaged")
            << u"leader"_s << QStringList{u"第 1 条记录：不是完好的 ISO 2709 记录，读不出来。"_s} << 2;
        QTest::newRow("a length past the terminator")
            << u"longer"_s
            << QStringList{u"第 1 条记录：头标说记录长 %1 字节，记录结束符（0x1D）却在第 %2 字节：长度有误。"_s} << 2;
        // Nothing is stored because the cut takes the second and third records away altogether.
        QTest::newRow("cut in the first record's directory")
            << u"cut-60"_s
            << QStringList{u"第 1 条记录：头标说记录长 %1 字节，文件却在 %2 字节后就结束了：记录不完整。"_s}
            << 0;
        // In the two rows on the directory the gaps have other meanings. Here %1 is where the
        // field starts and %2 is the shortened length.
        QTest::newRow("a field's length in the directory one short")
            << u"field-length"_s
            << QStringList{u"第 1 条记录：目录已损坏：字段 200 在目录里写着从数据的第 %1 字节起、长 %2 字节，"
                           u"那里却不是字段的结尾（0x1E），读不出来。"_s}
            << 2;
        // Here %1 is the field's true length and %2 the size of the record's data.
        QTest::newRow("a field's start in the directory past the data")
            << u"field-start"_s
            << QStringList{u"第 1 条记录：目录已损坏：字段 200 在目录里写着从数据的第 90000 字节起、长 %1 字节，"
                           u"超出了记录的数据（只有 %2 字节），读不出来。"_s}
            << 2;
        // The cut is noticed at the third record, so the two before it are stored.
        QTest::newRow("cut in the last record's data")
            << u"cut-last"_s
            << QStringList{u"第 3 条记录：头标说记录长 %1 字节，文件却在 %2 字节后就结束了：记录不完整。"_s}
            << 2;
    }
    void recordsAreFramedByTheirLeaders() {
        QFETCH(QString, damage);
        QFETCH(QStringList, problems);
        QFETCH(int, stored);
        TestLibrary lib;
        QTemporaryDir dir;
        const QByteArray whole =
            ReadFileBytes(WriteRecords(dir, u"r.mrc"_s, NumberedRecords(3), u"marc"_s, u"utf-8"_s));
        // The leader's first five digits are the record's length, terminator included.
        const int first = whole.left(5).toInt();
        // The search starts at the second last byte to pass over the final terminator. It finds
        // the one that ends the second record, and the last record begins right after it.
        const qsizetype lastStart = whole.lastIndexOf('\x1D', whole.size() - 2) + 1;
        const int last = whole.mid(lastStart, 5).toInt();
        QByteArray bytes = whole;
        QString length, left;
        if (damage == u"mark") {
            bytes.prepend("\xEF\xBB\xBF");
        } else if (damage == u"ctrl-z") {
            bytes.append('\x1A');
        } else if (damage == u"terminator") {
            // Removes the byte at the position where the leader promises the terminator, so the
            // first byte of the second record moves into its place.
            bytes.remove(first - 1, 1);
            length = QString::number(first);
        } else if (damage == u"leader") {
            // Letters among the digits leave no usable length, while the terminator at the
            // record's end is still in place.
            bytes.replace(0, 5, "x0y0z");
        } else if (damage == u"longer") {
            // The stated length now reaches five bytes into the second record. Padding to five
            // digits keeps the leader's size, so nothing after it moves.
            bytes.replace(0, 5, QByteArray::number(first + 5).rightJustified(5, '0'));
            length = QString::number(first + 5);
            left = QString::number(first);
        } else if (damage.startsWith(u"field-")) {
            // The directory's entry for 200: its tag, four digits of length, five of start.
            qsizetype entry = 24;
            // Directory entries are 12 bytes each, so the walk moves from tag to tag. It relies on
            // the record having a field 200, which NumberedRecords gives to every record.
            while (whole.mid(entry, 3) != "200")
                entry += 12;
            const int fieldLength = whole.mid(entry + 3, 4).toInt(),
                      fieldStart = whole.mid(entry + 7, 5).toInt();
            if (damage == u"field-length") {
                // One byte less makes the field end on the last byte of its text instead of on its
                // 0x1E.
                bytes.replace(entry + 3, 4, QByteArray::number(fieldLength - 1).rightJustified(4, '0'));
                length = QString::number(fieldStart);
                left = QString::number(fieldLength - 1);
            } else {
                bytes.replace(entry + 7, 5, "90000");
                length = QString::number(fieldLength);
                // The data's size is the record's length less the base address in bytes 12 to 16
                // and less the record terminator.
                left = QString::number(first - 1 - whole.mid(12, 5).toInt());
            }
        } else if (damage == u"cut-60") {
            // Sixty bytes cover the 24-byte leader and three directory entries of 12 bytes each,
            // so no data is left at all.
            bytes.truncate(60);
            length = QString::number(first);
            left = u"60"_s;
        } else {
            // Takes the terminator and the 19 bytes before it from the last record; the message
            // should name the length promised and the length left.
            bytes.chop(20);
            length = QString::number(last);
            left = QString::number(last - 20);
        }
        const QString path = dir.filePath(u"from-supplier.mrc"_s);
        WriteFileBytes(path, bytes);
        QStringList expected;
        // Passes as many values as the message has gaps, because arg warns when it finds no place
        // marker for a value.
        for (const QString &problem : problems)
            expected << (problem.contains(u"%2"_s)   ? problem.arg(length, left)
                         : problem.contains(u"%1"_s) ? problem.arg(length)
                                                     : problem);
        const AdminRun run = RunAdmin({u"import"_s, u"books"_s, path, lib.directory(), u"--skip-bad"_s});
        QVERIFY(run.finished);
        QStringList lines = run.outLines();
        // Takes the summary off the list, so that the lines left are the problems alone. Only its
        // beginning is compared, since its ending depends on whether records were skipped.
        QVERIFY2(!lines.isEmpty() && lines.takeLast().startsWith(u"已导入 %1 本图书"_s.arg(stored)),
                 qPrintable(run.out + run.err));
        QCOMPARE(lines, expected);
        QCOMPARE(lib.count(u"book"_s), stored);
    }

    // Covers the sheet layout, the barcodes, the printed text and the way the bars are drawn, all
    // on one PDF of 31 labels.
    void labelsDecodeToTheirNumbers() {
        TestLibrary lib;
        QStringList numbers;
        for (int i = 1; i <= 30; ++i)
            numbers << u"B-%1"_s.arg(i);
        numbers << u"馆藏-7"_s;  // no Code 128 for it: a QR code
        for (const QString &number : numbers)
            lib.addBook(number, u"一本书名很长很长很长很长很长很长很长很长很长很长很长很长的书"_s);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"labels.pdf"_s);
        const AdminRun run =
            RunAdmin({u"labels"_s, u"books"_s, lib.directory(), pdf, u"--start-at"_s, u"5"_s});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(run.outLines(), (QStringList{u"已写出 31 张图书标签（2 页，每页 3 × 8）到 %1。"_s.arg(pdf),
                                              u"其中 1 个编号含有 Code 128 写不了的字符，印成了二维码。"_s}));
        // Four places of the first sheet were used already: 20 labels on it, 11 on the next.
        QCOMPARE(DecodedBarcodes(pdf, 1, 1).size(), 20);
        // The set comparison would not notice a label printed twice or left out for another's
        // sake, which is why the first page's labels are counted as well.
        QCOMPARE(AsSet(DecodedBarcodes(pdf, 1, 2)), AsSet(numbers));
        // The number has to be readable as text beside the bars, so that it can be typed in when a
        // scanner fails.
        const QString text = PdfText(pdf);
        for (const QString &number : numbers)
            QVERIFY2(text.contains(number), qPrintable(number));
        // The title shortened to the label, not cut off at its edge.
        QVERIFY(text.contains(u"…"_s));
        // Bars as vectors: the PDF holds no picture.
        QVERIFY(!ReadFileBytes(pdf).contains("/Subtype /Image"));
    }

    // A number too long for bars of 0.25 mm on its label is a QR code, and the output says so; on
    // a wider label the same number keeps its Code 128.
    void longNumbersBecomeQrCodes_data() {
        // Fourteen letters take 189 modules in Code 128: 11 each for the start, the letters and
        // the check character, and 13 for the stop. At 0.25 mm a module that is 47.25 mm before
        // the quiet zones on both sides, which a 48.5 mm label cannot hold and a 70 mm label can.
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QStringList>("symbols");
        QTest::addColumn<QStringList>("said");
        // The sheet's name fills %1 in the table below, which leaves %2 for the path, known only
        // when the test runs.
        const QString written = u"已写出 2 张图书标签（1 页，每页 %1）到 %2。"_s;
        QTest::newRow("4 × 10, 48.5 mm wide")
            << u"4x10"_s << QStringList{u"CODE-128:B-1"_s, u"QR-Code:ABCDEFGHIJKLMN"_s}
            << QStringList{
                   written.arg(u"4 × 10"_s),
                   u"其中 1 个编号太长，印成条码时线条会窄于 0.25 毫米、扫描枪读不出来，印成了二维码。"_s};
        QTest::newRow("3 × 8, 70 mm wide")
            << u"3x8"_s << QStringList{u"CODE-128:B-1"_s, u"CODE-128:ABCDEFGHIJKLMN"_s}
            << QStringList{written.arg(u"3 × 8"_s)};
    }
    void longNumbersBecomeQrCodes() {
        QFETCH(QString, sheet);
        QFETCH(QStringList, symbols);
        QFETCH(QStringList, said);
        TestLibrary lib;
        lib.addBook(u"B-1"_s);
        lib.addBook(u"ABCDEFGHIJKLMN"_s);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"labels.pdf"_s);
        const AdminRun run = RunAdmin({u"labels"_s, u"books"_s, lib.directory(), pdf, u"--sheet"_s, sheet});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // Fills the gap that is left, the PDF's path; the later lines have none.
        said[0] = said[0].arg(pdf);
        QCOMPARE(run.outLines(), said);
        // The symbology is compared along with the text, so a QR code in place of a Code 128 fails
        // even when it reads the same.
        QCOMPARE(AsSet(DecodedSymbols(pdf)), AsSet(symbols));
    }

    // Labels and cards keep their ink 5 mm inside the page, where the sheet's labels reach its
    // edges; texts beyond U+FFFF are in the PDF's text whole.
    void inkStaysInsideThePage_data() {
        // The first entry of `args` says what to print and the rest are options. `onThePage` is
        // the number of barcodes on the first page: 3 × 8, 3 × 7, or 10 cards.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("onThePage");
        QTest::newRow("3 × 8 labels, edge to edge") << QStringList{u"books"_s, u"--sheet"_s, u"3x8"_s} << 24;
        QTest::newRow("3 × 7 labels") << QStringList{u"books"_s, u"--sheet"_s, u"3x7"_s} << 21;
        QTest::newRow("reader cards") << QStringList{u"readers"_s} << 10;
    }
    void inkStaysInsideThePage() {
        QFETCH(QStringList, args);
        QFETCH(int, onThePage);
        TestLibrary lib;
        // Enough books to fill the larger sheet; on the 3 × 7 sheet three of them go over to a
        // second page. The long title pushes the text towards the label's edge.
        for (int i = 1; i <= 24; ++i)
            lib.addBook(u"B-%1"_s.arg(i), u"𠮷田与𩸽的一本书名很长很长很长很长很长很长很长的书"_s);
        for (int i = 1; i <= 10; ++i)
            lib.addReader(u"S%1"_s.arg(i), u"学生"_s, 0, u"𠮷田%1"_s.arg(i), u"高一(1)班"_s);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"sheet.pdf"_s);
        // The kind goes before the library's directory and the options after the PDF, which is why
        // `args` is taken apart.
        const AdminRun run = RunAdmin(QStringList{u"labels"_s, args[0], lib.directory(), pdf} + args.mid(1));
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(InkNearTheEdges(pdf, 5), 0);
        // Shows that the measure does find ink further in. A blank page would pass the check
        // before it.
        QVERIFY(InkNearTheEdges(pdf, 20) > 0);
        // Labels moved or scaled to clear the margin must still all be read.
        QCOMPARE(DecodedBarcodes(pdf, 1, 1).size(), onThePage);
        const QString text = PdfText(pdf);
        QVERIFY2(text.contains(args[0] == u"books" ? u"𠮷田与𩸽的"_s : u"𠮷田10"_s), qPrintable(text));
    }

    // The stocktake's PDF keeps characters beyond U+FFFF in its text, as the report does.
    void stocktakePdfKeepsCharactersBeyondBmp() {
        TestLibrary lib;
        lib.addBook(u"A-1"_s, u"𠮷田与𩸽"_s);
        lib.addBook(u"A-2"_s, u"红楼梦"_s);
        QTemporaryDir dir;
        const QString scans = dir.filePath(u"scans.txt"_s), pdf = dir.filePath(u"stocktake.pdf"_s);
        // Only A-2 is scanned, so A-1 is reported missing and its title, with the two rare
        // characters, is printed in the list.
        WriteFileBytes(scans, "A-2\n");
        const AdminRun run = RunAdmin({u"stocktake"_s, lib.directory(), scans, u"--report"_s, pdf});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        const QString text = PdfText(pdf);
        QVERIFY2(text.contains(u"𠮷田与𩸽"_s), qPrintable(text));
    }

    void labelsForTheBooksChosen_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("expected");
        // Compared as text, B-10 would come before B-9 and the range would be empty. The upper end
        // is also given in lower case.
        QTest::newRow("a range, numbers compared as numbers")
            << QStringList{u"--from"_s, u"B-9"_s, u"--to"_s, u"b-11"_s}
            << QStringList{u"B-9"_s, u"B-10"_s, u"B-11"_s};
        // The dates are set by the test below in three spellings. 2024/9/1 10:00 falls on the day
        // itself and counts; 2024-08-31 does not.
        QTest::newRow("stocked since a day, as typed")
            << QStringList{u"--added-since"_s, u"2024-09-01"_s} << QStringList{u"B-2"_s, u"B-3"_s};
        QTest::newRow("the narrowest sheet, 4 × 10 of 48.5 × 25.4 mm")
            << QStringList{u"--sheet"_s, u"4x10"_s}
            << QStringList{u"B-1"_s, u"B-2"_s, u"B-3"_s, u"B-4"_s,  u"B-5"_s,  u"B-6"_s,
                           u"B-7"_s, u"B-8"_s, u"B-9"_s, u"B-10"_s, u"B-11"_s, u"B-12"_s};
        // "LIST" is replaced by a real path in the test, since the temporary directory does not
        // exist while the table is filled.
        QTest::newRow("a list, letter case as the store matches it")
            << QStringList{u"--numbers"_s, u"LIST"_s} << QStringList{u"B-12"_s, u"B-1"_s};
    }
    void labelsForTheBooksChosen() {
        QFETCH(QStringList, options);
        QFETCH(QStringList, expected);
        TestLibrary lib;
        for (int i = 1; i <= 12; ++i)
            lib.addBook(u"B-%1"_s.arg(i));
        // One day before the limit used in the table, so it shows that the comparison is exact to
        // the day.
        lib.exec(u"UPDATE book SET 入库时间 = '2024-08-31' WHERE 图书编号 = 'B-1'"_s);
        lib.exec(u"UPDATE book SET 入库时间 = '2024/9/1 10:00' WHERE 图书编号 = 'B-2'"_s);
        lib.exec(u"UPDATE book SET 入库时间 = '2025年3月2日' WHERE 图书编号 = 'B-3'"_s);
        QTemporaryDir dir;
        const QString list = dir.filePath(u"list.txt"_s);
        // The list mixes letter case, line ends, a blank line and a number given twice.
        WriteFileBytes(list, "b-12\r\n\nB-1\nB-12\n");
        options.replaceInStrings(u"LIST"_s, list);
        const QString pdf = dir.filePath(u"labels.pdf"_s);
        const AdminRun run = RunAdmin(QStringList{u"labels"_s, u"books"_s, lib.directory(), pdf} + options);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // At most twelve labels are expected, fewer than any of the sheets used here holds, so
        // reading the first page is enough.
        QCOMPARE(AsSet(DecodedBarcodes(pdf, 1, 1)), AsSet(expected));
    }

    void labelsRefuseAnUnknownNumber() {
        TestLibrary lib;
        lib.addBook(u"B-1"_s);
        QTemporaryDir dir;
        const QString list = dir.filePath(u"list.txt"_s);
        // One number is known and one is not: the known one must not lead to a partial PDF.
        WriteFileBytes(list, "B-1\nB-404\n");
        const QString pdf = dir.filePath(u"labels.pdf"_s);
        const AdminRun run = RunAdmin({u"labels"_s, u"books"_s, lib.directory(), pdf, u"--numbers"_s, list});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.outLines(), QStringList{u"图书馆里没有图书编号“B-404”。"_s});
        // The refusal has to come before the output file is created, or an empty or partial sheet
        // would be left behind.
        QVERIFY(!QFileInfo::exists(pdf));
    }

    // Eleven pupils at ten cards a page need a second page. The teacher belongs to another group,
    // and neither the card nor the name may appear.
    void readerCardsOfOneClass() {
        TestLibrary lib;
        QStringList first;
        for (int i = 1; i <= 11; ++i) {
            lib.addReader(u"S%1"_s.arg(2024000 + i), u"学生"_s, 0, u"学生%1"_s.arg(i), u"高一(1)班"_s);
            first << u"S%1"_s.arg(2024000 + i);
        }
        lib.addReader(u"T001"_s, u"教师"_s, 0, u"郭建国"_s, u"语文组"_s);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"cards.pdf"_s);
        const AdminRun run =
            RunAdmin({u"labels"_s, u"readers"_s, lib.directory(), pdf, u"--class"_s, u"高一(1)班"_s});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        QCOMPARE(run.outLines(), QStringList{u"已写出 11 张借书证（2 页）到 %1。"_s.arg(pdf)});
        QCOMPARE(PageCount(pdf), 2);
        QCOMPARE(AsSet(DecodedBarcodes(pdf, 1, 2)), AsSet(first));
        const QString text = PdfText(pdf);
        // Looks for the last pupil's name, class and number as printed text, since the barcodes
        // show the number alone.
        for (const QString &seen : {u"学生11"_s, u"高一(1)班"_s, u"S2024011"_s})
            QVERIFY2(text.contains(seen), qPrintable(seen + u"\n"_s + text));
        QVERIFY(!text.contains(u"郭建国"_s));
    }

    void fiveThousandLabels() {
        TestLibrary lib;
        // Ten statements insert 500 books each, with two bound values a row, which keeps the
        // preparation short beside the run being timed.
        for (int start = 1; start <= 5000; start += 500) {
            QStringList values;
            Params params;
            for (int i = start; i < start + 500; ++i) {
                values << u"(?, '9', ?, '作者', '在馆')"_s;
                // The part before the dash is the hundreds of the number: book 1234 is T12-1234.
                // Sorted by number, the books therefore keep the order of `i`.
                params << Value(u"T%1-%2"_s.arg(i / 100).arg(i, 4, 10, QChar(u'0')))
                       << Value(u"第 %1 本书"_s.arg(i));
            }
            lib.exec(u"INSERT INTO book (图书编号, \"ISBN\", 书名, 作者, 状况) VALUES "_s + values.join(u','),
                     params);
        }
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"labels.pdf"_s);
        QElapsedTimer timer;
        // The clock starts after the books are stored, so it covers only the run of the program.
        timer.start();
        const AdminRun run = RunAdmin({u"labels"_s, u"books"_s, lib.directory(), pdf});
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        qInfo("5000 labels: %lld ms", elapsed);
        QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
        const int pages = PageCount(pdf);
        // 5000 labels at 24 a sheet fill 208 pages and leave 8 for one more.
        QCOMPARE(pages, 209);
        // Rendering and decoding are slow, so one page in ten is read, from 1 to 201.
        for (int page = 1; page <= pages; page += 10) {
            QStringList expected;
            // Page 11, for example, must hold the books 241 to 264, which also checks that the
            // labels follow the order of the numbers.
            for (int i = (page - 1) * 24 + 1; i <= std::min(5000, page * 24); ++i)
                expected << u"T%1-%2"_s.arg(i / 100).arg(i, 4, 10, QChar(u'0'));
            QCOMPARE(AsSet(DecodedBarcodes(pdf, page, page)), AsSet(expected));
        }
    }

    void stocktakeListsWhatTheShelvesLack() {
        TestLibrary lib;
        // The eight books cover the cases: on the shelf and scanned, on the shelf but missing,
        // lent out, and lent out yet found. A-4 has an empty class, to be listed under a heading
        // of its own.
        lib.exec(
            u"INSERT INTO book (图书编号, \"ISBN\", 书名, 作者, 分类, 状况) VALUES "
            u"('A-1', '9', '红楼梦', '曹雪芹', '文学', '在馆'), ('A-2', '9', '呐喊', '鲁迅', '文学', '在馆'),"
            u"('A-3', '9', '史记', '司马迁', '历史', '在馆'), ('A-4', '9', '杂书', '某人', '', '在馆'),"
            u"('A-5', '9', '边城', '沈从文', '文学', '借出'), ('A-6', '9', '家', '巴金', '文学', '借出'),"
            u"('A-7', '9', '资治通鉴', '司马光', '历史', '在馆'), ('A-8', '9', '围城', '钱钟书', '文学', '在馆')"_s);
        // Taken before the first run and compared after it, because a stocktake may report on the
        // library but not change it.
        const QStringList before = LibraryDump(lib);
        QTemporaryDir dir;
        const QString first = dir.filePath(u"shelf-1.txt"_s), second = dir.filePath(u"shelf-2.txt"_s);
        WriteFileBytes(first, "A-1\r\n\r\na-8\r\nA-8\r\nA-7\r\nA-6\r\n");
        // Notepad's "Unicode": UTF-16 with its mark.
        QStringEncoder utf16(QStringEncoder::Utf16LE);
        // The mark is added by hand because the encoder writes none unless asked to.
        WriteFileBytes(second, "\xFF\xFE" + QByteArray(utf16.encode(u"A-7\r\nX-1\r\n  \r\nx-1\r\n"_s)));
        const QString csv = dir.filePath(u"stocktake.csv"_s);
        const AdminRun run = RunAdmin({u"stocktake"_s, lib.directory(), first, second, u"--report"_s, csv});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
        // The numbers must add up: 4 scanned, 1 still out and 3 missing make the 8 books. A-6 is
        // scanned, so it is not counted as out, and A-7, found in both files, is counted once
        // among the scanned.
        const QString summary =
            u"盘点结果：书目上 8 册，扫到 4 册，借出在外 1 册；缺少 3 册，不认识的编号 1 个，登记为借出却在架上 1 册，在几个文件里重复扫到 1 册。"_s;
        QCOMPARE(
            run.outLines(),
            (QStringList{u"缺少的图书（书目上有，没有扫到，也没有借出）：3 册"_s, u"【（未分类）】1 册"_s,
                         u"  A-4　杂书"_s, u"【历史】1 册"_s, u"  A-3　史记"_s, u"【文学】1 册"_s,
                         u"  A-2　呐喊"_s, u"不认识的编号（图书馆里没有这本书）：1 个"_s,
                         u"  X-1（%1 第 2 行）"_s.arg(second),
                         u"登记为借出却扫到的图书（还回来了却没有办还书？）：1 册"_s,
                         u"  A-6　家（%1 第 6 行）"_s.arg(first), u"在不同文件里重复扫到的图书：1 册"_s,
                         u"  A-7　资治通鉴（%1、%2）"_s.arg(first, second), u"已写出盘点报告 %1。"_s.arg(csv),
                         summary}));
        QCOMPARE(LibraryDump(lib), before);
        const QString report = QString::fromUtf8(ReadFileBytes(csv));
        // The CSV report ends its lines with CR LF; the column after the title is empty for a
        // missing book.
        QVERIFY2(report.contains(u"缺少,历史,A-3,史记,\r\n"_s), qPrintable(report));
        QVERIFY2(report.contains(summary), qPrintable(report));

        // The other formats, read back by the tools that open them: each holds the same lists.
        for (const QString &format : {u"pdf"_s, u"xlsx"_s}) {
            const QString path = dir.filePath(u"stocktake."_s + format);
            // Each format is a separate run over the same scans, with the file's ending choosing
            // the format.
            const AdminRun written =
                RunAdmin({u"stocktake"_s, lib.directory(), first, second, u"--report"_s, path});
            QVERIFY2(written.exitCode == 0, qPrintable(format + written.out + written.err));
            // No temporary file may stay beside the finished report.
            QCOMPARE(QDir(dir.path()).entryList({u"*.part"_s}), QStringList());
            QString text;
            if (format == u"pdf") {
                // pdftotext breaks long lines and may set blanks between characters, so all white
                // space is taken out before searching.
                text = PdfText(path).simplified().remove(u' ');
            } else {
                const QString back = dir.filePath(u"back.csv"_s);
                // ssconvert turns the .xlsx back into CSV, which also shows that another program
                // can open it. Its quotes are removed, and its lines end in LF alone.
                Run(u"ssconvert"_s, {HostFileName(path), HostFileName(back)});
                text = QString::fromUtf8(ReadFileBytes(back)).remove(u'"');
                QVERIFY2(text.contains(u"缺少,历史,A-3,史记,\n"_s), qPrintable(text));
            }
            // The PDF's text has lost its blanks and the spreadsheet's has not, so either form of
            // the summary will do.
            QVERIFY2(text.contains(QString(summary).remove(u' ')) || text.contains(summary),
                     qPrintable(text));
        }
    }

    void stocktakeFailsOnlyOnWhatItCannotRead() {
        TestLibrary lib;
        lib.addBook(u"A-1"_s);
        QTemporaryDir dir;
        const QString scans = dir.filePath(u"scans.txt"_s);
        WriteFileBytes(scans, "A-1\n");
        // One file can be read and one does not exist; the missing one fails the whole run instead
        // of being left out of the count.
        AdminRun run = RunAdmin({u"stocktake"_s, lib.directory(), scans, dir.filePath(u"gone.txt"_s)});
        QCOMPARE(run.exitCode, 1);
        // Compares the last line of standard error, so earlier messages do not matter. The path is
        // in native form, with backslashes on Windows.
        QCOMPARE(
            run.err.split(u'\n', Qt::SkipEmptyParts).last(),
            u"library-admin: 找不到文件 %1。"_s.arg(QDir::toNativeSeparators(dir.filePath(u"gone.txt"_s))));
        // The directory given as the library is the temporary one, which holds nothing but the
        // scans.
        run = RunAdmin({u"stocktake"_s, dir.path(), scans});
        QCOMPARE(run.exitCode, 1);
        // A stocktake that cannot start must not print a result that could be taken for a real
        // one.
        QVERIFY(run.out.isEmpty());
    }
};

// The tests need no window system: QImage, which InkNearTheEdges uses, works without a
// QGuiApplication.
QTEST_GUILESS_MAIN(tst_catalogue)
#include "tst_catalogue.moc"
