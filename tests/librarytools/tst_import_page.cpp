// 导入图书 / 导入读者 driven through real workbooks: the first rows shown, the problems listed and
// nothing stored, then stored after the fix; the good rows alone when ticked; 取消 stores nothing.

#include "AdminRun.h"
#include "HostTools.h"
#include "MessageRecorder.h"
#include "Spreadsheets.h"
#include "TestLibrary.h"
#include "core/Clock.h"
#include "librarytools/CommandRun.h"
#include "librarytools/GuiThreadMessages.h"
#include "librarytools/ImportPage.h"
#include "librarytools/WorkBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// The spy counts only signals sent after it is built, so call this straight after the step that
// starts the run, with no event loop turn in between. It waits up to 60 seconds and returns false
// if the run has not ended by then.
bool Ended(CommandRun *run, QList<QVariant> *arguments = nullptr) {
    QSignalSpy ended(run, &CommandRun::finished);
    if (!ended.wait(60000))
        return false;
    // The first emission's arguments are handed over only when the caller asks for them; a null
    // pointer means that the end alone matters.
    if (arguments)
        *arguments = ended.takeFirst();
    return true;
}

// Cells come in the table's present order, so a sort changes the result. Unlike Rows, it needs an
// item in every row of the column: a missing one would be a null dereference.
QStringList Column(const QTableWidget *table, int column) {
    QStringList cells;
    for (int row = 0; row < table->rowCount(); ++row)
        cells << table->item(row, column)->text();
    return cells;
}

SheetRows Readers(bool withProblems) {
    SheetRows rows{{u"2027 级新生名单"_s}, {u"借书证号"_s, u"姓名"_s, u"班级"_s, u"性别"_s, u"身份"_s}};
    // The number is padded with zeros to three digits, so 7 gives S007.
    for (int i = 1; i <= 25; ++i)
        rows.push_back({u"S%1"_s.arg(i, 3, 10, QLatin1Char('0')), u"学生%1"_s.arg(i), u"高一(1)班"_s, u"男"_s,
                        u"学生"_s});
    // Index 5 is reader S004 with a wrong 身份 in column 4; index 9 is reader S008 with a trailing
    // space after 性别 in column 3. The two faults are in different rows, which leaves 25 - 2 = 23
    // good ones, the count the tests expect.
    if (withProblems) {
        rows[5][4] = u"老师"_s;  // line 6
        rows[9][3] = u"男 "_s;   // line 10
    }
    return rows;
}

#ifdef LIBRARY_WITH_CATALOGUE
// One CNMARC record as a Chinese supplier sends it; `charsets` goes into 100$a at 26-29 ("50  "
// Unicode, "0120" GB 2312); `extra` adds fields.
QString CnmarcRecord(const QString &charsets, const QString &extra = {}) {
    // The text before `charsets` in 100$a is exactly 26 characters long, so `charsets` must be
    // four characters to keep the closing "ea" at 34-35. `extra` goes in before 010 and has to end
    // with its own newline. The blank line at the end closes the record.
    return u"00000nam0 2200000   450 \n"_s + extra +
           u"010    $a 978-7-02-000220-7 $d CNY59.70\n"
           u"100    $a 20240101d1996    em y0chiy"_s +
           charsets +
           u"    ea\n"
           u"200 1  $a 红楼梦 $e 脂评本 $f 曹雪芹著\n"
           u"690    $a I242.4 $v 4\n"
           u"701  0 $a 曹雪芹 $4 著\n\n"_s;
}

// One MARC 21 record with accented letters; leader/09 'a' says Unicode, blank MARC-8.
QString Marc21Record(QChar leader09) {
    // The literal before `leader09` fills leader positions 0 to 8, so the character passed in
    // lands at position 9. It changes only what the record claims; the bytes' real encoding is
    // picked later, in WriteRecords.
    return u"00000nam "_s + leader09 +
           u"2200000 a 4500\n"
           u"008 050315s2005    gw            000 1 ger d\n"
           u"020    $a 3-12-345678-9\n"
           u"084    $a I516.45 $2 clc\n"
           u"100 1  $a Müller, Hans, $d 1950-\n"
           u"245 10 $a Über den Fluss : $b Café-Geschichten / $c Hans Müller.\n\n"_s;
}

