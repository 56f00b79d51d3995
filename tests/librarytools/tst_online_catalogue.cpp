// 联机编目: scanned ISBNs asked of a real catalogue on loopback (the fixture catalogue), each shown
// as it will be stored or as not found, a field corrected in the list, the list stored.

#include "MessageRecorder.h"
#include "PageTesting.h"
#include "TestLibrary.h"
#include "catalogue/CatalogueServer.h"
#include "core/Clock.h"
#include "librarytools/CommandRun.h"
#include "librarytools/OnlineCataloguePage.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

void Scan(OnlineCataloguePage &page, const QString &isbn) {
    QTest::keyClicks(page.isbnField, isbn);
    QTest::keyClick(page.isbnField, Qt::Key_Return);
}

}  // namespace

class tst_online_catalogue : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() {
        SetClockForTesting([] { return QDateTime(QDate(2027, 1, 2), QTime(10, 0)); });
    }
    void cleanup() { SetClockForTesting({}); }

    void scansShownCorrectedAndStored() {
        const auto server = FixtureCatalogue();
        TestLibrary lib;
        MessageRecorder recorder;
        OnlineCataloguePage page;
        page.show();
        page.targets->setPlainText(u"z3950:127.0.0.1:%1/Default\n"_s.arg(FreePort()) + server->sru());
        // Scanned one after another, before the first has its answer.
        Scan(page, u"9787020002207"_s);
        Scan(page, u"9787302000006"_s);
        Scan(page, u"9787101003048=0001777"_s);
        QTRY_COMPARE_WITH_TIMEOUT(page.bookList->rowCount(), 3, 20000);
        QTRY_VERIFY(!page.run->busy());
        QCOMPARE(Rows(page.bookList),
                 (QStringList{
                     u"978-7-02-000220-7|%1||红楼梦：脂评本|曹雪芹|人民文学出版社|1996-12|文学|59.70|1"_s.arg(
                         server->sru()),
                     u"9787302000006|没有找到||||||||"_s,
                     u"9787101003048|%1|0001777|史记|司马迁撰|中华书局|1982-11|历史、地理||1"_s.arg(
                         server->sru())}));
        QVERIFY2(page.bookList->item(1, 1)->toolTip().contains(u"没有这本书"_s),
                 qPrintable(page.bookList->item(1, 1)->toolTip()));
        QCOMPARE(page.lastResult->text(), u"ISBN 9787101003048：史记，来自 %1"_s.arg(server->sru()));

        // The librarian corrects the title before storing.
        page.bookList->item(0, 3)->setText(u"红楼梦（脂评本）"_s);
        QTest::mouseClick(page.storeButton, Qt::LeftButton);
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages[0].prompt, u"已存入 2 本图书。"_s);
        QCOMPARE(lib.rows(u"SELECT 图书编号, \"ISBN\", 入库时间, 书名, 册数 FROM book ORDER BY 图书编号"_s),
                 (QStringList{u"0001777|9787101003048|2027-01-02|史记|1"_s,
                              u"I242-001|978-7-02-000220-7|2027-01-02|红楼梦（脂评本）|1"_s}));
        // What was not found stays in the list.
        QCOMPARE(Rows(page.bookList), QStringList{u"9787302000006|没有找到||||||||"_s});
    }

    // The import's rules hold: a number the library has refuses the whole list.
    void aNumberTheLibraryHoldsStoresNothing() {
        const auto server = FixtureCatalogue();
        TestLibrary lib;
        lib.addBook(u"0001777"_s);
        MessageRecorder recorder;
        OnlineCataloguePage page;
        page.targets->setPlainText(server->z3950());
        Scan(page, u"9787020002207"_s);
        Scan(page, u"9787101003048=0001777"_s);
        QTRY_COMPARE_WITH_TIMEOUT(page.bookList->rowCount(), 2, 20000);
        QTRY_VERIFY(!page.run->busy());
        QVERIFY(!page.store());
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(
            recorder.messages[0].prompt,
            u"第 2 行（ISBN 9787101003048）：图书编号“0001777”在图书馆里已经有了。\n\n没有存入任何图书。改正后再存。"_s);
        QCOMPARE(lib.count(u"book"_s), 1);
        QCOMPARE(page.bookList->rowCount(), 2);
    }

    // The targets are the tool's settings: the next page has them; a wrong one is said.
    void targetsKeptAndChecked() {
        {
            OnlineCataloguePage page;
            page.targets->setPlainText(u"z3950:127.0.0.1:1/Default"_s);
        }
        MessageRecorder recorder;
        OnlineCataloguePage page;
        QCOMPARE(page.targets->toPlainText(), u"z3950:127.0.0.1:1/Default"_s);
        page.targets->setPlainText(u"z3950:unix:/tmp/s:210/Default"_s);
        Scan(page, u"9787020002207"_s);
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(
            recorder.messages[0].prompt,
            u"目标“z3950:unix:/tmp/s:210/Default”的写法不对：要写成 z3950:主机:端口/数据库 或 sru:http://主机:端口/路径。"_s);
        QVERIFY(!page.run->busy());
        QCOMPARE(page.bookList->rowCount(), 0);
    }
};

QTEST_MAIN(tst_online_catalogue)
#include "tst_online_catalogue.moc"
