// A file read on a thread of its own: the sink sees what it would see without the thread, on
// its own thread, and a fault on either side ends both.

#include "transfer/ReadAhead.h"
#include "transfer/TransferError.h"

#include <QTest>
#include <QThread>

#include <atomic>

using namespace Qt::Literals::StringLiterals;

namespace {

// Writes down every call, and on which thread it came.
class LogSink : public TableSink {
  public:
    QStringList log;
    qint64 lastDone = -1;
    bool offThread = false;
    int throwAtRow = -1;

    void header(int line, const QStringList &cells) override {
        take(u"header %1 %2"_s.arg(line).arg(cells.join(u',')));
    }
    void row(Table::Row &&row) override {
        if (rows++ == throwAtRow)
            throw std::runtime_error("the store gave up");
        take(u"row %1 %2"_s.arg(row.line).arg(row.cells.join(u',')));
    }
    void problem(RowProblem &&problem) override {
        take(u"problem %1 %2"_s.arg(problem.line).arg(problem.text));
    }
    void note(RowProblem &&note) override { take(u"note %1 %2"_s.arg(note.line).arg(note.text)); }
    void progress(qint64 done, qint64 total) override {
        offThread = offThread || QThread::currentThread() != owner;
        QVERIFY(done >= lastDone && total == 10000);
        lastDone = done;
    }

  private:
    void take(const QString &entry) {
        offThread = offThread || QThread::currentThread() != owner;
        log << entry;
    }
    QThread *owner = QThread::currentThread();
    int rows = 0;
};

// A header, a note, rows with a problem now and then, progress after each; a fault after `failAfter` rows.
RowSource Rows(int count, int failAfter = -1, std::atomic<int> *made = nullptr) {
    return [=](TableSink &sink) {
        sink.note({1, u"标题行"_s});
        sink.header(2, {u"图书编号"_s, u"书名"_s});
        for (int i = 0; i < count; ++i) {
            if (i == failAfter)
                throw TransferError(u"第 %1 行：文件坏了。"_s.arg(i + 3));
            if (i % 97 == 5)
                sink.problem({i + 3, u"不对"_s});
            else
                sink.row({i + 3, {u"B%1"_s.arg(i), sink.namesColumns({u"书名"_s}) ? u"书"_s : u"?"_s}});
            sink.progress(i + 1, 10000);
            if (made)
                ++*made;
        }
    };
}

}  // namespace

class tst_read_ahead : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void theSinkSeesWhatItWouldWithoutTheThread() {
        LogSink direct, ahead;
        Rows(10000)(direct);
        ReadAhead(Rows(10000))(ahead);
        QCOMPARE(ahead.log.size(), 10002);
        QCOMPARE(ahead.log, direct.log);
        QCOMPARE(ahead.lastDone, 10000);
        QVERIFY(!ahead.offThread);
    }

    // The rows before the fault go in first, as they would without the thread, then the fault.
    void aFaultWhileReadingArrivesAfterTheRowsBeforeIt() {
        LogSink sink;
        try {
            ReadAhead(Rows(10000, 3000))(sink);
            QFAIL("the fault was lost");
        } catch (const TransferError &e) {
            QCOMPARE(QString::fromUtf8(e.what()), u"第 3003 行：文件坏了。"_s);
        }
        QCOMPARE(sink.log.size(), 3002);
        QCOMPARE(sink.log.last(), u"row 3002 B2999,书"_s);
    }

    // The store failing stops the reading: it neither runs on to the end nor gets far ahead.
    void aFaultInTheSinkStopsTheReader() {
        LogSink sink;
        sink.throwAtRow = 10;
        std::atomic<int> made = 0;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ReadAhead(Rows(10'000'000, -1, &made))(sink));
        QVERIFY2(made < 20000, qPrintable(QString::number(made)));
    }
};

QTEST_GUILESS_MAIN(tst_read_ahead)
#include "tst_read_ahead.moc"
