// A sanity measurement, not a timed assertion: the book search on a library of 200,000 books.
// Prints how long opening, sorting by title and a begins-with search take.

#include "MessageRecorder.h"
#include "TestLibrary.h"
#include "queries/bookbrow.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// The steps build on each other: the rows are committed before the form opens, and the search
// takes its prefix from the list the sort produced. A failed check returns from the slot at once,
// so the timings are printed only when every check passes.
class tst_queries_scale : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void bookSearchOnALargeLibrary() {
        constexpr int kBooks = 200000;
        TestLibrary lib;
        {
            // Titles drawn from a few hundred Chinese characters so the pinyin sort has real work.
            ConnectionPtr conn = lib.connect();
            // One transaction spans all the inserts, so the database doesn't commit 200,000 times.
            Transaction tx(conn);
            const QString sql =
                u"INSERT INTO book (图书编号, \"ISBN\", 入库时间, 书名, 作者, 出版社, 出版日期, 分类, 价格, "
                u"册数, 状况) VALUES (?, ?, '2023-09-01', ?, ?, '人民教育出版社', '2020-01', "
                u"'文学', '25.00', '1', ?)"_s;
            quint32 seed = 12345;
            // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same books on
            // each run. Titles drop the low 8 bits, which repeat with short periods in such a
            // generator.
            const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
            for (int i = 0; i < kBooks; ++i) {
                QString title;
                for (int k = 0; k < 6; ++k)
                    title += QChar(char16_t(0x4E00 + (next() >> 8) % 600));
                // For example, i = 12 gives B000012, volume 5 (12 % 7) and 在馆, while i = 10 gives
                // 借出.
                Execute(conn, sql,
                        {u"B%1"_s.arg(i, 6, 10, QChar(u'0')), u"978-7-%1"_s.arg(next() % 100000000),
                         title + u" 第%1卷"_s.arg(i % 7), u"作者%1"_s.arg(next() % 5000),
                         i % 10 == 0 ? u"借出"_s : u"在馆"_s});
            }
            tx.Commit();
        }
        MessageRecorder rec;
        QElapsedTimer timer;

        timer.start();
        bookbrow w;
        w.Form_Load();
        w.resize(1200, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const qint64 openMs = timer.elapsed();
        QCOMPARE(w.dg->model()->rowCount(), kBooks);

        timer.restart();
        w.Combo2->setCurrentIndex(w.Combo2->findText(u"书名"_s));
        w.Command2->click();
        // Handles events the click left pending, so their cost counts in the sort time.
        QCoreApplication::processEvents();
        const qint64 sortMs = timer.elapsed();
        const QAbstractItemModel *m = w.dg->model();
        QCOMPARE(m->rowCount(), kBooks);

        timer.restart();
        // Column 3 holds the title. Taking the prefix from the middle row guarantees at least one
        // match.
        const QString prefix = m->data(m->index(kBooks / 2, 3)).toString().left(2);
        w.Combo1->setCurrentIndex(w.Combo1->findText(u"书名"_s));
        w.Text1->setText(prefix);
        w.Command1->click();
        QCoreApplication::processEvents();
        const qint64 searchMs = timer.elapsed();
        // Without this check, an empty result would let the loop below pass without testing
        // anything.
        QVERIFY(m->rowCount() > 0);
        for (int r = 0; r < m->rowCount(); ++r)
            QVERIFY(m->data(m->index(r, 3)).toString().startsWith(prefix));
        QVERIFY(rec.messages.isEmpty());

        qInfo("%d books: open %lld ms, sort by title %lld ms, begins-with search (%d found) %lld ms", kBooks,
              openMs, sortMs, m->rowCount(), searchMs);
    }
};

QTEST_MAIN(tst_queries_scale)
#include "tst_queries_scale.moc"
