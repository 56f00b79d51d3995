// Deleting books and readers against a real library file.

#include "Boxes.h"
#include "TestLibrary.h"
#include "core/gdeclar.h"
#include "records/DeleteCommands.h"

#include <QFile>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs DeleteBook and DeleteReader against a throwaway library. Both take the number typed twice,
// check the operator's grade in the global gdeclar, the two entries, the stored row and whether a
// loan stands in the way, and then ask before deleting. They return a FieldsAfter that says
// whether the typed fields are kept or cleared. Tests take a snapshot of the tables with Rows()
// once the fixture is complete and compare it after the command, which shows that refused
// deletions and neighbouring tables are left as they were.
const QString kTitle = u"系统提示"_s;
// Only the prompt is shared: the two commands show it under different titles, so each data slot
// builds its own box.
const QString kEnterTwice = u"请输入图书编号并确认"_s;
// Both commands use this text, so a reader's card typed differently is also reported as a book
// number.
const QString kMismatch =
    Box(u"两次输入的图书编号不一直，请重新输入"_s, MessageIcon::Stop, MessageButtons::Ok, kTitle);
const QString kBookOut = Box(u"图书不在馆，应先归还才能被删除。\r\n如图书丢失应先清除借书记录才可删除"_s,
                             MessageIcon::Information, MessageButtons::Ok, kTitle);
const QString kReaderHolds = Box(u"该读者有没有归还的书不能被删除\r\n如图书丢失应先清除借书记录才可删除"_s,
                                 MessageIcon::Information, MessageButtons::Ok, kTitle);
// The success boxes carry the title 系统通知, not the 系统提示 of the refusals.
const QString kBookDeleted =
    Box(u"删除图书成功!"_s, MessageIcon::Information, MessageButtons::Ok, u"系统通知"_s);
const QString kReaderDeleted =
    Box(u"删除读者成功!"_s, MessageIcon::Information, MessageButtons::Ok, u"系统通知"_s);

// A fixed moment, so the loan rows are the same on every run.
const QDateTime kLent(QDate(2026, 3, 2), QTime(9, 30));

// Every stored row of a table, as one text per row, to show what a command left untouched.
QStringList Rows(const TestLibrary &lib, const QString &table) {
    // Ordering by rowid makes two snapshots comparable as lists. The table name is joined into the
    // text because SQL cannot bind a name as a parameter; callers pass fixed names.
    return lib.rows(u"select * from "_s + table + u" order by rowid"_s);
}

}  // namespace