// yaz-marcdump's line format written as `output` (marc: ISO 2709, marcxml) in `charset`.
bool WriteRecords(const QString &path, const QString &lines, const QString &output, const QString &charset) {
    // The line text goes into a side file next to the target, in UTF-8 to match the -f option; -t
    // then sets the encoding of the output. What a record says of itself comes from `lines`, so a
    // test can make the claim and the bytes disagree.
    QFile line(path + u".line"_s);
    if (!line.open(QIODevice::WriteOnly) || line.write(lines.toUtf8()) < 0)
        return false;
    // Closing flushes the buffered text to disk before another process reads the file.
    line.close();
    const HostRun dump =
        RunHostTool(u"yaz-marcdump"_s, {u"-i"_s, u"line"_s, u"-o"_s, output, u"-f"_s, u"utf-8"_s, u"-t"_s,
                                        charset, HostFileName(line.fileName())});
    QFile records(path);
    // The records are the tool's standard output. A run that did not finish, a non-zero exit code
    // or a short write all count as failure, so a test never goes on with half a file.
    return dump.finished && dump.exitCode == 0 && records.open(QIODevice::WriteOnly) &&
           records.write(dump.out) == dump.out.size();
}
#endif

}  // namespace

// Each test builds its own library, folder and page, so no stored rows pass from one to the next.
// What they share is the message presenter, swapped for a recorder around each test so that a test
// can check that no message was shown.
class tst_import_page : public QObject {
    Q_OBJECT

    std::unique_ptr<MessageRecorder> recorder_;
    // Holds a plain pointer to the recorder, so it is declared after it and destroyed before it.
    std::unique_ptr<GuiThreadMessages> messages_;
    MessagePresenter *previous_ = nullptr;

  private Q_SLOTS:
    // Qt Test runs this before each test function and each data row. The recorder must exist
    // first, then its wrapper, and only then is the wrapper installed and the earlier presenter
    // kept.
    void init() {
        recorder_ = std::make_unique<MessageRecorder>();
        messages_ = std::make_unique<GuiThreadMessages>(recorder_.get());
        previous_ = SetMessagePresenter(messages_.get());
    }
    // Runs after a failed test too. The earlier presenter goes back first, so the global pointer
    // never refers to a freed object; then the wrapper goes before the recorder it points to.
    void cleanup() {
        SetMessagePresenter(previous_);
        messages_.reset();
        recorder_.reset();
    }

    void theFirstRowsAreShownAtOnce() {
        TestLibrary lib;
        QTemporaryDir dir;
        const QString file = dir.filePath(u"新生名单.xlsx"_s);
        WriteWorkbook(file, Readers(false));
        ImportPage page(RecordKind::Readers);
        page.setFile(file);
        QVERIFY(Ended(page.run));
        // The file holds 25 readers, so 20 rows show that the preview stops at its limit. On
        // failure the page's note is printed, which tells more than the bare count.
        QVERIFY2(page.previewTable->rowCount() == 20, qPrintable(page.previewNote->text()));
        QCOMPARE(page.previewTable->columnCount(), 5);
        QCOMPARE(page.previewTable->horizontalHeaderItem(1)->text(), u"姓名"_s);
        QCOMPARE(page.previewTable->item(0, 0)->text(), u"S001"_s);
        QCOMPARE(page.previewTable->verticalHeaderItem(0)->text(), u"3"_s);
        QCOMPARE(page.previewNote->text(),
                 u"Excel 工作簿（.xlsx）：前 20 行，照导入后的样子。　第 1 行是标题，已跳过。"_s);
        QCOMPARE(lib.count(u"reader"_s), 0);
    }

