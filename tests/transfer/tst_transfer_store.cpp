// Import, export and report through the store itself, so that they run on the library file and,
// labelled "server", on the PostgreSQL server as well: the same rows in, the same rows out.

#include "TestLibrary.h"
#include "transfer/Export.h"
#include "transfer/Import.h"
#include "transfer/Report.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

Table TableOf(const QStringList &header, const std::vector<QStringList> &rows) {
    Table table;
    table.headerLine = 1;
    table.header = header;
    int line = 1;
    for (const QStringList &cells : rows)
        table.rows.push_back({++line, cells});
    return table;
}

// Joins a row's cells with bars and sorts the rows as text, so a comparison does not depend on the
// order in which the store returned them. An empty cell leaves two bars side by side.
QStringList Rows(const ExportSheet &sheet) {
    QStringList rows;
    for (qsizetype r = 0; r < sheet.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < sheet.header.size(); ++c)
            cells << sheet.cell(r, c);
        rows << cells.join(u'|');
    }
    rows.sort();
    return rows;
}

}  // namespace

// Each slot makes a TestLibrary of its own, so the counts it checks include just the books it put
// in itself.
class tst_transfer_store : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // A file imported as a window would: called off at its first progress, nothing is stored.
    void anImportCalledOffStoresNothing_data() {
        QTest::addColumn<bool>("callOff");
        QTest::addColumn<int>("stored");
        QTest::newRow("run to its end") << false << 2;
        QTest::newRow("called off") << true << 0;
    }
    // Runs the whole path from a file on disk to the book table. The outcome's count and the
    // table's own count are checked apart, since an import could report 0 and still leave rows
    // behind.
    void anImportCalledOffStoresNothing() {
        QFETCH(bool, callOff);
        QFETCH(int, stored);
        TestLibrary lib;
        QTemporaryDir dir;
        const QString path = dir.filePath(u"书目.csv"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(u"图书编号,ISBN,书名,作者\nN1,978,三体,刘慈欣\nN2,979,边城,沈从文\n"_s.toUtf8());
        // Closing writes out what QFile still holds in its buffer; the reader opens the same path
        // by name a few lines on.
        file.close();
        ImportOptions options;
        options.cancelled = [&] { return callOff; };
        qint64 lastDone = 0;
        const std::unique_ptr<RowReader> reader = OpenImportFile(path, RecordKind::Books, {});
        const ImportOutcome outcome = ImportFile(lib.connect(), RecordKind::Books, *reader, options,
                                                 [&](qint64 done, qint64) { lastDone = done; });
        QCOMPARE(outcome.cancelled, callOff);
        QCOMPARE(outcome.stored, stored);
        QCOMPARE(lib.count(u"book"_s), stored);
        // Progress must have been reported in both cases. The called-off import got as far as
        // reading something, so its 0 stored rows do not come from never having started.
        QVERIFY(lastDone > 0);
    }

    // Books the library holds by ISBN and title are named on either store, the one added first
    // by its number; the rows still go in.
    void booksHeldAreNamed() {
        TestLibrary lib;
        // H-2 goes in before H-1, so the order of adding and the order of the numbers differ; the
        // warning must name H-2. H-3 has another title and stays out of the count of 2.
        lib.addBook(u"H-2"_s, u"三体"_s);
        lib.addBook(u"H-1"_s, u"三体"_s);
        lib.addBook(u"H-3"_s, u"球状闪电"_s);
        const ConnectionPtr conn = lib.connect();
        const ImportOutcome outcome =
            ImportTable(conn, RecordKind::Books,
                        TableOf({u"图书编号"_s, u"ISBN"_s, u"书名"_s, u"作者"_s},
                                {{u"N1"_s, u"9787000000000"_s, u"三体"_s, u"刘慈欣"_s},
                                 {u"N2"_s, u"978-7-0000-0000-0"_s, u"三体Ⅱ"_s, u"刘慈欣"_s}}),
                        {});
        QCOMPARE(outcome.stored, 2);
        // N2 carries the same ISBN written with hyphens but the title 三体Ⅱ, and brings no second
        // warning: ISBN and title must both match.
        QCOMPARE(outcome.warningCount, 1);
        QCOMPARE(outcome.warnings.at(0).line, 2);
        QCOMPARE(outcome.warnings.at(0).text,
                 u"ISBN 9787000000000 的《三体》馆里已有 2 本（图书编号 H-2 等）；"
                 u"如果这份名单已经导入过，再导入一次每本书就多出一本。"_s);
    }

    // One library is carried through all the steps, so later numbers build on earlier ones: 1 book
    // at the start, still 1 after the refused file, 451 after the 450 imported. A step added in
    // between shifts the checks after it.
    void rowsInRowsOutAndReport() {
        TestLibrary lib;
        lib.addBook(u"LIB-1"_s);
        const ConnectionPtr conn = lib.connect();

        // A key already in the library, in other letters' case, refuses the whole file.
        const QStringList bookHeader{u"图书编号"_s, u"ISBN号"_s, u"书名"_s, u"作者:"_s, u"分类"_s};
        ImportOutcome refused =
            ImportTable(conn, RecordKind::Books,
                        TableOf(bookHeader, {{u"N1"_s, u"978"_s, u"三体"_s, u"刘慈欣"_s, u"科幻"_s},
                                             {u"lib-1"_s, u"979"_s, u"边城"_s, u"沈从文"_s, u"文学"_s}}),
                        {});
        QCOMPARE(refused.stored, 0);
        QCOMPARE(refused.problems.size(), std::size_t(1));
        QCOMPARE(refused.problems[0].line, 3);
        QCOMPARE(lib.count(u"book"_s), 1);

        std::vector<QStringList> books;
        for (int i = 0; i < 450; ++i)  // more than one INSERT's worth of rows
            books.push_back({u"N"_s + QString::number(i), u"978"_s, u"书"_s + QString::number(i), u"某人"_s,
                             i % 3 == 0 ? u"科幻"_s : u"文学"_s});
        const ImportOutcome stored = ImportTable(conn, RecordKind::Books, TableOf(bookHeader, books), {});
        QVERIFY(stored.problems.empty());
        QCOMPARE(stored.stored, 450);
        const ImportOutcome readers = ImportTable(conn, RecordKind::Readers,
                                                  TableOf({u"借书证号"_s, u"姓名"_s, u"班级"_s, u"性别"_s},
                                                          {{u"R1"_s, u"张三"_s, u"高二(1)班"_s, u""_s},
                                                           {u"R2"_s, u"李四"_s, u"高一(1)班"_s, u"女"_s}}),
                                                  {});
        QCOMPARE(readers.stored, 2);

        // Taken once and used for the loans, the export and the report, so that the days overdue
        // come out whole however long the test runs.
        const QDateTime now = QDateTime::currentDateTime();
        const ExportSheet bookSheet = ReadExport(conn, ExportKind::Books, now);
        QCOMPARE(bookSheet.rowCount(), 451);
        // Ten cells, those the import did not fill being empty. The category is 文学 because 7 % 3
        // is 1; N0, N3, N6 and so on got 科幻.
        QVERIFY(Rows(bookSheet).contains(u"N7|978||书7|某人|||文学||"_s));
        // R1 came in with an empty 性别 and goes out as 男. Neither row named a reader type, and both
        // go out as 学生.
        QCOMPARE(Rows(ReadExport(conn, ExportKind::Readers, now)),
                 QStringList({u"R1|张三|男|学生|高二(1)班"_s, u"R2|李四|女|学生|高一(1)班"_s}));
        QCOMPARE(
            lib.scalar(u"SELECT count(*) FROM book WHERE 状况 = '在馆' AND 被借阅时间 IS NULL"_s).toInteger(),
            451);

        lib.exec(u"UPDATE book SET 状况 = '借出' WHERE 图书编号 = 'N0' OR 图书编号 = 'N1'"_s);
        lib.addLoan(u"N0"_s, u"R1"_s, now.addDays(-40), now.addDays(-10));
        lib.addLoan(u"N1"_s, u"R2"_s, now.addDays(-40), now.addDays(-2));
        const std::vector<OverdueLoan> overdue = ReadOverdueLoans(conn, now);
        QCOMPARE(overdue.size(), std::size_t(2));
        // 高一(1)班 comes first although its loan was added second and is 2 days overdue against 10:
        // neither the order of adding nor the length of the delay decides the place.
        QCOMPARE(overdue[0].className, u"高一(1)班"_s);
        QCOMPARE(overdue[0].title, u"书1"_s);
        QCOMPARE(overdue[1].daysOverdue, 10);

        // Title page, one page per class, the category table and the chart.
        QTemporaryDir dir;
        OutputFile out(dir.filePath(u"r.pdf"_s), {});
        const ReportSummary report = WriteReport(conn, now, out);
        // The two loans belong to readers of two classes, so the pages are 1 + 2 + 1 + 1 = 5.
        QCOMPARE(report.pages, 5);
    }
};

QTEST_MAIN(tst_transfer_store)
#include "tst_transfer_store.moc"
