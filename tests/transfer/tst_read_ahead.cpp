// A file read on threads of their own: the sink sees what it would see without them, on its own
// thread, and a fault on either side ends both.

#include "transfer/ReadAhead.h"
#include "transfer/TransferError.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <new>

using namespace Qt::Literals::StringLiterals;

// Once set on a thread, that thread's next allocation fails.
thread_local bool failNextAllocation = false;

void *operator new(std::size_t size) {
    if (failNextAllocation) {
        failNextAllocation = false;
        throw std::bad_alloc();
    }
    if (void *p = std::malloc(size > 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}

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
    void record(NamedRow &&row) override {
        QStringList fields;
        for (const auto &[name, value] : row.fields)
            fields << name + u'=' + value;
        take(u"record %1 %2"_s.arg(row.line).arg(fields.join(u',')));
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

// Piece i: ten records, the later pieces read the sooner, so that they are done out of order; a
// fault in piece `faultAt`.
void Piece(std::size_t piece, TableSink &sink, int faultAt) {
    QThread::usleep(unsigned(20 - piece) * 300);
    const int first = int(piece) * 10 + 1;
    if (int(piece) == faultAt)
        throw TransferError(u"第 %1 条记录读不出来。"_s.arg(first));
    for (int r = first; r < first + 10; ++r) {
        if (r % 7 == 0)
            sink.problem({r, u"不对"_s});
        else
            sink.record({r, {{u"书名"_s, u"书%1"_s.arg(r)}, {u"作者"_s, u"某"_s}}});
    }
    sink.progress(first + 9, 10000);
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

    // Handing the last rows over fails (no memory left on the reading thread): the caller is told,
    // and the process goes on.
    void aFaultAfterTheReadingReachesTheCaller() {
        LogSink sink;
        const RowSource source = [](TableSink &ahead) {
            ahead.header(1, {u"图书编号"_s});
            ahead.row({2, {u"B1"_s}});
            failNextAllocation = true;
        };
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, ReadAhead(source)(sink));
        QVERIFY(sink.log.isEmpty());
    }

    // Pieces read on several threads reach the sink in their order, a fault after the pieces
    // before it and nothing after.
    void piecesArriveInTheirOrder_data() {
        QTest::addColumn<int>("faultAt");
        QTest::newRow("all read") << -1;
        QTest::newRow("a fault in the eighth") << 7;
    }
    void piecesArriveInTheirOrder() {
        QFETCH(int, faultAt);
        constexpr std::size_t kPieces = 20;
        LogSink direct, ahead;
        for (std::size_t i = 0; i < kPieces && int(i) != faultAt; ++i)
            Piece(i, direct, faultAt);
        const RowSource source = ReadAheadInPieces(
            kPieces, [&](std::size_t piece, TableSink &sink) { Piece(piece, sink, faultAt); }, 4);
        if (faultAt < 0) {
            source(ahead);
            QCOMPARE(ahead.lastDone, qint64(kPieces * 10));
        } else {
            QVERIFY_THROWS_EXCEPTION(TransferError, source(ahead));
        }
        QCOMPARE(ahead.log, direct.log);
        QVERIFY(!ahead.log.isEmpty());
        QVERIFY(!ahead.offThread);
    }

    // The sink failing stops every reading thread.
    void aFaultInTheSinkStopsThePieces() {
        LogSink sink;
        sink.throwAtRow = 0;
        std::atomic<int> read = 0;
        const RowSource source = ReadAheadInPieces(
            100'000,
            [&](std::size_t piece, TableSink &ahead) {
                ahead.row({int(piece), {u"B"_s}});
                ++read;
            },
            4);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, source(sink));
        QVERIFY2(read < 100, qPrintable(QString::number(read)));
    }
};

QTEST_GUILESS_MAIN(tst_read_ahead)
#include "tst_read_ahead.moc"