    void problemsStoreNothingUntilTheyAreMended() {
        TestLibrary lib;
        QTemporaryDir dir;
        const QString file = dir.filePath(u"新生名单.xlsx"_s);
        WriteWorkbook(file, Readers(true));
        ImportPage page(RecordKind::Readers);
        page.setFile(file);
        QVERIFY(Ended(page.run));

        page.checkButton->click();
        QVERIFY(Ended(page.run));
        QCOMPARE(Column(page.problemTable, 0), QStringList({u"6"_s, u"10"_s}));
        QCOMPARE(Column(page.problemTable, 1), QStringList({u"身份"_s, u"性别"_s}));
        QVERIFY(Column(page.problemTable, 2)[0].startsWith(u"身份“老师”不对"_s));
        QVERIFY(Column(page.problemTable, 2)[1].startsWith(u"性别“男 ”不对"_s));
        QCOMPARE(page.importResult->toPlainText(), u"发现 2 个问题；23 行可以导入。没有写入任何内容。"_s);
        // Sorted by the librarian: the last line first.
        page.problemTable->sortByColumn(0, Qt::DescendingOrder);
        // This also proves that lines sort as numbers: sorted as text in descending order, "6"
        // would come before "10".
        QCOMPARE(Column(page.problemTable, 0), QStringList({u"10"_s, u"6"_s}));
        const QString saved = dir.filePath(u"问题.xlsx"_s);
        QVERIFY(page.saveProblemsTo(saved));
        QFile problems(saved);
        // An .xlsx workbook is a ZIP archive, and those begin with the letters PK.
        QVERIFY(problems.open(QIODevice::ReadOnly) && problems.read(2) == "PK");

        // `skipBad` is left unticked here, so two bad rows hold back the 23 good ones as well.
        page.importButton->click();
        QVERIFY(Ended(page.run));
        QCOMPARE(
            page.importResult->toPlainText(),
            u"发现 2 个问题，没有导入任何读者。改正后再导入，或者勾选“只导入没有问题的行”，只导入没有问题的行。"_s);
        QCOMPARE(lib.count(u"reader"_s), 0);

        // The mended workbook replaces the old one at the same path, and choosing it again starts
        // a new preview run, which has to end before the import is clicked.
        WriteWorkbook(file, Readers(false));
        page.setFile(file);
        QVERIFY(Ended(page.run));
        page.importButton->click();
        QVERIFY(Ended(page.run));
        // The problems from the earlier attempt must be gone, not left beside a successful result.
        QCOMPARE(page.problemTable->rowCount(), 0);
        QCOMPARE(page.importResult->toPlainText(), u"已导入 25 位读者"_s);
        QCOMPARE(lib.count(u"reader"_s), 25);
        QVERIFY(recorder_->messages.isEmpty());
    }

