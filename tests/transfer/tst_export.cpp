// library-admin export and report, run as the real program; what they write is read back the way
// a school reads it: imported again, opened as a workbook, printed.

#include "AdminRun.h"
#include "HostTools.h"
#include "Spreadsheets.h"
#include "TestLibrary.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Sorting by the first column makes two libraries comparable whatever order their rows were stored
// in. The table name is joined into the SQL as it stands, so it has to be a plain identifier.
QStringList AllRows(const TestLibrary &lib, const QString &table) {
    return lib.rows(u"SELECT * FROM "_s + table + u" ORDER BY 1"_s);
}

// Books and readers whose texts are what breaks careless exports: leading zeros, long digit
// runs, separators, quotes, line breaks, blanks at the ends, GB18030-only characters.
void FillCatalogue(const TestLibrary &lib) {
    // The order of the three book inserts is relied on: xlsxCellsAreText looks for this book in
    // sheet row 2 and for C-3 in row 4. The price is the text 59.70, so an export that turned it
    // into a bare number would lose its last zero in the round trip.
    lib.exec(
        u"INSERT INTO book (图书编号, \"ISBN\", 入库时间, 书名, 作者, 出版社, 出版日期, 分类, 价格, 册数, "
        u"状况) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
        {u"000123"_s, u"9787020002207"_s, u"2024-09-01"_s, u"红楼梦, \"程乙本\""_s, u"曹雪芹"_s,
         u"人民文学\n出版社"_s, u"1982-03"_s, u"文学"_s, u"59.70"_s, u"4"_s, u"在馆"_s});
    // The blanks around the number belong to the key, and csvIsWhatExcelOpens finds the row by
    // them. The empty texts have to come back as empty texts, not as nulls, for the round trip to
    // compare equal.
    lib.exec(
        u"INSERT INTO book (图书编号, \"ISBN\", 入库时间, 书名, 作者, 出版社, 出版日期, 分类, 价格, 册数, "
        u"状况) "
        "VALUES (?, ?, '', ?, ?, '', '', '', '', '', ?)"_s,
        {u" B-2 "_s, u"7-5442"_s, u"𠀀之书"_s, u"佚名"_s, u"在馆"_s});
    // Texts that Excel would run as formulas, and one that already has the export's mark.
    lib.exec(
        u"INSERT INTO book (图书编号, \"ISBN\", 入库时间, 书名, 作者, 出版社, 出版日期, 分类, 价格, 册数, "
        u"状况) "
        "VALUES (?, ?, '', ?, ?, ?, '', '', ?, '', ?)"_s,
        {u"C-3"_s, u"+86"_s, u"=1+1"_s, u"'-佚名"_s, u"@出版社"_s, u"-3"_s, u"在馆"_s});
    // csvIsWhatExcelOpens compares the whole readers file with these two rows in this order, so a
    // change to a reader here needs the same change in the text expected there.
    lib.exec(u"INSERT INTO reader (借书证号, 姓名, 性别, 身份, 班级) VALUES (?, ?, ?, ?, ?)"_s,
             {u"0012"_s, u"李四"_s, u"女"_s, u"教师"_s, u"教研组"_s});
    // The blank inside the name has to survive. The card number is all digits, so a reader that
    // took it for a number or a date would show up in the comparison.
    lib.exec(u"INSERT INTO reader (借书证号, 姓名, 性别, 身份, 班级) VALUES (?, ?, ?, ?, ?)"_s,
             {u"20240101"_s, u"张 三"_s, u"男"_s, u"学生"_s, u"高一(1)班"_s});
}

}  // namespace

