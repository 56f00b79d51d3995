// A desk killed (SIGKILL) in the middle of its lends and returns: the file stays sound and holds
// each command whole or not at all.

#include "DeskProcess.h"
#include "TestLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <QtEndian>

using namespace Qt::Literals::StringLiterals;

namespace {

quint32 BigEndianAt(const QByteArray &bytes, qsizetype at) {
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

// Whether the kill fell inside a command's writes: a rollback journal left behind, or pages in the
// write-ahead log after its last commit (a frame of the log's present run whose commit mark is 0).
bool KilledInsideWrites(const QString &library) {
    if (QFileInfo(library + u"-journal"_s).size() > 0)
        return true;
    QFile log(library + u"-wal"_s);
    if (!log.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = log.readAll();
    if (bytes.size() < 32)
        return false;
    const qsizetype frame = 24 + qsizetype(BigEndianAt(bytes, 8));
    bool afterCommit = false;
    for (qsizetype at = 32; at + frame <= bytes.size(); at += frame) {
        if (BigEndianAt(bytes, at + 8) != BigEndianAt(bytes, 16) ||
            BigEndianAt(bytes, at + 12) != BigEndianAt(bytes, 20))
            break;
        afterCommit = BigEndianAt(bytes, at + 4) == 0;
    }
    return afterCommit;
}

}  // namespace

class tst_crash : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void killedDuringLendAndReturn() {
        // Told by the file's journal or log; on the server it is tst_server_outages'.
        if (TestLibrary::OnServer())
            QSKIP("the library file's journal");
        const int rounds = 150;
        TestLibrary lib;
        lib.addReader(u"R1"_s);
        lib.addReader(u"R2"_s, u"教师"_s, 1);
        lib.addBook(u"B1"_s);
        lib.addBook(u"B2"_s, u"书"_s, u"借出"_s);
        lib.addLoan(u"B2"_s, u"R2"_s, QDateTime::currentDateTime(), QDateTime::currentDateTime().addDays(60));
        QRandomGenerator random(20240901);
        int midCommand = 0;
        int lent = 0;
        for (int n = 0; n < rounds; ++n) {
            {
                DeskProcess desk(lib.directory());
                desk.send({u"cycle"_s, u"R1"_s, u"B1"_s});
                QVERIFY(desk.waitFor(u"CYCLING"_s));
                QThread::usleep(random.bounded(1000, 40000));
                desk.kill();
            }
            if (KilledInsideWrites(lib.filePath()))
                ++midCommand;

            const QStringList problems = BookkeepingProblems(lib.filePath());
            QVERIFY2(problems.isEmpty(), qPrintable(u"round %1: "_s.arg(n) + problems.join(u'\n')));
            const qint64 loans =
                lib.scalar(u"select count(*) from lendbook where 图书编号 = 'B1'"_s).toInteger();
            QVERIFY(loans == 0 || loans == 1);
            QCOMPARE(lib.scalar(u"select 借书数 from reader where 借书证号 = 'R1'"_s).toInteger(), loans);
            QCOMPARE(lib.scalar(u"select 状况 from book where 图书编号 = 'B1'"_s).toText(),
                     loans ? u"借出"_s : u"在馆"_s);
            lent += int(loans);
        }
        // The untouched loan is still there, and the desk works again.
        QCOMPARE(lib.scalar(u"select 借书者 from lendbook where 图书编号 = 'B2'"_s).toText(), u"R2"_s);
        DeskProcess desk(lib.directory());
        const bool wasLent = lib.count(u"lendbook"_s) == 2;
        const DeskReply after = desk.run({wasLent ? u"return"_s : u"lend"_s, u"R1"_s, u"B1"_s});
        QVERIFY2(after.ok, qPrintable(after.prompts.join(u'|')));
        // The kills fell all over the cycle: some left the book lent, some back. (The log takes a
        // command's pages in a few writes just before its commit mark, so only a few kills, often
        // none, land inside them, where a journal's writes took a good tenth.)
        QVERIFY2(lent > 0 && lent < rounds, qPrintable(QString::number(lent)));
        qInfo("%d kills, %d inside a command's writes, %d left the book lent", rounds, midCommand, lent);
    }
};

QTEST_GUILESS_MAIN(tst_crash)
#include "tst_crash.moc"