class tst_delete : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // The window opens only past the delete gate.
    void init() { gdeclar.gUserGrade = UserGrade::Administrator; }
    // The grade is global state and would leak into the next test. Qt Test also runs cleanup after
    // a failed test, so the reset does not depend on the outcome.
    void cleanup() { gdeclar = AppState{}; }

    // A re-login since the window opened (pending, or passed as an ordinary operator) withdraws
    // the right: both commands are refused with the gate's own message before anything else.
    void deletionAfterAReloginIsRefused_data() {
        QTest::addColumn<int>("grade");
        QTest::addColumn<bool>("book");
        QTest::newRow("book, re-login pending") << int(UserGrade::Pending) << true;
        QTest::newRow("book, ordinary operator") << int(UserGrade::Ordinary) << true;
        QTest::newRow("reader, re-login pending") << int(UserGrade::Pending) << false;
        QTest::newRow("reader, ordinary operator") << int(UserGrade::Ordinary) << false;
    }
    void deletionAfterAReloginIsRefused() {
        QFETCH(int, grade);
        QFETCH(bool, book);
        TestLibrary lib;
        lib.addBook(u"B1"_s);
        lib.addReader(u"R1"_s);
        const QStringList books = Rows(lib, u"book"_s);
        const QStringList readers = Rows(lib, u"reader"_s);
        // Overrides the administrator grade from init(), as a re-login would do while the window
        // is open.
        gdeclar.gUserGrade = UserGrade(grade);
        MessageRecorder rec;
        // A Yes is queued although no question is expected: if the gate let the command through,
        // the deletion would go ahead and the row comparisons below would catch it.
        rec.answer({MessageAnswer::Yes});
        const FieldsAfter after = book ? DeleteBook(u"B1"_s, u"B1"_s) : DeleteReader(u"R1"_s, u"R1"_s);
        QCOMPARE(after, FieldsAfter::Keep);
        QCOMPARE(
            Boxes(rec),
            QStringList{Box(u"您没有足够的权限来删除书籍或读者，请重新启动图书管理系统并以管理员身份登陆"_s,
                            MessageIcon::Stop, MessageButtons::Ok, kTitle)});
        QCOMPARE(Rows(lib, u"book"_s), books);
        QCOMPARE(Rows(lib, u"reader"_s), readers);
    }

    void bookRefusals_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("again");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("cleared");
        const QString enterTwice = Box(kEnterTwice, MessageIcon::Stop, MessageButtons::Ok, kTitle);
        // This box has no icon and falls back to the program's own title, unlike the matching box
        // for an unknown card.
        const QString unknown = Box(u"没有这个图书编号"_s, MessageIcon::None);
        QTest::newRow("first empty") << u""_s << u"B1"_s << enterTwice << false;
        QTest::newRow("second empty") << u"B1"_s << u""_s << enterTwice << false;
        // The two entries are compared exactly, although the lookup ignores letter case (b3 finds
        // B3 further down). A mismatch is also the one refusal that clears both fields.
        QTest::newRow("letter case differs") << u"b1"_s << u"B1"_s << kMismatch << true;
        QTest::newRow("a blank differs") << u"B1"_s << u"B1 "_s << kMismatch << true;
        QTest::newRow("unknown number") << u"B9"_s << u"B9"_s << unknown << false;
        // The entries agree, so the first check passes; the lookup then fails because the leading
        // blank counts and only B1 is stored.
        QTest::newRow("blanks are not trimmed") << u" B1"_s << u" B1"_s << unknown << false;
        QTest::newRow("lent out") << u"B2"_s << u"B2"_s << kBookOut << false;
        // An empty status text is not 在馆, so the book counts as out. A status without a value is
        // treated differently: bookIsDeletedAfterTheQuestion expects that book to be deletable.
        QTest::newRow("empty status text") << u"b3"_s << u"b3"_s << kBookOut << false;
    }
    void bookRefusals() {
        QFETCH(QString, typed);
        QFETCH(QString, again);
        QFETCH(QString, expected);
        QFETCH(bool, cleared);
        TestLibrary lib;
        lib.addBook(u"B1"_s);
        lib.addBook(u"B2"_s, u"借出的书"_s, u"借出"_s);
        lib.addBook(u"B3"_s, u"状况为空"_s, u""_s);
        lib.addLoan(u"B2"_s, u"R1"_s, kLent, kLent.addDays(30));
        const QStringList books = Rows(lib, u"book"_s);
        MessageRecorder rec;
        const FieldsAfter after = DeleteBook(typed, again);
        // No answer is queued and one box is expected, so each refusal has to come before the
        // question.
        QCOMPARE(Boxes(rec), QStringList{expected});
        QCOMPARE(after, cleared ? FieldsAfter::ClearBoth : FieldsAfter::Keep);
        QCOMPARE(Rows(lib, u"book"_s), books);
        QCOMPARE(lib.count(u"lendbook"_s), 1);
    }

    void readerRefusals_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("again");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("cleared");
        // The reader command speaks of the book number too, and its empty-field box has no title.
        const QString enterTwice = Box(kEnterTwice, MessageIcon::Stop);
        // Has the Stop icon and the 系统提示 title, where the book command shows a plain box.
        const QString unknown = Box(u"没有这个借书证号"_s, MessageIcon::Stop, MessageButtons::Ok, kTitle);
        QTest::newRow("first empty") << u""_s << u"R1"_s << enterTwice << false;
        QTest::newRow("second empty") << u"R1"_s << u""_s << enterTwice << false;
        QTest::newRow("letter case differs") << u"r1"_s << u"R1"_s << kMismatch << true;
        QTest::newRow("unknown card") << u"R9"_s << u"R9"_s << unknown << false;
        // Typed in lower case to show that the card lookup ignores letter case too.
        QTest::newRow("holds two books") << u"r2"_s << u"r2"_s << kReaderHolds << false;
    }
    void readerRefusals() {
        QFETCH(QString, typed);
        QFETCH(QString, again);
        QFETCH(QString, expected);
        QFETCH(bool, cleared);
        TestLibrary lib;
        lib.addReader(u"R1"_s);
        // The reader's own count says 2, yet no loan row is added: the refusal must come from the
        // count stored with the reader, not from lendbook.
        lib.addReader(u"R2"_s, u"教师"_s, 2);
        const QStringList readers = Rows(lib, u"reader"_s);
        MessageRecorder rec;
        const FieldsAfter after = DeleteReader(typed, again);
        QCOMPARE(Boxes(rec), QStringList{expected});
        QCOMPARE(after, cleared ? FieldsAfter::ClearBoth : FieldsAfter::Keep);
        QCOMPARE(Rows(lib, u"reader"_s), readers);
    }

    void bookIsDeletedAfterTheQuestion_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("statusHasValue");
        QTest::addColumn<MessageAnswer>("answer");
        // The number is typed as ab1 while AB1 is stored; the question must repeat what was typed,
        // and the stored row must still be the one that goes.
        QTest::newRow("typed in lower case") << u"AB1"_s << u"ab1"_s << true << MessageAnswer::Yes;
        // A null status does not block the deletion, in contrast to the empty text in
        // bookRefusals.
        QTest::newRow("status holds no value") << u"AB1"_s << u"AB1"_s << false << MessageAnswer::Yes;
        QTest::newRow("blanks and apostrophe") << u" O'1 "_s << u" o'1 "_s << true << MessageAnswer::Yes;
        QTest::newRow("answer No") << u"AB1"_s << u"AB1"_s << true << MessageAnswer::No;
    }
    void bookIsDeletedAfterTheQuestion() {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, statusHasValue);
        QFETCH(MessageAnswer, answer);
        TestLibrary lib;
        // 出版社 holds no value: it adds nothing to the question.
        lib.exec(
            u"insert into book (图书编号, \"ISBN\", 书名, 作者, 出版社, 状况) values (?, ?, ?, ?, NULL, ?)"_s,
            {stored, u"7-02"_s, u"红楼梦"_s, u"曹雪芹"_s, statusHasValue ? Value(u"在馆"_s) : Value::Null()});
        // A bystander: a deletion that reached too far would take this row as well.
        lib.addBook(u"B2"_s);
        // A stale loan row under the same number stays: lendbook is not this command's business.
        lib.addLoan(stored, u"R1"_s, kLent, kLent.addDays(30));
        const QStringList loans = Rows(lib, u"lendbook"_s);
        MessageRecorder rec;
        rec.answer({answer});
        QCOMPARE(DeleteBook(typed, typed), FieldsAfter::Keep);
        // Built around the typed number, not the stored one. The publisher is null, so 出版社 is
        // followed by blanks only.
        const QString question = Box(u"确认要删除: 编号  "_s + typed +
                                         u"  书名  红楼梦  ISBN  7-02  作者  曹雪芹  出版社   的图书么？"_s,
                                     MessageIcon::Question, MessageButtons::YesNo, kTitle);
        const bool yes = answer == MessageAnswer::Yes;
        QCOMPARE(Boxes(rec), (yes ? QStringList{question, kBookDeleted} : QStringList{question}));
        QCOMPARE(rec.problems(), QStringList());
        // Two books are stored at the start, so a Yes leaves one and a No leaves both.
        QCOMPARE(lib.count(u"book"_s), yes ? 1 : 2);
        // A count of 1 would also fit if the wrong book had gone; this makes sure that B2 is the
        // one left.
        QCOMPARE(lib.scalar(u"select count(*) from book where 图书编号 = 'B2'"_s).toInteger(), 1);
        QCOMPARE(Rows(lib, u"lendbook"_s), loans);
    }

    void readerIsDeletedAfterTheQuestion_data() {
        QTest::addColumn<bool>("countHasValue");
        QTest::addColumn<MessageAnswer>("answer");
        QTest::newRow("no books") << true << MessageAnswer::Yes;
        // A count without a value is taken as no books held, so the reader can be deleted.
        QTest::newRow("count holds no value") << false << MessageAnswer::Yes;
        QTest::newRow("answer No") << true << MessageAnswer::No;
    }
    void readerIsDeletedAfterTheQuestion() {
        QFETCH(bool, countHasValue);
        QFETCH(MessageAnswer, answer);
        TestLibrary lib;
        // 班级 holds no value: it adds nothing to the question.
        lib.exec(
            u"insert into reader (借书证号, 姓名, 性别, 身份, 班级, 借书数) values ('S1', '李四', '女', '教师', NULL, ?)"_s,
            {countHasValue ? Value(0) : Value::Null()});
        lib.addReader(u"S2"_s);
        lib.addBook(u"B1"_s, u"书"_s, u"借出"_s);
        // S1 has a loan row although the stored count is 0 or null. The deletion goes ahead
        // regardless, and the loan and the book's status 借出 must both stay as they are.
        lib.addLoan(u"B1"_s, u"S1"_s, kLent, kLent.addDays(60));
        const QStringList loans = Rows(lib, u"lendbook"_s);
        const QStringList books = Rows(lib, u"book"_s);
        MessageRecorder rec;
        rec.answer({answer});
        QCOMPARE(DeleteReader(u"s1"_s, u"s1"_s), FieldsAfter::Keep);
        // The card appears as typed, s1, though S1 is stored; the null class leaves only blanks
        // after 班级.
        const QString question =
            Box(u"确认要删除:  借书证号  s1  姓名  李四  班级    身份  教师  性别  女 的读者么？"_s,
                MessageIcon::Question, MessageButtons::YesNo, kTitle);
        const bool yes = answer == MessageAnswer::Yes;
        QCOMPARE(Boxes(rec), (yes ? QStringList{question, kReaderDeleted} : QStringList{question}));
        QCOMPARE(lib.count(u"reader"_s), yes ? 1 : 2);
        // Leaves S1 out of the query, so the check holds for both answers and shows that the other
        // reader was not touched.
        QCOMPARE(lib.scalar(u"select 借书证号 from reader where 借书证号 <> 'S1'"_s).toText(), u"S2"_s);
        QCOMPARE(Rows(lib, u"lendbook"_s), loans);
        QCOMPARE(Rows(lib, u"book"_s), books);
    }

    void secondPressFindsNoBook() {
        TestLibrary lib;
        lib.addBook(u"B1"_s);
        MessageRecorder rec;
        // One answer is enough: the second press finds no row and ends before the question.
        rec.answer({MessageAnswer::Yes});
        DeleteBook(u"B1"_s, u"B1"_s);
        // Drops the question and the success box of the first press, so the final comparison sees
        // the second press alone.
        rec.messages.clear();
        DeleteBook(u"B1"_s, u"B1"_s);
        QCOMPARE(Boxes(rec), QStringList{Box(u"没有这个图书编号"_s, MessageIcon::None)});
    }

    void storeFailureIsReportedAndTheRowStays_data() {
        QTest::addColumn<bool>("book");
        QTest::addColumn<QString>("fixture");
        QTest::newRow("book, file missing") << true << u"missing"_s;
        QTest::newRow("reader, file missing") << false << u"missing"_s;
        // Another program changes the row while the question is open: the deletion is refused.
        QTest::newRow("book changed meanwhile") << true << u"changed"_s;
        QTest::newRow("reader changed meanwhile") << false << u"changed"_s;
    }
    void storeFailureIsReportedAndTheRowStays() {
        QFETCH(bool, book);
        QFETCH(QString, fixture);
        TestLibrary lib;
        // Book and reader share the key K1, so a command working on the wrong table would still
        // find a row, and the counts at the end would show the loss.
        lib.addBook(u"K1"_s);
        lib.addReader(u"K1"_s);
        MessageRecorder rec;
        if (fixture == u"missing") {
            QVERIFY(QFile::remove(lib.filePath()));
        } else {
            rec.answer({MessageAnswer::Yes});
            // Runs while the command is showing a box. The change is made at the Yes/No question,
            // when the command has already read the row, so its picture of the row is out of date
            // when it deletes. The test on the buttons keeps the later failure report from
            // triggering a second update. The lambda holds references to locals, which outlive the
            // call below.
            rec.onShow = [&](const Message &m) {
                if (m.buttons == MessageButtons::YesNo)
                    lib.exec(book ? u"update book set 书名 = '别处改过'"_s
                                  : u"update reader set 姓名 = '别处改过'"_s);
            };
        }
        if (book)
            DeleteBook(u"K1"_s, u"K1"_s);
        else
            DeleteReader(u"K1"_s, u"K1"_s);
        // Guards the calls to last() that follow, which must not be made on an empty list.
        QVERIFY(!rec.messages.isEmpty());
        // GeneralFailureDescription gives a null text for any other kind of box, so this one check
        // demands both the failure notice and a description inside it.
        QVERIFY2(!GeneralFailureDescription(rec.messages.last()).isEmpty(),
                 qPrintable(Describe(rec.messages.last())));
        // With the file gone the command fails before it can ask, which leaves the report alone;
        // otherwise the question and the report make two.
        QCOMPARE(rec.messages.size(), fixture == u"missing" ? 1 : 2);
        QCOMPARE(rec.problems(), QStringList());
        // The counts need the file, so they are taken only where it still exists.
        if (fixture != u"missing") {
            QCOMPARE(lib.count(u"book"_s), 1);
            QCOMPARE(lib.count(u"reader"_s), 1);
        }
    }
};

QTEST_GUILESS_MAIN(tst_delete)
#include "tst_delete.moc"
