// Two desks, two processes, one library file: the same book or number at the same moment.

#include "DeskProcess.h"
#include "TestLibrary.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// CountLoser compares only this fixed head with startsWith, so whatever details follow the colon
// and the blank do not matter.
const QString kFailureNotice = u"我们很抱歉的提示您系统发生了如下错误: "_s;

// One tally over all rounds of a test. Each loser adds one to refused or failed, while won is
// raised only in twoDesksLendTheSameBook; the other tests leave it 0.
struct Outcomes {
    int won = 0;
    int refused = 0;  // told by the command's own refusal
    int failed = 0;   // shown the failure notice (the other desk changed the row meanwhile)
};

// Both desks get their command before either is waited for; who is sent first alternates.
std::pair<DeskReply, DeskReply> Race(DeskProcess &a, const QStringList &forA, DeskProcess &b,
                                     const QStringList &forB, int round) {
    // Round 0 sends to a first, round 1 to b, and so on, so neither desk keeps the head start of
    // being sent first.
    if (round % 2) {
        b.send(forB);
        a.send(forA);
    } else {
        a.send(forA);
        b.send(forB);
    }
    // The replies are read in the order of the parameters, whichever desk was sent first, so
    // callers can bind the pair as (a's, b's) in each round.
    DeskReply ra = a.reply();
    DeskReply rb = b.reply();
    return {ra, rb};
}

// The loser's answer: the command's refusal or the failure notice, never anything else.
bool CountLoser(const DeskReply &loser, const QString &refusal, Outcomes &outcomes) {
    // A loser shows exactly one prompt. The test also keeps last() below from being asked of an
    // empty list.
    if (loser.prompts.size() != 1)
        return false;
    if (loser.last() == refusal) {
        ++outcomes.refused;
        return true;
    }
    if (loser.last().startsWith(kFailureNotice)) {
        ++outcomes.failed;
        return true;
    }
    return false;
}

// For failure messages: a reply that is ok with one prompt reads "[ok] 借阅成功", and several prompts
// are parted by " | ".
QString Shown(const DeskReply &r) {
    return u"[%1] %2"_s.arg(r.ok ? u"ok"_s : u"no"_s, r.prompts.join(u" | "_s));
}

}  // namespace