class tst_export : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void roundTripGivesTheSameRows_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("csv utf-8") << u"out.csv"_s << QStringList();
        QTest::newRow("csv gb18030") << u"out.csv"_s << QStringList{u"--encoding"_s, u"gb18030"_s};
        QTest::newRow("xlsx") << u"out.xlsx"_s << QStringList();
    }
    void roundTripGivesTheSameRows() {
        QFETCH(QString, fileName);
        QFETCH(QStringList, extra);
        TestLibrary original;
        FillCatalogue(original);
        TestLibrary copy;
        QTemporaryDir dir;
        for (const QString &kind : {u"books"_s, u"readers"_s}) {
            const QString path = dir.filePath(kind + u'-' + fileName);
            const AdminRun out = RunAdmin(QStringList{u"export"_s, kind, original.directory(), path} + extra);
            QVERIFY2(out.exitCode == 0, qPrintable(out.err));
            const AdminRun in = RunAdmin({u"import"_s, kind, path, copy.directory()});
            QVERIFY2(in.exitCode == 0, qPrintable(in.out + in.err));
        }
        // A line break goes out quoted and comes back in as the one blank the windows can hold.
        QStringList books = AllRows(original, u"book"_s);
        books.replaceInStrings(u"人民文学\n出版社"_s, u"人民文学 出版社"_s);
        QCOMPARE(AllRows(copy, u"book"_s), books);
        QCOMPARE(AllRows(copy, u"reader"_s), AllRows(original, u"reader"_s));
    }

    void csvIsWhatExcelOpens() {
        TestLibrary lib;
        FillCatalogue(lib);
        // This replaces the title of the second book with one that begins like a formula and also
        // holds quotes, so the mark and the doubling of quotes are tested in the same cell.
        lib.exec(u"UPDATE book SET 书名 = '=HYPERLINK(\"x\")' WHERE 图书编号 = ' B-2 '"_s);
        QTemporaryDir dir;
        const QString books = dir.filePath(u"books.csv"_s);
        QCOMPARE(RunAdmin({u"export"_s, u"books"_s, lib.directory(), books}).exitCode, 0);
        // The raw bytes are kept, not decoded text, so that the UTF-8 mark and the CR LF line ends
        // can be checked exactly.
        const QByteArray bytes = ReadFileBytes(books);
        QVERIFY(bytes.startsWith(
            "\xEF\xBB\xBF图书编号,ISBN,入库时间,书名,作者,出版社,出版日期,分类,价格,册数\r\n"));
        // Without a file the same goes to standard output.
        const AdminRun out = RunAdmin({u"export"_s, u"books"_s, lib.directory()});
        QCOMPARE(out.exitCode, 0);
        QCOMPARE(out.out, QString::fromUtf8(bytes));
        // The title holds a comma and quotes, so it is wrapped in quotes and its own are doubled.
        // The publisher is wrapped for its line break, which stays a single LF although rows end
        // in CR LF. The long digit runs need no quotes.
        QVERIFY(bytes.contains(
            "000123,9787020002207,2024-09-01,\"红楼梦, \"\"程乙本\"\"\",曹雪芹,\"人民文学\n出版社\""));
        // A text Excel would run as a formula stays a text.
        QVERIFY(bytes.contains("\r\n B-2 ,7-5442,,\"'=HYPERLINK(\"\"x\"\")\",佚名"));

        const QString path = dir.filePath(u"readers.csv"_s);
        QCOMPARE(RunAdmin({u"export"_s, u"readers"_s, lib.directory(), path, u"--encoding"_s, u"gb18030"_s})
                     .exitCode,
                 0);
        // The decoder does its work when the result is turned into a QString, so hasError has to
        // be asked after that. Keeping the result in an auto variable would leave the error unset
        // at the time of the check.
        QStringDecoder gb18030("GB18030");
        const QString text = gb18030.decode(ReadFileBytes(path));
        QVERIFY(!gb18030.hasError());
        // Comparing the whole text also fixes the columns and the row order: 借书数 is not exported,
        // and the last row ends in CR LF like the others.
        QCOMPARE(
            text,
            u"借书证号,姓名,性别,身份,班级\r\n0012,李四,女,教师,教研组\r\n20240101,张 三,男,学生,高一(1)班\r\n"_s);
    }

    // Card numbers, book numbers and ISBNs are text cells, so Excel keeps every digit; the header
    // is bold.
    void xlsxCellsAreText() {
        TestLibrary lib;
        FillCatalogue(lib);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"books.xlsx"_s);
        QCOMPARE(RunAdmin({u"export"_s, u"books"_s, lib.directory(), path}).exitCode, 0);
        const QByteArray sheet = PartOfZip(path, u"xl/worksheets/sheet1.xml"_s);
        // Row 1 is the header, so the first book is in row 2. The style numbers are part of the
        // expected text: 2 for text cells here, 1 for the header cells below.
        QVERIFY(sheet.contains(R"(<c r="A2" s="2" t="inlineStr"><is><t>000123</t></is></c>)"));
        QVERIFY(sheet.contains(R"(<c r="B2" s="2" t="inlineStr"><is><t>9787020002207</t></is></c>)"));
        QVERIFY(!sheet.contains("<v>9787020002207</v>"));
        const QByteArray styles = PartOfZip(path, u"xl/styles.xml"_s);
        // This shows that the workbook has a bold font; the check of A1 below shows that the
        // header uses a style of its own.
        QVERIFY(styles.contains("<b/>"));
        QVERIFY(sheet.contains(R"(<c r="A1" s="1" t="inlineStr"><is><t>图书编号</t></is></c>)"));
        // Prices and copies are numbers a SUM adds up, shown with the decimals they were typed with.
        const QString sheetText = QString::fromUtf8(sheet);
        // The cell holds the bare number 59.7, and the second decimal can come only from its
        // number format. The style index is captured here so that the checks below can follow it
        // to that format.
        const QRegularExpressionMatch price =
            QRegularExpression(uR"re(<c r="I2" s="(\d+)"><v>59.7</v></c>)re"_s).match(sheetText);
        QVERIFY2(price.hasMatch(), sheet.constData());
        // A dot does not match a line break in this expression, so the list of cell styles has to
        // be written on one line to be found.
        const QString cellStyles = QRegularExpression(uR"re(<cellXfs count="\d+">(.*)</cellXfs>)re"_s)
                                       .match(QString::fromUtf8(styles))
                                       .captured(1);
        // Splitting at each xf tag leaves the text before the first one in piece 0, so style n is
        // piece n + 1: style 3 is piece 4. value() gives an empty string for a missing piece,
        // which lets the check below fail with the styles shown instead of crashing.
        const QString priceStyle = cellStyles.split(u"<xf "_s).value(price.captured(1).toInt() + 1);
        const QString formatId =
            QRegularExpression(uR"re(numFmtId="(\d+)")re"_s).match(priceStyle).captured(1);
        // The style names its format by number alone, so the number has to lead to a definition
        // with the code 0.00, which shows 59.7 as 59.70.
        QVERIFY2(styles.contains(u"<numFmt numFmtId=\"%1\" formatCode=\"0.00\"/>"_s.arg(formatId).toUtf8()),
                 styles.constData());
        QVERIFY(QRegularExpression(uR"re(<c r="J2" s="\d+"><v>4</v></c>)re"_s).match(sheetText).hasMatch());
        // The third book's price is stored as the text -3. It begins with a minus sign but is a
        // number in a number column, so it is written as a value without the mark that texts of
        // this kind get.
        QVERIFY(QRegularExpression(uR"re(<c r="I4" s="\d+"><v>-3</v></c>)re"_s).match(sheetText).hasMatch());
    }

    // A name the export cannot write in its format, or a folder that is not there, is refused
    // before anything is written, and the cause is told in Chinese.
    void unwritableNamesRefused_data() {
        // The %1 in each message is replaced by the full path when the test runs, since the
        // temporary folder is not known yet.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        const QString wrongName =
            u"不能导出到 %1：文件名要以 .csv（CSV 文件）或 .xlsx（Excel 工作簿）结尾。"_s;
        QTest::newRow("xls") << u"b.xls"_s << wrongName;
        QTest::newRow("ods") << u"b.ods"_s << wrongName;
        QTest::newRow("no extension") << u"书目"_s << wrongName;
        QTest::newRow("csv in a missing folder")
            << u"nowhere/b.csv"_s
            << u"无法写入文件 %1（没有这个文件或文件夹，No such file or directory）。"_s;
        QTest::newRow("xlsx in a missing folder")
            << u"nowhere/b.xlsx"_s
            << u"无法写入文件 %1（没有这个文件或文件夹，No such file or directory）。"_s;
    }
    void unwritableNamesRefused() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        TestLibrary lib;
        FillCatalogue(lib);
        QTemporaryDir dir;
        // The folder nowhere is not created, so for those two rows the path leads into a folder
        // that does not exist.
        const QString path = dir.filePath(name);
        const AdminRun run = RunAdmin({u"export"_s, u"books"_s, lib.directory(), path});
        QCOMPARE(run.exitCode, 1);
