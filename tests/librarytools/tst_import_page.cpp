// 导入图书 / 导入读者 driven through real workbooks: the first rows shown, the problems listed and
// nothing stored, then stored after the fix; the good rows alone when ticked; 取消 stores nothing.

#include "MessageRecorder.h"
#include "Spreadsheets.h"
#include "TestLibrary.h"
#include "core/Clock.h"
#include "librarytools/CommandRun.h"
#include "librarytools/GuiThreadMessages.h"
#include "librarytools/ImportPage.h"
#include "librarytools/WorkBar.h"

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

bool Ended(CommandRun *run, QList<QVariant> *arguments = nullptr) {
    QSignalSpy ended(run, &CommandRun::finished);
    if (!ended.wait(60000))
        return false;
    if (arguments)
        *arguments = ended.takeFirst();
    return true;
}

QStringList Column(const QTableWidget *table, int column) {
    QStringList cells;
    for (int row = 0; row < table->rowCount(); ++row)
        cells << table->item(row, column)->text();
    return cells;
}

SheetRows Readers(bool withProblems) {
    SheetRows rows{{u"2027 级新生名单"_s}, {u"借书证号"_s, u"姓名"_s, u"班级"_s, u"性别"_s, u"身份"_s}};
    for (int i = 1; i <= 25; ++i)
        rows.push_back({u"S%1"_s.arg(i, 3, 10, QLatin1Char('0')), u"学生%1"_s.arg(i), u"高一(1)班"_s, u"男"_s,
                        u"学生"_s});
    if (withProblems) {
        rows[5][4] = u"老师"_s;  // line 6
        rows[9][3] = u"男 "_s;   // line 10
    }
    return rows;
}

}  // namespace

class tst_import_page : public QObject {
    Q_OBJECT

    std::unique_ptr<MessageRecorder> recorder_;
    std::unique_ptr<GuiThreadMessages> messages_;
    MessagePresenter *previous_ = nullptr;

  private Q_SLOTS:
    void init() {
        recorder_ = std::make_unique<MessageRecorder>();
        messages_ = std::make_unique<GuiThreadMessages>(recorder_.get());
        previous_ = SetMessagePresenter(messages_.get());
    }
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
        QCOMPARE(Column(page.problemTable, 0), QStringList({u"10"_s, u"6"_s}));
        const QString saved = dir.filePath(u"问题.xlsx"_s);
        QVERIFY(page.saveProblemsTo(saved));
        QFile problems(saved);
        QVERIFY(problems.open(QIODevice::ReadOnly) && problems.read(2) == "PK");

        page.importButton->click();
        QVERIFY(Ended(page.run));
        QCOMPARE(
            page.importResult->toPlainText(),
            u"发现 2 个问题，没有导入任何读者。改正后再导入，或者勾选“只导入没有问题的行”，只导入没有问题的行。"_s);
        QCOMPARE(lib.count(u"reader"_s), 0);

        WriteWorkbook(file, Readers(false));
        page.setFile(file);
        QVERIFY(Ended(page.run));
        page.importButton->click();
        QVERIFY(Ended(page.run));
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
        QTest::newRow("numbered by class") << QString() << QStringList({u"I247-001"_s, u"I247-002"_s});
        QTest::newRow("the supplier's 905$b") << u"905b"_s << QStringList({u"0001234"_s, u"0001235"_s});
    }
    void marcRecordsBecomeBooks() {
        QFETCH(QString, numberFrom);
        QFETCH(QStringList, numbers);
        const QString marcdump = QStandardPaths::findExecutable(u"yaz-marcdump"_s);
        if (marcdump.isEmpty())
            QSKIP("yaz-marcdump is not here");
        TestLibrary lib;
        QTemporaryDir dir;
        QString lines;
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
        QProcess dump;
        dump.setStandardOutputFile(file);
        dump.start(marcdump, {u"-i"_s, u"line"_s, u"-o"_s, u"marc"_s, u"-f"_s, u"utf-8"_s, u"-t"_s,
                              u"utf-8"_s, line.fileName()});
        QVERIFY(dump.waitForFinished(30000) && dump.exitCode() == 0);
        ImportPage page(RecordKind::Books);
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
        QCOMPARE(lib.rows(u"SELECT 图书编号, 书名 FROM book ORDER BY 1"_s),
                 QStringList({numbers[0] + u"|书1"_s, numbers[1] + u"|书2"_s}));
        QVERIFY(recorder_->messages.isEmpty());
    }
#endif

    // 取消 while the import waits for a desk's long write: nothing is stored.
    void cancelLeavesTheLibraryAsItWas() {
        if (TestLibrary::OnServer())
            QSKIP("held back by the file's lock");
        TestLibrary lib;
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
        Execute(desk, u"BEGIN EXCLUSIVE"_s);
        page.importButton->click();
        page.work->cancelButton->click();
        Execute(desk, u"COMMIT"_s);
        QVERIFY(Ended(page.run));
        QCOMPARE(page.importResult->toPlainText(), u"已取消导入，没有写入任何图书。"_s);
        QCOMPARE(lib.count(u"book"_s), 1);
        QVERIFY(recorder_->messages.isEmpty());
    }
};

QTEST_MAIN(tst_import_page)
#include "tst_import_page.moc"