// Each test keeps one library and the same two desk processes through all its rounds, and gives
// every round a book or number of its own. What one round leaves behind therefore cannot decide
// the next, and the sums checked at the end cover all rounds together.
class tst_twodesks : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void twoDesksLendTheSameBook() {
        const int rounds = 200;
        TestLibrary lib;
        lib.addReader(u"R1"_s);
        lib.addReader(u"R2"_s);
        for (int n = 0; n < rounds; ++n)
            lib.addBook(u"B%1"_s.arg(n));
        DeskProcess one(lib.directory()), two(lib.directory());
        Outcomes outcomes;
        for (int n = 0; n < rounds; ++n) {
            const QString book = u"B%1"_s.arg(n);
            const auto [a, b] = Race(one, {u"lend"_s, u"R1"_s, book}, two, {u"lend"_s, u"R2"_s, book}, n);
            QVERIFY2(a.finished && b.finished, qPrintable(Shown(a) + Shown(b)));
            // Exactly one desk may win: two successes would be one book lent twice, two failures a
            // free book nobody got.
            QVERIFY2(a.ok != b.ok, qPrintable(u"round %1: "_s.arg(n) + Shown(a) + Shown(b)));
            const DeskReply &winner = a.ok ? a : b;
            QCOMPARE(winner.prompts, QStringList{u"借阅成功"_s});
            QVERIFY2(CountLoser(a.ok ? b : a, u"图书已经借出"_s, outcomes), qPrintable(Shown(a.ok ? b : a)));
            ++outcomes.won;

            // The stored rows are asked, not the desks: one loan, and its borrower is the reader
            // of the desk that reported success.
            Recordset loans = lib.query(u"select * from lendbook where 图书编号 = ?"_s, {book});
            QCOMPARE(loans.RecordCount(), 1);
            QCOMPARE(loans.Field(u"借书者"_s).toText(), a.ok ? u"R1"_s : u"R2"_s);
        }
        QCOMPARE(BookkeepingProblems(lib.filePath()), QStringList());
        // R1 and R2 may share the wins in any proportion, but their counts together must be 200,
        // one for each round. A count overwritten by the other desk would make the sum too small.
        QCOMPARE(lib.scalar(u"select sum(借书数) from reader"_s).toInteger(), rounds);
        qInfo("%d rounds: %d refused as lent out, %d failed on the changed row", rounds, outcomes.refused,
              outcomes.failed);
    }

    void aLendRacesAReturnOfTheSameBook() {
        const int rounds = 100;
        TestLibrary lib;
        // R1 starts with a count of 100 to match the 100 loans added below, so the bookkeeping is
        // sound before the race begins.
        lib.addReader(u"R1"_s, u"学生"_s, rounds);
        lib.addReader(u"R2"_s);
        const QDateTime now = QDateTime::currentDateTime();
        for (int n = 0; n < rounds; ++n) {
            lib.addBook(u"B%1"_s.arg(n), u"书"_s, u"借出"_s);
            lib.addLoan(u"B%1"_s.arg(n), u"R1"_s, now.addDays(-1), now.addDays(20));
        }
        DeskProcess returning(lib.directory()), lending(lib.directory());
        int lentAgain = 0;
        Outcomes outcomes;
        for (int n = 0; n < rounds; ++n) {
            const QString book = u"B%1"_s.arg(n);
            const auto [r, l] =
                Race(returning, {u"return"_s, u"R1"_s, book}, lending, {u"lend"_s, u"R2"_s, book}, n);
            // The return must succeed in every round. Only the lend depends on timing: it wins if
            // it sees the book already back, otherwise it has to lose in one of the two allowed
            // ways.
            QVERIFY2(r.ok, qPrintable(Shown(r)));
            QCOMPARE(r.prompts, QStringList{u"还书成功"_s});
            if (l.ok) {
                QCOMPARE(l.prompts, QStringList{u"借阅成功"_s});
                ++lentAgain;
            } else {
                QVERIFY2(CountLoser(l, u"图书已经借出"_s, outcomes), qPrintable(Shown(l)));
            }
            Recordset loans = lib.query(u"select * from lendbook where 图书编号 = ?"_s, {book});
            QCOMPARE(loans.RecordCount(), l.ok ? 1 : 0);
            QCOMPARE(lib.scalar(u"select 状况 from book where 图书编号 = ?"_s, {book}).toText(),
                     l.ok ? u"借出"_s : u"在馆"_s);
        }
        QCOMPARE(BookkeepingProblems(lib.filePath()), QStringList());
        // R1 started at 100 and gave back one book in each of 100 rounds. Any lost update would
        // leave a number above 0.
        QCOMPARE(lib.scalar(u"select 借书数 from reader where 借书证号 = 'R1'"_s).toInteger(), 0);
        qInfo("%d rounds: lent again after the return %d times, refused %d, failed %d", rounds, lentAgain,
              outcomes.refused, outcomes.failed);
    }

    void twoDesksAddTheSameNumber_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("book") << u"addbook"_s << u"book"_s << u"图书编号"_s << u"新图书添加成功！"_s
                              << u"已有这个图书编号"_s;
        QTest::newRow("reader") << u"addreader"_s << u"reader"_s << u"借书证号"_s << u"新读者添加成功！"_s
                                << u"已有这个读者编号"_s;
    }
    void twoDesksAddTheSameNumber() {
        QFETCH(QString, command);
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, added);
        QFETCH(QString, refusal);
        const int rounds = 100;
        TestLibrary lib;
        DeskProcess one(lib.directory()), two(lib.directory());
        Outcomes outcomes;
        for (int n = 0; n < rounds; ++n) {
            const QString number = u"N%1"_s.arg(n);
            const auto [a, b] = Race(one, {command, number}, two, {command, number}, n);
            QVERIFY2(a.finished && b.finished, qPrintable(Shown(a) + Shown(b)));
            // The reader window asks first; its question is the first prompt of both desks.
            const QString first = command == u"addreader" ? a.prompts.value(0) : QString();
            // Drops the reader window's question, so that both commands can be judged by the
            // answer alone. For books first is empty and mid(0) keeps the whole list.
            const auto answer = [&](const DeskReply &r) { return r.prompts.mid(first.isEmpty() ? 0 : 1); };
            // Success is read from the prompts here and not from ok: the answer must be the one
            // message of success and nothing else.
            const bool aAdded = answer(a) == QStringList{added};
            const bool bAdded = answer(b) == QStringList{added};
            QVERIFY2(aAdded != bAdded, qPrintable(u"round %1: "_s.arg(n) + Shown(a) + Shown(b)));
            // A copy, because the question has to be cut off before CountLoser sees it; with two
            // prompts it would be turned down.
            DeskReply loser = aAdded ? b : a;
            loser.prompts = answer(loser);
            QVERIFY2(CountLoser(loser, refusal, outcomes), qPrintable(Shown(loser)));
            // Table and column names cannot be bound as parameters, so they are put into the text
            // from the test's own rows; the number is bound.
            QCOMPARE(lib.scalar(u"select count(*) from %1 where %2 = ?"_s.arg(table, column), {number})
                         .toInteger(),
                     1);
        }
        QCOMPARE(lib.count(table), rounds);
        qInfo("%d rounds: refused as existing %d, failed on the store's unique number %d", rounds,
              outcomes.refused, outcomes.failed);
    }
};

QTEST_GUILESS_MAIN(tst_twodesks)
#include "tst_twodesks.moc"