    void theGoodRowsAloneWhenTicked() {
        TestLibrary lib;
        QTemporaryDir dir;
        const QString file = dir.filePath(u"新生名单.xlsx"_s);
        WriteWorkbook(file, Readers(true));
        ImportPage page(RecordKind::Readers);
        page.setFile(file);
        QVERIFY(Ended(page.run));
        // With the box ticked the same two faults cost only their own rows: 25 readers less 2
        // gives 23 stored.
        page.skipBad->setChecked(true);
        page.importButton->click();
        QVERIFY(Ended(page.run));
        QCOMPARE(page.importResult->toPlainText(), u"已导入 23 位读者，跳过了上面 2 行。"_s);
        QCOMPARE(lib.count(u"reader"_s), 23);
    }

#ifdef LIBRARY_WITH_CATALOGUE
    // MARC records from yaz-marcdump: numbered after the library's own, or from the supplier's field.
    void marcRecordsBecomeBooks_data() {
        QTest::addColumn<QString>("numberFrom");
        QTest::addColumn<QStringList>("numbers");
        // With no field named, the number is built from the class: I247.5 gives I247, then a
        // three-digit count that starts at 001 in an empty library.
        QTest::newRow("numbered by class") << QString() << QStringList({u"I247-001"_s, u"I247-002"_s});
        QTest::newRow("the supplier's 905$b") << u"905b"_s << QStringList({u"0001234"_s, u"0001235"_s});
    }
    void marcRecordsBecomeBooks() {
        QFETCH(QString, numberFrom);
        QFETCH(QStringList, numbers);
        if (HostProgram(u"yaz-marcdump"_s).isEmpty())
            QSKIP("yaz-marcdump is not here");
        TestLibrary lib;
        QTemporaryDir dir;
        QString lines;
        // The first arg fills both %1 places and the second fills %2 with i + 3, so the 905$b
        // numbers come out as 0001234 and 0001235.
        for (int i = 1; i <= 2; ++i)
            lines +=
                u"00000nam0 2200000   450 \n010    $a 978-7-%1\n100    $a 20240101d2000    em y0chiy50      "
                u"ea\n"
                "200 1  $a 书%1 $f 作者\n690    $a I247.5\n905    $a 实验中学图书馆 $b 000123%2\n\n"_s.arg(i)
                    .arg(i + 3);
        QFile line(dir.filePath(u"records.line"_s));
        QVERIFY(line.open(QIODevice::WriteOnly));
        line.write(lines.toUtf8());
        line.close();
        const QString file = dir.filePath(u"新书.mrc"_s);
        const HostRun dump =
            RunHostTool(u"yaz-marcdump"_s, {u"-i"_s, u"line"_s, u"-o"_s, u"marc"_s, u"-f"_s, u"utf-8"_s,
                                            u"-t"_s, u"utf-8"_s, HostFileName(line.fileName())});
        QVERIFY(dump.finished && dump.exitCode == 0);
        WriteFileBytes(file, dump.out);
        ImportPage page(RecordKind::Books);
        // Set before the file is chosen, because the preview run already works out the numbers.
        page.numberFrom->setText(numberFrom);
        page.setFile(file);
        QVERIFY(Ended(page.run));
        // As they would be stored: the numbers made or taken, before anything is stored.
        QCOMPARE(page.previewTable->rowCount(), 2);
        QCOMPARE(page.previewTable->item(0, 0)->text(), numbers[0]);
        QCOMPARE(lib.count(u"book"_s), 0);
        page.importButton->click();
        QVERIFY(Ended(page.run));
        QCOMPARE(page.importResult->toPlainText(), u"已导入 2 本图书"_s);
        // Sorting by the number fixes the order of the rows, so the comparison does not hang on
        // how the database returns them.
        QCOMPARE(lib.rows(u"SELECT 图书编号, 书名 FROM book ORDER BY 1"_s),
                 QStringList({numbers[0] + u"|书1"_s, numbers[1] + u"|书2"_s}));
        QVERIFY(recorder_->messages.isEmpty());
    }

