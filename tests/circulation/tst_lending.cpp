// Lending and returning against a real library file, with the clock and the message box replaced.

#include "MessageRecorder.h"
#include "TestLibrary.h"
#include "circulation/Lending.h"
#include "core/Clock.h"
#include "core/OpenLibrary.h"
#include "core/gdeclar.h"
#include "db/Schema.h"
#include "db/Store.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::Literals::StringLiterals;

// Calls LendBook and ReturnBook on a library file and checks three results together: the returned
// bool, the boxes shown, and the rows of reader, book and lendbook. Each test fills a Desk, often
// takes a snapshot with rows(), makes the call and compares. Expected and recorded boxes pass
// through the same Describe, so they compare as text. Rules and clock are program-wide, so a Desk
// sets them when created and drops the clock at its end. Answers to questions must be queued
// before the call, because the question is asked inside it.
Q_DECLARE_METATYPE(Value)
Q_DECLARE_METATYPE(MessageAnswer)

namespace {

#ifdef Q_OS_WIN
// One of the user's regional settings (Control Panel), changed for a test and put back after it.
class RegionalSetting {
  public:
    // The old value is read before the new one is written, since it could not be recovered
    // afterwards. If Windows refuses the new value, changed_ stays false.
    RegionalSetting(LCTYPE type, const wchar_t *value) : type_(type) {
        wchar_t saved[80] = {};
        GetLocaleInfoW(LOCALE_USER_DEFAULT, type_, saved, 80);
        saved_ = saved;
        changed_ = SetLocaleInfoW(LOCALE_USER_DEFAULT, type_, value) != 0;
    }
    // Runs on an early return from a failed check too, so the user's own setting comes back.
    // Nothing is written when the change was never made.
    ~RegionalSetting() {
        if (changed_)
            SetLocaleInfoW(LOCALE_USER_DEFAULT, type_, saved_.c_str());
    }
    // Has to be checked before relying on the setting, because the constructor reports a refusal
    // in no other way.
    bool changed() const { return changed_; }

  private:
    LCTYPE type_;
    std::wstring saved_;
    bool changed_ = false;
};
#endif

const QDateTime kNow(QDate(2024, 3, 5), QTime(10, 15, 30));
// The title most boxes of these two operations carry. Expected boxes with another title, such as
// ProgramTitle, pass it to Shown explicitly.
const QString kTitle = u"系统提示"_s;

// One library desk: a library file whose rule row is also the rules in force, a clock and the boxes.
struct Desk {
    // The order is teacher limit, student limit, teacher days, student days, so the default means
    // 10 books for 60 days and 5 books for 30. The same numbers go into the file and into gdeclar.
    // qint16 keeps test values such as 256, 300 and -1 unchanged, which a byte could not hold.
    explicit Desk(QList<qint64> rule = {10, 5, 60, 30}) : lib(rule) {
        gdeclar.gMaxBooks = {qint16(rule[0]), qint16(rule[1])};
        gdeclar.gLoanDays = {qint16(rule[2]), qint16(rule[3])};
        // The clock reads the member at each call, so assigning desk.now moves time for the code
        // under test. It holds a pointer to this desk, which therefore must stay where it was
        // built.
        SetClockForTesting([this] { return now; });
    }
    // The installed clock points into this object and must not be called once it is gone.
    ~Desk() { SetClockForTesting({}); }

    // Every row of the three circulation tables, for "nothing changed" comparisons.
    QStringList rows() const {
        // Rows are read in rowid order and carry their table's name, so two snapshots are equal
        // only if the same rows hold the same values, and a difference shows where it lies.
        QStringList out;
        for (const QString &table : {u"reader"_s, u"book"_s, u"lendbook"_s}) {
            for (const QString &row : lib.rows(u"select * from "_s + table + u" order by rowid"_s))
                out << table + u": "_s + row;
        }
        return out;
    }
    qint64 held(const QString &card) const {
        return lib.scalar(u"select 借书数 from reader where 借书证号 = ?"_s, {card}).toInteger();
    }
    QString status(const QString &book) const {
        return lib.scalar(u"select 状况 from book where 图书编号 = ?"_s, {book}).toText();
    }
    // Makes the next store into `table` fail the way a full disk or a broken file would.
    void failOn(const QString &event) const {
        // The event is the trigger's own wording, such as "insert on lendbook". In SQLite,
        // raise(abort) undoes the failing statement but leaves the transaction and its earlier
        // statements standing, so the code under test has to roll those back itself. The trigger
        // name is fixed, which allows one failure per desk.
        lib.exec(u"create trigger injected_failure before "_s + event +
                 u" begin select raise(abort, '磁盘已满'); end"_s);
    }