#ifdef Q_OS_WIN
        // Windows tells a missing folder in its own words, in the system's language.
        if (name.contains(u'/')) {
            QVERIFY2(
                run.err.startsWith(u"library-admin: 无法写入文件 %1（"_s.arg(QDir::toNativeSeparators(path))),
                qPrintable(run.err));
            return;
        }
#endif
        // The whole of standard error is compared, apart from blanks at the ends, so a second
        // message or another cause would fail. The path is given native separators because the
        // program shows it that way.
        QCOMPARE(run.err.trimmed(), u"library-admin: "_s + message.arg(QDir::toNativeSeparators(path)));
        // An empty folder proves that no half-written file was left and that the missing folder
        // was not created on the way.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // Excel holds at most 32,767 characters in a cell: a longer title fails the workbook, naming
    // its row and column, instead of being left out; up to the limit it goes out whole and comes
    // back whole (a character beyond U+FFFF counting as two, as Excel counts).
    void xlsxCellLimitNeverLosesText_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("refused");
        QTest::newRow("at the limit") << QString(32767, u'书') << false;
        QTest::newRow("at the limit beyond U+FFFF") << QString(32767, u'书').replace(0, 2, u"𠀀𠀀"_s) << true;
        QTest::newRow("one over") << QString(32768, u'书') << true;
        QTest::newRow("a megabyte") << QString(1 << 20, u'a') << true;
    }
    void xlsxCellLimitNeverLosesText() {
        QFETCH(QString, title);
        QFETCH(bool, refused);
        TestLibrary lib;
        lib.exec(
            u"INSERT INTO book (图书编号, \"ISBN\", 入库时间, 书名, 作者, 状况) VALUES (?, ?, '', ?, ?, ?)"_s,
            {u"0001"_s, u"978"_s, u"短"_s, u"甲"_s, u"在馆"_s});
        lib.exec(
            u"INSERT INTO book (图书编号, \"ISBN\", 入库时间, 书名, 作者, 状况) VALUES (?, ?, '', ?, ?, ?)"_s,
            {u"0002"_s, u"979"_s, title, u"乙"_s, u"在馆"_s});
        QTemporaryDir dir;
        const QString path = dir.filePath(u"书目.xlsx"_s);
        const AdminRun run = RunAdmin({u"export"_s, u"books"_s, lib.directory(), path});
        if (refused) {
            QCOMPARE(run.exitCode, 1);
            QCOMPARE(run.err.trimmed(),
                     u"library-admin: 无法导出到 %1：第 3 行（图书编号 0002）的“书名”有 %2 个字符，Excel "
                     u"的一个单元格"
                     u"最多 32767 个字符。导出为 CSV 文件（.csv）就没有这个限制。"_s
                         .arg(QDir::toNativeSeparators(path))
                         .arg(title.size()));
            QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());
            return;
        }
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        TestLibrary copy;
        const AdminRun in = RunAdmin({u"import"_s, u"books"_s, path, copy.directory()});
        QVERIFY2(in.exitCode == 0, qPrintable(in.out + in.err));
        QCOMPARE(copy.rows(u"SELECT 书名 FROM book ORDER BY rowid"_s), (QStringList{u"短"_s, title}));
    }

    // The homeroom teacher's list: loans past due only, by class in the order of the school year,
    // then name in pinyin order.
    void overdueByClassThenPinyin() {
        TestLibrary lib;
        const QDateTime now = QDateTime::currentDateTime();
        // The number given for each reader matches the loans made below, two for R3 and one for
        // each of the others. The readers are added in an order unlike the expected one: R1 comes
        // first here and last in the list.
        lib.addReader(u"R1"_s, u"学生"_s, 1, u"张三"_s, u"高二(1)班"_s);
        lib.addReader(u"R2"_s, u"学生"_s, 1, u"王五"_s, u"高一(1)班"_s);
        lib.addReader(u"R3"_s, u"学生"_s, 2, u"李四"_s, u"高一(1)班"_s);
        lib.addReader(u"R4"_s, u"学生"_s, 1, u"安娜"_s, u"高一(1)班"_s);
        for (const QString &book : {u"B1"_s, u"B2"_s, u"B3"_s, u"B4"_s, u"B5"_s})
            lib.addBook(book, u"书"_s + book, u"借出"_s);
        // Days overdue are calendar days: the times of day are chosen so that they never matter.
        const QDate today = now.date();
        const QDateTime lent = now.addDays(-40);
        // Days are counted between dates, with one as the least. due2 was at 20:00 three days ago
        // and counts 3 even when less than 72 hours have passed; due3 at 23:59 yesterday counts 1;
        // due5 at midnight today is already past and counts 1, not 0.
        const QDateTime due1(today.addDays(-10), QTime(6, 0)), due2(today.addDays(-3), QTime(20, 0)),
            due3(today.addDays(-1), QTime(23, 59)), due5(today, QTime(0, 0));
        lib.addLoan(u"B1"_s, u"R1"_s, lent, due1);
        lib.addLoan(u"B2"_s, u"R2"_s, lent, due2);
        lib.addLoan(u"B3"_s, u"R3"_s, lent, due3);
        // This loan is not yet due. It has to be missing from the overdue list and present in the
        // list of all loans.
        lib.addLoan(u"B4"_s, u"R3"_s, now.addDays(-1), now.addDays(29));
        lib.addLoan(u"B5"_s, u"R4"_s, lent, due5);
        const AdminRun out = RunAdmin({u"export"_s, u"overdue"_s, lib.directory()});
        QCOMPARE(out.exitCode, 0);
        const QStringList lines = out.out.split(u"\r\n"_s, Qt::SkipEmptyParts);
        // Builds a line as the export should write it. Joining with bare commas is enough because
        // none of these values needs quoting, and the title repeats the one addBook was given
        // above.
        auto row = [&](const QString &card, const QString &name, const QString &cls, const QString &book,
                       const QDateTime &due, int days) {
            const QString format = u"yyyy-MM-dd HH:mm:ss"_s;
            return QStringList{card,
                               name,
                               cls,
                               book,
                               u"书"_s + book,
                               lent.toString(format),
                               due.toString(format),
                               QString::number(days)}
                .join(u',');
        };
        // 高一 comes before 高二, and within the class 安娜, 李四, 王五 follow an, li, wang. R3 appears
        // once, for B3, because B4 is not overdue.
        QCOMPARE(lines, QStringList({u"借书证号,姓名,班级,图书编号,书名,借书时间,应还时间,超期天数"_s,
                                     row(u"R4"_s, u"安娜"_s, u"高一(1)班"_s, u"B5"_s, due5, 1),
                                     row(u"R3"_s, u"李四"_s, u"高一(1)班"_s, u"B3"_s, due3, 1),
                                     row(u"R2"_s, u"王五"_s, u"高一(1)班"_s, u"B2"_s, due2, 3),
                                     row(u"R1"_s, u"张三"_s, u"高二(1)班"_s, u"B1"_s, due1, 10)}));

        const AdminRun loans = RunAdmin({u"export"_s, u"loans"_s, lib.directory()});
        // Six lines are the header and the five loans, B4 included.
        QCOMPARE(loans.out.split(u"\r\n"_s, Qt::SkipEmptyParts).size(), 6);
    }

    void reportReadsBackAndIsDrawn() {
        TestLibrary lib;
        const QDateTime now = QDateTime::currentDateTime();
        lib.addReader(u"R1"_s, u"学生"_s, 1, u"张三"_s, u"高二(3)班"_s);
        lib.addReader(u"R2"_s, u"学生"_s, 1, u"王五"_s, u"初一(4)班"_s);
        lib.addReader(u"R3"_s, u"教师"_s, 0, u"赵老师"_s, u"教研组"_s);
        lib.exec(
            u"INSERT INTO book (图书编号, \"ISBN\", 书名, 作者, 分类, 状况) VALUES "
            "('B1', '9', '三体', '刘慈欣', '科幻', '借出'), ('B2', '9', '骆驼祥子', '老舍', '文学', '借出'),"
            "('B3', '9', '边城', '沈从文', '文学', '在馆'), ('B4', '9', '呐喊', '鲁迅', '', '在馆')"_s);
        lib.addLoan(u"B1"_s, u"R1"_s, now.addDays(-40), now.addDays(-10));
        lib.addLoan(u"B2"_s, u"R2"_s, now.addDays(-40), now.addDays(-5));
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"report.pdf"_s);
        const AdminRun run = RunAdmin({u"report"_s, lib.directory(), pdf});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(ReadFileBytes(pdf).startsWith("%PDF-"));
        if (HostProgram(u"pdftotext"_s).isEmpty())
            QSKIP("reading the PDF back needs poppler's pdftotext and pdftoppm, on Linux (and under Wine)");

        const HostRun text = RunHostTool(u"pdftotext"_s, {u"-layout"_s, HostFileName(pdf), u"-"_s});
        QVERIFY(text.finished);
        // The text as a reader copies or searches it: ideographs, never the radicals drawn alike.
        const QStringList pages = QString::fromUtf8(text.out).split(u'\f');
        const QString all = pages.join(u'\n');
        QVERIFY2(all.contains(u"图书馆报告"_s), qPrintable(all));
        // Card and book numbers too: digits after letters are the ones a shaped run loses.
        for (const QString &expected : {u"高二(3)班"_s, u"初一(4)班"_s, u"三体"_s, u"骆驼祥子"_s, u"科幻"_s,
                                        u"文学"_s, u"（未分类）"_s, u"张三"_s, u"R1"_s, u"B2"_s})
            QVERIFY2(all.contains(expected), qPrintable(expected + u"\n"_s + all));
        // The title page's counts: books, copies lent, readers, overdue loans.
        const QString title = pages[0].simplified();
        for (const QString &count :
             {u"藏书（册） 4"_s, u"借出（册） 2"_s, u"读者（位） 3"_s, u"超期未还（册） 2"_s})
            QVERIFY2(title.contains(count), qPrintable(title));
        // Each class on a page of its own.
        int classPages = 0;
        for (const QString &page : pages) {
            const bool first = page.contains(u"高二(3)班"_s), second = page.contains(u"初一(4)班"_s);
            QVERIFY(!(first && second));
            classPages += first || second;
        }
        QCOMPARE(classPages, 2);

        const HostRun render = RunHostTool(u"pdftoppm"_s, {u"-r"_s, u"20"_s, u"-f"_s, u"1"_s, u"-l"_s, u"1"_s,
                                                           u"-gray"_s, HostFileName(pdf)});
        QVERIFY(render.finished);
        const QByteArray image = render.out;
        QVERIFY(image.startsWith("P5"));
        const qsizetype dark =
            std::count_if(image.begin() + 20, image.end(), [](char c) { return uchar(c) < 128; });
        QVERIFY2(dark > 50, qPrintable(QString::number(dark)));
    }

    // Seventy students of one class with nineteen-character card numbers: every number, name and
    // title is in the PDF's text whole, characters beyond U+FFFF included, and long titles wrap.
    void reportNeverCutsWhatIdentifiesARow() {
        if (HostProgram(u"pdftotext"_s).isEmpty())
            QSKIP("reading the PDF back needs poppler's pdftotext, on Linux (and under Wine)");
        TestLibrary lib;
        const QDateTime now = QDateTime::currentDateTime();
        const QString longTitle =
            u"一本名字非常非常长的书：关于中学图书馆管理与阅读推广的若干思考与实践案例汇编（第二版）"_s;
        QStringList cards, names;
        for (int i = 0; i < 70; ++i) {
            cards << u"G1101012008010100%1"_s.arg(i, 2, 10, QChar(u'0'));
            names << (i == 0 ? u"𠮷田一"_s : u"欧阳同学%1"_s.arg(i));
            lib.addReader(cards.last(), u"学生"_s, 1, names.last(), u"高一(1)班"_s);
            lib.exec(
                u"INSERT INTO book (图书编号, \"ISBN\", 书名, 作者, 分类, 状况) VALUES (?, '9', ?, '某人', '文学', '借出')"_s,
                {u"TS-2024-%1"_s.arg(i, 6, 10, QChar(u'0')), i % 2 ? longTitle : u"短书%1"_s.arg(i)});
            lib.addLoan(u"TS-2024-%1"_s.arg(i, 6, 10, QChar(u'0')), cards.last(), now.addDays(-40),
                        now.addDays(-10));
        }
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"report.pdf"_s);
        const AdminRun run = RunAdmin({u"report"_s, lib.directory(), pdf});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const HostRun text = RunHostTool(u"pdftotext"_s, {HostFileName(pdf), u"-"_s});
        QVERIFY(text.finished);
        const QString all = QString::fromUtf8(text.out);
        for (const QString &whole : cards + names)
            QVERIFY2(all.contains(whole), qPrintable(whole + u"\n"_s + all));
        // A wrapped title reads on, line after line.
        QString joined = all;
        joined.remove(u'\n');
        QVERIFY2(joined.count(longTitle) == 35, qPrintable(joined));
    }
};

// The guiless main needs no display. The moc file is included below because a class with Q_OBJECT
// is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_export)
#include "tst_export.moc"