    // What the records are, as yaz-marcdump writes them, and what the page's choices say: the
    // format, the encoding and the format read as the preview shows them and as they are stored.
    void marcFormatsAndEncodings_data() {
        QTest::addColumn<QString>("records");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("charset");
        // Unlike `charset`, which decides the bytes written, this is only what the librarian tells
        // the page.
        QTest::addColumn<QString>("encoding");  // the page's choice: the combo's data, empty for 自动判断
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("stored");   // 图书编号|书名|作者, or empty when nothing may be
        QTest::addColumn<QString>("problem");  // 检查's, when nothing may be stored
        // The title joins 200$a and $e with a full-width colon, the author is 701$a without the 著
        // of $4, and 690$a I242.4 gives I242-001.
        const QString chinese = u"I242-001|红楼梦：脂评本|曹雪芹"_s;
        // The catalogue punctuation is dropped: the " :" and " /" of field 245 and the comma after
        // "Hans" do not reach the stored text, and neither does the 1950- of $d.
        const QString german = u"I516-001|Über den Fluss：Café-Geschichten|Müller, Hans"_s;
        const QString xml = u"MARC 记录（MARCXML）：前 1 行，照导入后的样子。"_s;
        const QString iso = u"MARC 记录（ISO 2709）：前 1 行，照导入后的样子。"_s;
        QTest::newRow("MARCXML, UTF-8") << CnmarcRecord(u"50  "_s) << u"marcxml"_s << u"utf-8"_s << QString()
                                        << QString() << xml << chinese << QString();
        QTest::newRow("MARCXML, GB18030") << CnmarcRecord(u"0120"_s) << u"marcxml"_s << u"gb18030"_s
                                          << QString() << QString() << xml << chinese << QString();
        QTest::newRow("ISO 2709, GB18030 as its 100 says")
            << CnmarcRecord(u"0120"_s) << u"marc"_s << u"gb18030"_s << QString() << QString() << iso
            << chinese << QString();
        QTest::newRow("ISO 2709, GB18030 chosen") << CnmarcRecord(u"0120"_s) << u"marc"_s << u"gb18030"_s
                                                  << u"gb18030"_s << QString() << iso << chinese << QString();
        QTest::newRow("MARC 21, MARC-8 as its leader says")
            << Marc21Record(u' ') << u"marc"_s << u"marc8"_s << QString() << QString() << iso << german
            << QString();
        // A leader that says Unicode over MARC-8 bytes: refused until the librarian says MARC-8.
        QTest::newRow("MARC 21, MARC-8 under a Unicode leader")
            << Marc21Record(u'a') << u"marc"_s << u"marc8"_s << QString() << QString() << QString()
            << QString()
            << u"头标第 9 位说记录是 Unicode（UTF-8）的，内容却不是 UTF-8，读不出来。"
               "是 MARC-8 的记录就把“文字编码”选为 MARC-8 再导入，是 GBK 的就把“文字编码”选为 GB18030（GBK）。"_s;
        QTest::newRow("MARC 21, MARC-8 under a Unicode leader, MARC-8 chosen")
            << Marc21Record(u'a') << u"marc"_s << u"marc8"_s << u"marc-8"_s << u"marc21"_s << iso << german
            << QString();
        // A CNMARC record with a stray 008 passes for MARC 21 unless the librarian says CNMARC.
        const QString stray = u"008 050315s1996    cc            000 1 chi d\n"_s;
        // Read as MARC 21, the class is looked for in 084$a or 050$a. This record has it in 690$a,
        // so no number can be made and the record is refused.
        QTest::newRow("CNMARC with an 008, left to the page")
            << CnmarcRecord(u"50  "_s, stray) << u"marc"_s << u"utf-8"_s << QString() << QString()
            << QString() << QString()
            << u"记录里没有分类号（CNMARC 690$a，MARC 21 084$a 或 050$a），编不出图书编号。"
               "在“图书编号所在字段”里填上记录里放条码号的字段（例如 905b、852p），或者在记录里补上分类号。"_s;
        QTest::newRow("CNMARC with an 008, CNMARC chosen")
            << CnmarcRecord(u"50  "_s, stray) << u"marc"_s << u"utf-8"_s << QString() << u"cnmarc"_s << iso
            << chinese << QString();
    }
    void marcFormatsAndEncodings() {
        QFETCH(QString, records);
        QFETCH(QString, output);
        QFETCH(QString, charset);
        QFETCH(QString, encoding);
        QFETCH(QString, format);
        QFETCH(QString, note);
        QFETCH(QString, stored);
        QFETCH(QString, problem);
        if (HostProgram(u"yaz-marcdump"_s).isEmpty())
            QSKIP("yaz-marcdump is not here");
        TestLibrary lib;
        QTemporaryDir dir;
        // The name says nothing: the content decides.
        const QString file = dir.filePath(u"from-supplier.dat"_s);
        QVERIFY(WriteRecords(file, records, output, charset));
        ImportPage page(RecordKind::Books);
        // The automatic choice is the entry without data, so an empty column value is looked up as
        // an empty QVariant, not as an empty string.
        page.importEncoding->setCurrentIndex(
            page.importEncoding->findData(encoding.isEmpty() ? QVariant() : encoding));
        page.marcFormat->setCurrentIndex(page.marcFormat->findData(format.isEmpty() ? QVariant() : format));
        // findData gives -1 for an unknown value; without this check a mistyped choice would leave
        // the combo box blank and the test would run with the wrong setting.
        QVERIFY(page.importEncoding->currentIndex() >= 0 && page.marcFormat->currentIndex() >= 0);
        page.setFile(file);
        QVERIFY(Ended(page.run));
        // An empty `stored` marks a row that must be refused: no preview, one problem with the
        // expected advice, and no book in the library.
        if (stored.isEmpty()) {
            QCOMPARE(page.previewTable->rowCount(), 0);
            page.checkButton->click();
            QVERIFY(Ended(page.run));
            // The advice names the page's own choice, not the command's option.
            QCOMPARE(Column(page.problemTable, 2), QStringList{problem});
            QCOMPARE(page.importResult->toPlainText(),
                     u"发现 1 个问题；0 条记录可以导入。没有写入任何内容。"_s);
            QCOMPARE(lib.count(u"book"_s), 0);
            return;
        }
        QCOMPARE(page.previewNote->text(), note);
        QCOMPARE(page.previewTable->rowCount(), 1);
        const QStringList parts = stored.split(u'|');
        QCOMPARE(page.previewTable->item(0, 0)->text(), parts[0]);
        QCOMPARE(lib.count(u"book"_s), 0);
        page.importButton->click();
        QVERIFY(Ended(page.run));
        QCOMPARE(page.importResult->toPlainText(), u"已导入 1 本图书"_s);
        QCOMPARE(lib.rows(u"SELECT 图书编号, 书名, 作者 FROM book"_s), QStringList{stored});
        QVERIFY(recorder_->messages.isEmpty());
    }
#endif