    TestLibrary lib;
    MessageRecorder messages;
    // Starts at kNow and can be moved by a test to let time pass between two calls.
    QDateTime now = kNow;
};

// Builds the expected text of a box with only an OK button. Questions with Yes and No are
// described in full where they are expected.
QString Shown(const QString &prompt, MessageIcon icon, const QString &title = kTitle) {
    return Describe(Message{prompt, icon, MessageButtons::Ok, title});
}

// With no box or several, the count is returned instead, for example "0 messages". The comparison
// then fails with a readable reason, and first() is never called on an empty list.
QString OnlyMessage(const MessageRecorder &recorder) {
    if (recorder.messages.size() != 1)
        return u"%1 messages"_s.arg(recorder.messages.size());
    return Describe(recorder.messages.first());
}

// The limit in force is written between these two parts, so a test for 5 books and one for 0 books
// can share them.
const QString kLimitPrefix = u"已经超过最大借书数 "_s;
const QString kLimitSuffix = u"不能继续借书，请先归还部分图书"_s + CrLf + u"借书没有成功"_s;
const QString kGeneralPrefix = u"我们很抱歉的提示您系统发生了如下错误: "_s;
const QString kGeneralSuffix = u"您所在的修改没有能够完成如有任何问题请与开发人员联系"_s;

// The error text in the middle varies, so only the fixed ends are compared. The size test demands
// at least one character between them: a box that lost its description does not count.
bool IsGeneralFailure(const Message &m) {
    return m.prompt.startsWith(kGeneralPrefix) && m.prompt.endsWith(kGeneralSuffix) &&
           m.prompt.size() > kGeneralPrefix.size() + kGeneralSuffix.size() && m.icon == MessageIcon::Stop &&
           m.buttons == MessageButtons::Ok && m.title == ProgramTitle;
}

// The description and the number of a DatabaseFailureNotice, or nothing when the box is not one.
std::optional<std::pair<QString, QString>> DatabaseFailure(const Message &m) {
    // Anchored at both ends, so text before or after the notice makes it fail. The dot also
    // matches line breaks, because a description may span lines. The first capture is that
    // description and the second the number, with an optional minus sign.
    static const QRegularExpression form(
        u"^很抱歉告诉您： 据库发生如下错误:  (.*)\r\n错误号码:  (-?\\d+)\r\n"_s
        u"请重新启动数据库软件如故障依然发生请与供应商联系$"_s,
        QRegularExpression::DotMatchesEverythingOption);
    const auto match = form.match(m.prompt);
    // The wording alone is not enough: icon, button and title must fit as well.
    if (!match.hasMatch() || m.icon != MessageIcon::Stop || m.buttons != MessageButtons::Ok ||
        m.title != u"数据库读写错误")
        return std::nullopt;
    return std::pair{match.captured(1), match.captured(2)};
}

// Takes back a book lent at midnight and due at 14:05:09 long ago, answering the fine question No.
bool ReturnOverdueLoanUnpaid(Desk &desk) {
    desk.lib.addReader(u"R1"_s, u"学生"_s, 1);
    desk.lib.addBook(u"B1"_s, u"书"_s, u"借出"_s);
    desk.lib.addLoan(u"B1"_s, u"R1"_s, QDateTime(QDate(2024, 1, 5), QTime(0, 0)),
                     QDateTime(QDate(2024, 2, 4), QTime(14, 5, 9)));
    // Queued before the call, since ReturnBook asks its question before it comes back.
    desk.messages.answer({MessageAnswer::No});
    // The refusal is passed on, so callers check for false and then examine the recorded question.
    return ReturnBook(u"R1"_s, u"B1"_s);
}

}  // namespace

// Each group pairs a _data function with the test of the same name: Qt Test runs the test once per
// row, and every row starts from a fresh Desk or recorder.
class tst_lending : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // -- Lending ---------------------------------------------------------------------------------

    void lendRefusals_data() {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("book");
        QTest::addColumn<qint64>("held");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("loanDueIn");  // seconds from now of R1's earlier loan; 0 = none
        QTest::addColumn<QString>("expected");

        // Boxes are described here in full, icon and title included, so a row fails even if only
        // the icon of a refusal is wrong.
        const QString notFound = Shown(u"错误的图书号或图书证号码"_s, MessageIcon::Stop);
        const QString atLimit = Shown(kLimitPrefix + u"5"_s + kLimitSuffix, MessageIcon::Exclamation);
        const QString lentOut = Shown(u"图书已经借出"_s, MessageIcon::Information);
        const QString overdue = Shown(u"有图书过期，请先归还图书并不交罚款"_s, MessageIcon::Stop);
        const QString enterBoth = Shown(u"请输入借书证号和所借图书编号"_s, MessageIcon::Information);
        const QString in = u"在馆"_s, out = u"借出"_s;

        QTest::newRow("no card") << u""_s << u"B1"_s << qint64(0) << in << 0 << enterBoth;
        QTest::newRow("no book") << u"R1"_s << u""_s << qint64(0) << in << 0 << enterBoth;
        // A single space is not empty, so it passes the check for missing input and fails only at
        // the lookup.
        QTest::newRow("blank card is looked up") << u" "_s << u"B1"_s << qint64(0) << in << 0 << notFound;
        QTest::newRow("unknown reader") << u"R9"_s << u"B1"_s << qint64(0) << in << 0 << notFound;
        QTest::newRow("unknown book") << u"R1"_s << u"B9"_s << qint64(0) << in << 0 << notFound;
        // Pasted into the SQL text, this card number would make the condition true for every
        // reader. Taken as a plain value it matches nobody.
        QTest::newRow("quote is plain text")
            << u"R1' or '1'='1"_s << u"B1"_s << qint64(0) << in << 0 << notFound;
        // The limit is reached at equality: a student with 5 of 5 books is refused, and so is one
        // whose count already stands at 7.
        QTest::newRow("at the limit") << u"R1"_s << u"B1"_s << qint64(5) << in << 0 << atLimit;
        QTest::newRow("over the limit") << u"R1"_s << u"B1"_s << qint64(7) << in << 0 << atLimit;
        // The rows with two faults at once fix the order of the checks: limit, then the book's
        // status, then overdue loans. Here 5 books are held and B1 is out, and the limit is what
        // gets reported.
        QTest::newRow("limit before status") << u"R1"_s << u"B1"_s << qint64(5) << out << 0 << atLimit;
        QTest::newRow("lent out") << u"R1"_s << u"B1"_s << qint64(4) << out << 0 << lentOut;
        QTest::newRow("status before overdue") << u"R1"_s << u"B1"_s << qint64(1) << out << -60 << lentOut;
        QTest::newRow("overdue loan") << u"R1"_s << u"B1"_s << qint64(1) << in << -60 << overdue;
        QTest::newRow("limit before overdue") << u"R1"_s << u"B1"_s << qint64(5) << in << -60 << atLimit;
    }
    void lendRefusals() {
        QFETCH(QString, card);
        QFETCH(QString, book);
        QFETCH(qint64, held);
        QFETCH(QString, status);
        QFETCH(int, loanDueIn);
        QFETCH(QString, expected);

        Desk desk;
        desk.lib.addReader(u"R1"_s, u"学生"_s, held);
        desk.lib.addBook(u"B1"_s, u"书"_s, status);
        // The earlier loan is of B0, so a reader can have an overdue book while B1, the one asked
        // for, is still in the library.
        desk.lib.addBook(u"B0"_s, u"书"_s, u"借出"_s);
        // A negative number puts the due time in the past: -60 means due one minute before kNow.
        if (loanDueIn != 0)
            desk.lib.addLoan(u"B0"_s, u"R1"_s, kNow.addDays(-30), kNow.addSecs(loanDueIn));
        // Taken after the setup and before the call, so a refusal that wrote anything at all shows
        // up below.
        const QStringList before = desk.rows();

        QVERIFY(!LendBook(card, book));
        QCOMPARE(OnlyMessage(desk.messages), expected);
        QCOMPARE(desk.rows(), before);
    }

    void emptyFieldOpensNoConnection() {
        // No library file at all: only the prompt, no failure report.
        QTemporaryDir empty;
        // missingFileReportsTheFailure uses the same empty directory with both numbers given and
        // gets failure boxes. The input check must therefore come before the library is opened.
        SetLibraryDirectoryForTesting(empty.path());
        MessageRecorder messages;
        QVERIFY(!LendBook(QString(), u"B1"_s));
        QVERIFY(!ReturnBook(u"R1"_s, QString()));
        SetLibraryDirectoryForTesting(QString());
        QCOMPARE(messages.messages.size(), 2);
        QCOMPARE(Describe(messages.messages[0]),
                 Shown(u"请输入借书证号和所借图书编号"_s, MessageIcon::Information));
        // The wording is the same for both operations, but returning shows it under ProgramTitle.
        QCOMPARE(Describe(messages.messages[1]),
                 Shown(u"请输入借书证号和所借图书编号"_s, MessageIcon::Information, ProgramTitle));
    }

    void loanIsRecordedInAllThreeTables_data() {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<qint64>("held");
        QTest::addColumn<int>("days");
        // Rules: teachers 10 books for 60 days, students 5 for 30.
        QTest::newRow("student") << u"学生"_s << qint64(4) << 30;
        // 7 is above the student limit of 5 and below the teacher limit of 10, so this loan
        // succeeds only if the teacher rule is picked.
        QTest::newRow("teacher above the student limit") << u"教师"_s << qint64(7) << 60;
        QTest::newRow("empty identity counts as student") << u""_s << qint64(0) << 30;
        // The trailing space makes this identity differ from the teacher's, so the student period
        // of 30 days applies.
        QTest::newRow("identity compared exactly") << u"教师 "_s << qint64(0) << 30;
    }
    void loanIsRecordedInAllThreeTables() {
        QFETCH(QString, identity);
        QFETCH(qint64, held);
        QFETCH(int, days);
        Desk desk;
        desk.lib.addReader(u"R1"_s, identity, held);
        desk.lib.addBook(u"B1"_s);
        desk.lib.addBook(u"B2"_s);
        desk.lib.addReader(u"R2"_s);

        // Found whatever the letter case, stored as typed.
        QVERIFY(LendBook(u"r1"_s, u"b1"_s));
        QCOMPARE(OnlyMessage(desk.messages), Shown(u"借阅成功"_s, MessageIcon::Information));

        Recordset loan = desk.lib.query(u"select * from lendbook"_s);
        QCOMPARE(loan.RecordCount(), 1);
        // The reader and book rows hold R1 and B1, while the loan keeps the lower-case text that
        // was typed. ReturnBook compares exactly, so this spelling matters later; see
        // matchIsExact.
        QCOMPARE(loan.Field(u"图书编号"_s).toText(), u"b1"_s);
        QCOMPARE(loan.Field(u"借书者"_s).toText(), u"r1"_s);
        QCOMPARE(loan.Field(u"借书时间"_s).toText(), u"2024-03-05 10:15:30"_s);
        // Whole days are added and the time of day is kept: 30 days from 2024-03-05 10:15:30 is
        // 2024-04-04 10:15:30, and 60 days is 2024-05-04 at the same time.
        QCOMPARE(*loan.Field(u"还书时间"_s).toDateTime(),
                 QDateTime(kNow.date().addDays(days), QTime(10, 15, 30)));
        // The update on the reader row has to find R1 although r1 was typed, just as the lookup
        // did.
        QCOMPARE(desk.held(u"R1"_s), held + 1);
        QCOMPARE(desk.status(u"B1"_s), u"借出"_s);
        QCOMPARE(desk.lib.scalar(u"select 被借阅时间 from book where 图书编号 = 'B1'"_s).toText(),
                 u"2024-03-05 10:15:30"_s);
        // Nothing else moved.
        QCOMPARE(desk.status(u"B2"_s), u"在馆"_s);
        QCOMPARE(desk.held(u"R2"_s), 0);
        QVERIFY(desk.lib.scalar(u"select 被借阅时间 from book where 图书编号 = 'B2'"_s).isNull());
    }

    void overdueBoundary_data() {
        // Held as text rather than numbers so that a loan without a due time can stand in the same
        // list.
        QTest::addColumn<QStringList>("dueIn");  // seconds from now of each earlier loan; "-" has no due time
        QTest::addColumn<bool>("lends");
        QTest::newRow("due this second") << QStringList{u"0"_s} << true;
        QTest::newRow("due a second ago") << QStringList{u"-1"_s} << false;
        QTest::newRow("no due time") << QStringList{u"-"_s} << true;
        QTest::newRow("one overdue among several") << QStringList{u"86400"_s, u"-1"_s, u"5"_s} << false;
        QTest::newRow("all current") << QStringList{u"86400"_s, u"0"_s, u"-"_s} << true;
    }
    void overdueBoundary() {
        QFETCH(QStringList, dueIn);
        QFETCH(bool, lends);
        Desk desk;
        // The count matches the loans inserted below. With 3 at most it stays under the student
        // limit of 5, so only the due times can cause a refusal.
        desk.lib.addReader(u"R1"_s, u"学生"_s, dueIn.size());
        desk.lib.addBook(u"B1"_s);
        for (int i = 0; i < dueIn.size(); ++i) {
            const QString book = u"C%1"_s.arg(i);
            desk.lib.addBook(book, u"书"_s, u"借出"_s);
            // Written directly so that the due time can be null. The values go in the order book,
            // lending time, due time, borrower.
            desk.lib.exec(
                u"insert into lendbook values (?, ?, ?, ?)"_s,
                {book, kNow.addDays(-40),
                 dueIn[i] == u"-" ? Value::Null() : Value(kNow.addSecs(dueIn[i].toInt())), u"R1"_s});
        }
        QCOMPARE(LendBook(u"R1"_s, u"B1"_s), lends);
        QCOMPARE(desk.messages.messages.size(), 1);
        QCOMPARE(desk.messages.messages[0].prompt,
                 lends ? u"借阅成功"_s : u"有图书过期，请先归还图书并不交罚款"_s);
        // A refused attempt leaves the earlier loans alone; a successful one adds exactly one row.
        QCOMPARE(desk.lib.count(u"lendbook"_s), dueIn.size() + (lends ? 1 : 0));
    }

    void periodOfNoDaysFallsDueAtOnce() {
        // With a period of 0 days the due time equals the lending time, 10:15:30. A loan is
        // overdue only when its due time is earlier than now, so it becomes so one second later.
        Desk desk({10, 5, 60, 0});
        desk.lib.addReader(u"R1"_s);
        desk.lib.addBook(u"B1"_s);
        desk.lib.addBook(u"B2"_s);
        desk.lib.addBook(u"B3"_s);
        QVERIFY(LendBook(u"R1"_s, u"B1"_s));
        QVERIFY(LendBook(u"R1"_s, u"B2"_s));  // the same second: not yet overdue
        desk.now = kNow.addSecs(1);
        QVERIFY(!LendBook(u"R1"_s, u"B3"_s));
        QCOMPARE(desk.messages.messages.last().prompt, u"有图书过期，请先归还图书并不交罚款"_s);
        // The two loans made in the first second are counted; the refused third is not.
        QCOMPARE(desk.held(u"R1"_s), 2);
    }

    void limitOfNoBooksRefusesEveryone() {
        // Holding 0 books already meets a limit of 0, so the very first loan is refused. Zero is a
        // real limit here and does not mean unlimited.
        Desk desk({0, 5, 60, 30});
        desk.lib.addReader(u"T1"_s, u"教师"_s);
        desk.lib.addBook(u"B1"_s);
        QVERIFY(!LendBook(u"T1"_s, u"B1"_s));
        QCOMPARE(OnlyMessage(desk.messages),
                 Shown(kLimitPrefix + u"0"_s + kLimitSuffix, MessageIcon::Exclamation));
    }

    void ruleOutsideByteFailsForItsIdentityOnly_data() {
        // A usable rule value lies between 0 and 255. The rows go past both ends, with -1, 256 and
        // 300, in limits as well as in periods.
        QTest::addColumn<QList<qint64>>("rule");
        QTest::addColumn<QString>("broken");  // the identity whose rule cannot be used
        QTest::addColumn<QString>("sound");
        QTest::newRow("teacher limit 256") << QList<qint64>{256, 5, 60, 30} << u"教师"_s << u"学生"_s;
        QTest::newRow("teacher period -1") << QList<qint64>{10, 5, -1, 30} << u"教师"_s << u"学生"_s;
        QTest::newRow("student limit -1") << QList<qint64>{10, -1, 60, 30} << u"学生"_s << u"教师"_s;
        QTest::newRow("student period 300") << QList<qint64>{10, 5, 60, 300} << u"学生"_s << u"教师"_s;
    }
    void ruleOutsideByteFailsForItsIdentityOnly() {
        QFETCH(QList<qint64>, rule);
        QFETCH(QString, broken);
        QFETCH(QString, sound);
        Desk desk(rule);
        desk.lib.addReader(u"X"_s, broken);
        desk.lib.addReader(u"Y"_s, sound);
        desk.lib.addBook(u"B1"_s);
        desk.lib.addBook(u"B2"_s);
        const QStringList before = desk.rows();

        // The bad value surfaces as the general failure box, not as a limit or overdue refusal,
        // and nothing is written.
        QVERIFY(!LendBook(u"X"_s, u"B1"_s));
        QCOMPARE(desk.messages.messages.size(), 1);
        QVERIFY2(IsGeneralFailure(desk.messages.messages[0]),
                 qPrintable(Describe(desk.messages.messages[0])));
        QCOMPARE(desk.rows(), before);

        // Without this the first reader's failure would still be in the list and OnlyMessage would
        // report 2 messages.
        desk.messages.clear();
        // The same rule row serves this reader, so the values must be checked for the borrower's
        // own identity and not for the whole row.
        QVERIFY(LendBook(u"Y"_s, u"B2"_s));
        QCOMPARE(OnlyMessage(desk.messages), Shown(u"借阅成功"_s, MessageIcon::Information));
    }

    void failedStoreLeavesNoPartOfTheLoan_data() {
        QTest::addColumn<QString>("event");
        // The rows follow the order in which a loan is stored: loan, reader, book. If the last
        // write fails, the new loan row and the raised count must both be taken back.
        QTest::newRow("loan row") << u"insert on lendbook"_s;
        QTest::newRow("reader row") << u"update on reader"_s;
        QTest::newRow("book row, the last") << u"update on book"_s;
    }
    void failedStoreLeavesNoPartOfTheLoan() {
        QFETCH(QString, event);
        Desk desk;
        desk.lib.addReader(u"R1"_s, u"学生"_s, 1);
        desk.lib.addBook(u"B1"_s);
        desk.failOn(event);
        const QStringList before = desk.rows();

        QVERIFY(!LendBook(u"R1"_s, u"B1"_s));
        QCOMPARE(desk.messages.messages.size(), 1);
        const Message &m = desk.messages.messages[0];
        // The reason given by the database has to reach the box, not only the fixed wording around
        // it.
        QVERIFY2(IsGeneralFailure(m) && m.prompt.contains(u"磁盘已满"), qPrintable(Describe(m)));
        QCOMPARE(desk.rows(), before);
    }

    void missingFileReportsTheFailure() {
        QTemporaryDir empty;
        SetLibraryDirectoryForTesting(empty.path());
        MessageRecorder messages;
        QVERIFY(!LendBook(u"R1"_s, u"B1"_s));
        QVERIFY(!ReturnBook(u"R1"_s, u"B1"_s));
        SetLibraryDirectoryForTesting(QString());
        QCOMPARE(messages.messages.size(), 2);
        // The two operations report the same missing file differently: lending with the general
        // box, returning with the database notice that carries an error number.
        QVERIFY2(IsGeneralFailure(messages.messages[0]), qPrintable(Describe(messages.messages[0])));
        const auto failure = DatabaseFailure(messages.messages[1]);
        QVERIFY2(failure, qPrintable(Describe(messages.messages[1])));
        QVERIFY(!failure->first.isEmpty());
        QCOMPARE(failure->second, QString::number(StoreErrors::NotALibrary));  // with its minus sign
    }

    // -- Returning -------------------------------------------------------------------------------

    void returnRefusals_data() {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("expected");
        const QString notFound = Shown(u"错误的图书号或图书证号码或图书已归还"_s, MessageIcon::Stop);
        const QString mismatch = Shown(u"借书者和图书不匹配"_s, MessageIcon::Stop);
        const QString enterBoth =
            Shown(u"请输入借书证号和所借图书编号"_s, MessageIcon::Information, ProgramTitle);
        QTest::newRow("no card") << u""_s << u"B1"_s << enterBoth;
        QTest::newRow("no book") << u"R1"_s << u""_s << enterBoth;
        QTest::newRow("book in the library") << u"R1"_s << u"B2"_s << notFound;
        QTest::newRow("unknown reader") << u"R9"_s << u"B1"_s << notFound;
        QTest::newRow("loan of a book no longer listed") << u"R1"_s << u"B9"_s << notFound;
        // A loan that exists but belongs to someone else gets its own message; the other failed
        // lookups share one.
        QTest::newRow("another reader's loan") << u"R2"_s << u"B1"_s << mismatch;
    }
    void returnRefusals() {
        QFETCH(QString, card);
        QFETCH(QString, book);
        QFETCH(QString, expected);
        Desk desk;
        desk.lib.addReader(u"R1"_s, u"学生"_s, 2);
        desk.lib.addReader(u"R2"_s);
        desk.lib.addBook(u"B1"_s, u"书"_s, u"借出"_s);
        desk.lib.addBook(u"B2"_s);
        desk.lib.addLoan(u"B1"_s, u"R1"_s, kNow.addDays(-3), kNow.addDays(27));
        // B9 has a loan but no row in book, which tests that a loan alone is not enough for a
        // return.
        desk.lib.addLoan(u"B9"_s, u"R1"_s, kNow.addDays(-3), kNow.addDays(27));
        const QStringList before = desk.rows();

        QVERIFY(!ReturnBook(card, book));
        QCOMPARE(OnlyMessage(desk.messages), expected);
        QCOMPARE(desk.rows(), before);
    }

    void matchIsExact_data() {
        // The recorded values are of type Value rather than text, because a borrower can be null
        // and null behaves differently from empty text here.
        QTest::addColumn<Value>("recordedBook");
        QTest::addColumn<Value>("recordedCard");
        QTest::addColumn<QString>("typedBook");
        QTest::addColumn<QString>("typedCard");
        QTest::addColumn<bool>("returned");
        const Value b = u"b1"_s, r = u"r1"_s;
        QTest::newRow("typed as recorded") << b << r << u"b1"_s << u"r1"_s << true;
        // The lookup ignores letter case and finds the loan; the exact comparison afterwards
        // refuses it. That is why the expected box is the mismatch and not the one for an unknown
        // number.
        QTest::newRow("book in other case") << b << r << u"B1"_s << u"r1"_s << false;
        QTest::newRow("card in other case") << b << r << u"b1"_s << u"R1"_s << false;
        // A null borrower contradicts no card, so R1 may return the book. In the next row an empty
        // text counts as a recorded borrower, and R1 is refused.
        QTest::newRow("borrower without a value") << b << Value::Null() << u"b1"_s << u"R1"_s << true;
        QTest::newRow("borrower empty text") << b << Value(u""_s) << u"b1"_s << u"R1"_s << false;
    }
    void matchIsExact() {
        QFETCH(Value, recordedBook);
        QFETCH(Value, recordedCard);
        QFETCH(QString, typedBook);
        QFETCH(QString, typedCard);
        QFETCH(bool, returned);
        Desk desk;
        desk.lib.addReader(u"R1"_s, u"学生"_s, 1);
        desk.lib.addBook(u"B1"_s, u"书"_s, u"借出"_s);
        desk.lib.exec(u"insert into lendbook values (?, ?, ?, ?)"_s,
                      {recordedBook, kNow.addDays(-3), kNow.addDays(27), recordedCard});
        const QStringList before = desk.rows();

        QCOMPARE(ReturnBook(typedCard, typedBook), returned);
        QCOMPARE(OnlyMessage(desk.messages), returned ? Shown(u"还书成功"_s, MessageIcon::None, ProgramTitle)
                                                      : Shown(u"借书者和图书不匹配"_s, MessageIcon::Stop));
        // A success must remove the loan row; a mismatch must leave all three tables as they were.
        if (returned)
            QCOMPARE(desk.lib.count(u"lendbook"_s), 0);
        else
            QCOMPARE(desk.rows(), before);
    }

    void returnUndoesTheLoan_data() {
        QTest::addColumn<qint64>("held");
        QTest::addColumn<qint64>("heldAfter");
        QTest::newRow("one of three") << qint64(3) << qint64(2);
        QTest::newRow("the last one") << qint64(1) << qint64(0);
        // The count is lowered but never below zero: 3 becomes 2, 1 becomes 0, and 0 stays 0 while
        // the return still succeeds.
        QTest::newRow("count already 0 stays 0") << qint64(0) << qint64(0);
    }
    void returnUndoesTheLoan() {
        QFETCH(qint64, held);
        QFETCH(qint64, heldAfter);
        Desk desk;
        desk.lib.addReader(u"R1"_s, u"学生"_s, held);
        desk.lib.addBook(u"B1"_s, u"书"_s, u"借出"_s);
        desk.lib.addBook(u"B2"_s, u"书"_s, u"借出"_s);
        // Gives both books a known lending time, so the check below can tell whether the return
        // touched it.
        desk.lib.exec(u"update book set 被借阅时间 = '2024-03-01 09:00:00'"_s);
        desk.lib.addLoan(u"B1"_s, u"R1"_s, kNow.addDays(-3), kNow.addDays(27));
        desk.lib.addLoan(u"B2"_s, u"R1"_s, kNow.addDays(-3), kNow.addDays(27));

        QVERIFY(ReturnBook(u"R1"_s, u"B1"_s));
        QCOMPARE(OnlyMessage(desk.messages), Shown(u"还书成功"_s, MessageIcon::None, ProgramTitle));
        QCOMPARE(desk.held(u"R1"_s), heldAfter);
        QCOMPARE(desk.status(u"B1"_s), u"在馆"_s);
        // A return changes the status but keeps the time of the last lending.
        QCOMPARE(desk.lib.scalar(u"select 被借阅时间 from book where 图书编号 = 'B1'"_s).toText(),
                 u"2024-03-01 09:00:00"_s);
        // R1 also has B2 on loan. Its row and status must survive, so the deletion has to go by
        // book and not by reader alone.
        QCOMPARE(desk.lib.rows(u"select 图书编号 from lendbook"_s), QStringList{u"B2"_s});
        QCOMPARE(desk.status(u"B2"_s), u"借出"_s);

        // The same book a second time: its loan is gone.
        desk.messages.clear();
        QVERIFY(!ReturnBook(u"R1"_s, u"B1"_s));
        QCOMPARE(OnlyMessage(desk.messages),
                 Shown(u"错误的图书号或图书证号码或图书已归还"_s, MessageIcon::Stop));
    }

    // Runs both operations in turn, so what LendBook stores is what ReturnBook has to accept. The
    // other return tests insert their loans by hand.
    void lentBookComesBack() {
        Desk desk;
        desk.lib.addReader(u"R1"_s);
        desk.lib.addBook(u"B1"_s);
        QVERIFY(LendBook(u"R1"_s, u"B1"_s));
        QVERIFY(ReturnBook(u"R1"_s, u"B1"_s));
        QCOMPARE(desk.held(u"R1"_s), 0);
        QCOMPARE(desk.lib.count(u"lendbook"_s), 0);
        QCOMPARE(desk.status(u"B1"_s), u"在馆"_s);
        QCOMPARE(desk.lib.scalar(u"select 被借阅时间 from book"_s).toText(), u"2024-03-05 10:15:30"_s);
    }

    void fineQuestion_data() {
        QTest::addColumn<int>("dueIn");
        QTest::addColumn<QList<MessageAnswer>>("answers");
        QTest::addColumn<bool>("returned");
        // As in lending, a loan due in this very second is not late yet. No answer is queued,
        // because no question may appear.
        QTest::newRow("due this second: no question") << 0 << QList<MessageAnswer>{} << true;
        QTest::newRow("a second late, fine not paid")
            << -1 << QList<MessageAnswer>{MessageAnswer::No} << false;
        QTest::newRow("a second late, fine paid") << -1 << QList<MessageAnswer>{MessageAnswer::Yes} << true;
    }
    void fineQuestion() {
        QFETCH(int, dueIn);
        QFETCH(QList<MessageAnswer>, answers);
        QFETCH(bool, returned);
        Desk desk;
        desk.lib.addReader(u"R1"_s, u"学生"_s, 1);
        desk.lib.addBook(u"B1"_s, u"书"_s, u"借出"_s);
        // Both times shift together, so the loan lasts exactly 30 days and only its end moves
        // across kNow.
        const QDateTime lent = kNow.addDays(-30).addSecs(dueIn);
        const QDateTime due = kNow.addSecs(dueIn);
        desk.lib.addLoan(u"B1"_s, u"R1"_s, lent, due);
        const QStringList before = desk.rows();
        for (MessageAnswer a : answers)
            desk.messages.answer({a});

        QCOMPARE(ReturnBook(u"R1"_s, u"B1"_s), returned);
        // The recorder must have nothing to report about the way questions and queued answers met.
        QCOMPARE(desk.messages.problems(), QStringList());
        QStringList shown;
        for (const Message &m : desk.messages.messages)
            shown << Describe(m);
        QStringList expected;
        // A late return shows two boxes: the question first, then the outcome of the answer. The
        // expected list is built in that order, and a return in time contains only the outcome.
        if (!answers.isEmpty())
            expected << Describe(Message{u"所借图书超过规定期限   借书时间："_s + LoanTimeText(lent) +
                                             u"  还书时间："_s + LoanTimeText(due) + u"是否交了罚金？"_s,
                                         MessageIcon::Exclamation, MessageButtons::YesNo, u"借书逾期!"_s});
        expected << (returned ? Shown(u"还书成功"_s, MessageIcon::None, ProgramTitle)
                              : Shown(u"罚金未交，还书没有成功!"_s, MessageIcon::Information));
        QCOMPARE(shown, expected);
        if (returned)
            QCOMPARE(desk.lib.count(u"lendbook"_s), 0);
        else
            QCOMPARE(desk.rows(), before);
    }

    void fineQuestionWritesTimesInTheLocaleForm() {
        Desk desk;
        QVERIFY(!ReturnOverdueLoanUnpaid(desk));
        // The desk's forms when it is a Chinese desk, the Chinese forms otherwise.
        const QLocale locale = MessageDateLocale();
        // value(0) gives an empty message when nothing was shown, so the checks below fail in the
        // ordinary way instead of reading past the list.
        const QString prompt = desk.messages.messages.value(0).prompt;
        // The midnight lending time shows as its date alone.
        QVERIFY2(
            prompt.startsWith(u"所借图书超过规定期限   借书时间："_s +
                              locale.toString(QDate(2024, 1, 5), QLocale::ShortFormat) + u"  还书时间："_s +
                              locale.toString(QDate(2024, 2, 4), QLocale::ShortFormat) + u' '),
            qPrintable(prompt));
        QVERIFY2(prompt.endsWith(u"是否交了罚金？"_s), qPrintable(prompt));
        // The locale may write 14:05:09 on a 24-hour clock or 2:05:09 on a 12-hour one, and both
        // are accepted.
        QVERIFY2(prompt.contains(u"14:05:09"_s) || prompt.contains(u"2:05:09"_s), qPrintable(prompt));
        // A locale's long time format can include the time zone. The prompt must leave it out.
        QVERIFY2(!prompt.contains(QDateTime(QDate(2024, 2, 4), QTime(14, 5, 9)).timeZoneAbbreviation()),
                 qPrintable(prompt));
    }