    // 取消 while the import waits for a desk's long write: nothing is stored.
    void cancelLeavesTheLibraryAsItWas() {
        // The test relies on SQLite's BEGIN EXCLUSIVE to hold the import back, so it is skipped
        // when the library is on a server.
        if (TestLibrary::OnServer())
            QSKIP("held back by the file's lock");
        TestLibrary lib;
        // This book was there before the import, so the final count must be 1, not 0: cancelling
        // must not remove it either.
        lib.addBook(u"OLD-1"_s);
        QTemporaryDir dir;
        const QString file = dir.filePath(u"books.csv"_s);
        QByteArray csv = "图书编号,ISBN,书名,作者\n";
        for (int i = 0; i < 5000; ++i)
            csv += "B" + QByteArray::number(i) + ",978-7-0000-0000-0,书名,作者\n";
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(csv) == csv.size());
        out.close();
        ImportPage page(RecordKind::Books);
        page.setFile(file);
        QVERIFY(Ended(page.run));
        const ConnectionPtr desk = lib.connect();
        // From here until COMMIT no other connection can write, so the import cannot store its
        // rows before it is cancelled.
        Execute(desk, u"BEGIN EXCLUSIVE"_s);
        page.importButton->click();
        // The cancel has to come before the COMMIT. With the lock released first, the import could
        // finish before the click and the result would depend on timing.
        page.work->cancelButton->click();
        Execute(desk, u"COMMIT"_s);
        QVERIFY(Ended(page.run));
        QCOMPARE(page.importResult->toPlainText(), u"已取消导入，没有写入任何图书。"_s);
        QCOMPARE(lib.count(u"book"_s), 1);
        QVERIFY(recorder_->messages.isEmpty());
    }
};

// Supplies main with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(tst_import_page)
#include "tst_import_page.moc"