#ifdef Q_OS_WIN
    // The forms the school chose in the regional settings, not the language's usual ones.
    void fineQuestionFollowsTheRegionalSettings() {
        // Set before ReturnBook writes its question, and held in local objects so that both
        // settings are put back when the test ends.
        const RegionalSetting shortDate(LOCALE_SSHORTDATE, L"dd.MM.yyyy");
        const RegionalSetting longTime(LOCALE_STIMEFORMAT, L"HH.mm.ss");
        QVERIFY(shortDate.changed() && longTime.changed());
        Desk desk;
        QVERIFY(!ReturnOverdueLoanUnpaid(desk));
        // The lending time is midnight and shows as 05.01.2024 alone. The due time has a time of
        // day and shows as 04.02.2024 14.05.09, with the dots of the chosen form.
        QCOMPARE(
            desk.messages.messages.value(0).prompt,
            u"所借图书超过规定期限   借书时间：05.01.2024  还书时间：04.02.2024 14.05.09是否交了罚金？"_s);
    }
#endif

    void loanTimeText_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("expected");
        const QLocale us(QLocale::English, QLocale::UnitedStates);
        const QLocale cn(QLocale::Chinese, QLocale::China);
        const QLocale de(QLocale::German, QLocale::Germany);
        const QDateTime afternoon(QDate(2024, 3, 5), QTime(14, 5, 9));
        // The time follows the locale's own form: 14:05:09 becomes 2:05:09 PM here and stays on
        // the 24-hour clock in the next two rows.
        QTest::newRow("us") << us << afternoon << u"3/5/24 2:05:09 PM"_s;
        QTest::newRow("cn, zone before the time") << cn << afternoon << u"2024/3/5 14:05:09"_s;
        QTest::newRow("de") << de << afternoon << u"05.03.24 14:05:09"_s;
        QTest::newRow("midnight") << cn << QDateTime(QDate(2024, 3, 5), QTime(0, 0)) << u"2024/3/5"_s;
        // Only exact midnight drops the time. One second later it is written out again, zero hours
        // and minutes included.
        QTest::newRow("a second after midnight")
            << cn << QDateTime(QDate(2024, 3, 5), QTime(0, 0, 1)) << u"2024/3/5 00:00:01"_s;
    }
    void loanTimeText() {
        QFETCH(QLocale, locale);
        QFETCH(QDateTime, time);
        QFETCH(QString, expected);
        QCOMPARE(LoanTimeText(time, locale), expected);
    }

    // The interface is Chinese on every desk: a desk of another language writes the Chinese forms.
    void messageDatesKeepTheChineseFormsOnAnyDesk_data() {
        QTest::addColumn<QLocale>("desk");
        QTest::addColumn<QString>("expected");
        QTest::newRow("C") << QLocale::c() << u"2026/11/26 17:56:51"_s;
        QTest::newRow("POSIX") << QLocale(u"POSIX"_s) << u"2026/11/26 17:56:51"_s;
        QTest::newRow("en_GB") << QLocale(QLocale::English, QLocale::UnitedKingdom)
                               << u"2026/11/26 17:56:51"_s;
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << u"2026/11/26 17:56:51"_s;
        QTest::newRow("zh_CN") << QLocale(QLocale::Chinese, QLocale::China) << u"2026/11/26 17:56:51"_s;
    }
    void messageDatesKeepTheChineseFormsOnAnyDesk() {
        QFETCH(QLocale, desk);
        QFETCH(QString, expected);
        const QDateTime lent(QDate(2026, 11, 26), QTime(17, 56, 51));
        // The locale passed in stands for the desk's own. MessageDateLocale turns it into the one
        // used for messages, so the English and German rows expect the same text as the Chinese
        // one.
        QCOMPARE(LoanTimeText(lent, MessageDateLocale(desk)), expected);
        // The midnight rule stays: the date alone.
        QCOMPARE(LoanTimeText(QDateTime(QDate(2026, 11, 26), QTime(0, 0)), MessageDateLocale(desk)),
                 expected.section(u' ', 0, 0));
    }

    // A loan without a recorded time yields empty text, so a message can include the result
    // without testing for it.
    void noTimeAddsNothing() {
        QCOMPARE(LoanTimeText(std::nullopt), QString());
    }

    void returnFailures_data() {
        QTest::addColumn<QString>("event");
        // A return writes reader, then book, and deletes the loan last. If that deletion fails,
        // the lowered count and the changed status must both be undone.
        QTest::newRow("reader row") << u"update on reader"_s;
        QTest::newRow("book row") << u"update on book"_s;
        QTest::newRow("loan deletion, the last") << u"delete on lendbook"_s;
    }
    void returnFailures() {
        QFETCH(QString, event);
        Desk desk;
        desk.lib.addReader(u"R1"_s, u"学生"_s, 1);
        desk.lib.addBook(u"B1"_s, u"书"_s, u"借出"_s);
        desk.lib.addLoan(u"B1"_s, u"R1"_s, kNow.addDays(-3), kNow.addDays(27));
        desk.failOn(event);
        const QStringList before = desk.rows();

        QVERIFY(!ReturnBook(u"R1"_s, u"B1"_s));
        QCOMPARE(desk.messages.messages.size(), 1);
        const auto failure = DatabaseFailure(desk.messages.messages[0]);
        QVERIFY2(failure, qPrintable(Describe(desk.messages.messages[0])));
        QVERIFY(failure->first.contains(u"磁盘已满"));
        QCOMPARE(desk.rows(), before);
    }

    void rowChangedDuringTheQuestion_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("another desk lends to the reader") << u"update reader set 借书数 = 借书数 + 1"_s;
        QTest::newRow("the book row is edited") << u"update book set 书名 = '新书名'"_s;
    }
    void rowChangedDuringTheQuestion() {
        QFETCH(QString, change);
        Desk desk;
        desk.lib.addReader(u"R1"_s, u"学生"_s, 1);
        desk.lib.addBook(u"B1"_s, u"书"_s, u"借出"_s);
        // Lent 40 days ago and due 10 days ago, so the fine question is certain to appear. The
        // change is made while it is open.
        desk.lib.addLoan(u"B1"_s, u"R1"_s, kNow.addDays(-40), kNow.addDays(-10));
        desk.messages.answer({MessageAnswer::Yes});
        QStringList changed;
        // Runs while ReturnBook waits for the answer, after it has read the rows and before it
        // writes them. The button check keeps the later failure box from making the change a
        // second time.
        desk.messages.onShow = [&](const Message &m) {
            if (m.buttons == MessageButtons::YesNo) {
                desk.lib.exec(change);
                // The snapshot is taken after the change, because the other desk's edit is
                // expected to stay.
                changed = desk.rows();
            }
        };

        QVERIFY(!ReturnBook(u"R1"_s, u"B1"_s));
        QCOMPARE(desk.messages.messages.size(), 2);
        const auto failure = DatabaseFailure(desk.messages.messages[1]);
        QVERIFY2(failure, qPrintable(Describe(desk.messages.messages[1])));
        // The number tells a row changed by someone else apart from other database failures, such
        // as those in returnFailures.
        QCOMPARE(failure->second, QString::number(StoreErrors::RowChanged));
        // An empty list would mean that the question never came up and the comparison below had
        // nothing to prove.
        QVERIFY(!changed.isEmpty());
        // Even with the fine answered Yes, the return is given up as a whole: the other desk's
        // edit remains and no part of the return is stored.
        QCOMPARE(desk.rows(), changed);
    }
};

// No widget is created, because the recorder stands in for the message box, so the tests run
// without a display.
QTEST_GUILESS_MAIN(tst_lending)
#include "tst_lending.moc"
