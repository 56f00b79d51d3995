// Registering readers against a real library file.

#include "Boxes.h"
#include "TestLibrary.h"
#include "records/ReaderCommands.h"

#include <QFile>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs AddReader against a throwaway library and follows its fixed order: an incomplete entry is
// refused at once, a complete one leads to a Yes/No question, and only after a Yes is the card
// looked up and the row written. Answers are queued on the MessageRecorder before the call,
// because the command takes them while it runs. The recorded boxes, compared as one ordered list,
// prove the sequence, and the reader table proves the outcome.
const QString kTitle = u"系统提示"_s;
// The blank at the end of the prompt is part of the expected text; trimming it makes the
// comparison fail.
const QString kFillIn = Box(u"请把信息输入完整 "_s, MessageIcon::Information, MessageButtons::Ok, kTitle);
const QString kDuplicate = Box(u"已有这个读者编号"_s, MessageIcon::Stop, MessageButtons::Ok, kTitle);
const QString kAdded = Box(u"新读者添加成功！"_s, MessageIcon::Information, MessageButtons::Ok, kTitle);

// Leaves sex and identity at the defaults of ReaderEntry; tests that depend on them set them on
// the entry afterwards.
ReaderEntry Entry(const QString &card) {
    ReaderEntry e;
    e.name = u"张三"_s;
    e.card = card;
    e.className = u"高一(1)班"_s;
    return e;
}

// Takes its wording from ReaderConfirmationPrompt, so tests using it check when the question
// appears, not what it says. The wording itself is spelled out in the rows of
// confirmedReaderIsStoredWithItsOptions.
QString Question(const ReaderEntry &e) {
    return Box(ReaderConfirmationPrompt(e), MessageIcon::Question, MessageButtons::YesNo, u"确认信息"_s);
}

}  // namespace

class tst_addreader : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void missingFieldIsTheOnlyAnswer_data() {
        QTest::addColumn<int>("emptied");  // 0 name, 1 card, 2 class
        QTest::addColumn<bool>("student");
        QTest::newRow("name") << 0 << true;
        QTest::newRow("card number") << 1 << true;
        QTest::newRow("class of a student") << 2 << true;
        // A teacher needs a class as well: the identity does not relax the check.
        QTest::newRow("class of a teacher") << 2 << false;
    }
    void missingFieldIsTheOnlyAnswer() {
        QFETCH(int, emptied);
        QFETCH(bool, student);
        TestLibrary lib;
        // Without a library file any attempt to connect would add a failure report.
        QVERIFY(QFile::remove(lib.filePath()));
        MessageRecorder rec;
        ReaderEntry e = Entry(u"R1"_s);
        e.student = student;
        // Same order as the numbers in the "emptied" column: 0 name, 1 card, 2 class.
        QString *fields[] = {&e.name, &e.card, &e.className};
        fields[emptied]->clear();
        AddReader(e);
        // No answer is queued, and the fill-in box must be the only one, so the refusal has to
        // come before the question.
        QCOMPARE(Boxes(rec), QStringList{kFillIn});
        QCOMPARE(rec.problems(), QStringList());
    }

    void confirmedReaderIsStoredWithItsOptions_data() {
        QTest::addColumn<bool>("male");
        QTest::addColumn<bool>("student");
        // The whole question is written out as a literal, so a change in its spacing or line ends
        // shows up here. The blank typed before 张三, R1 and the class is the last blank of the run
        // in front of each.
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("sex");
        QTest::addColumn<QString>("identity");
        // Typed texts keep their blanks in the question and in the row.
        QTest::newRow("男 学生") << true << true
                                 << u"姓名 :       张三      借书证号       R1      \r\n"
                                    "性别 :      男      身份 :      学生\r\n"
                                    "班级:       高一(1)班"_s
                                 << u"男"_s << u"学生"_s;
        QTest::newRow("女 教师") << false << false
                                 << u"姓名 :       张三      借书证号       R1      \r\n"
                                    "性别 :      女      身份 :      教师\r\n"
                                    "班级:       高一(1)班"_s
                                 << u"女"_s << u"教师"_s;
        // In the two rows above, both flags are equal, so code that mixed up male and student
        // would still pass. Here they differ and the mix-up would show.
        QTest::newRow("男 教师") << true << false
                                 << u"姓名 :       张三      借书证号       R1      \r\n"
                                    "性别 :      男      身份 :      教师\r\n"
                                    "班级:       高一(1)班"_s
                                 << u"男"_s << u"教师"_s;
    }
    void confirmedReaderIsStoredWithItsOptions() {
        QFETCH(bool, male);
        QFETCH(bool, student);
        QFETCH(QString, prompt);
        QFETCH(QString, sex);
        QFETCH(QString, identity);
        TestLibrary lib;
        MessageRecorder rec;
        rec.answer({MessageAnswer::Yes});
        ReaderEntry e;
        e.name = u" 张三"_s;
        e.card = u" R1"_s;
        e.className = u" 高一(1)班"_s;
        e.male = male;
        e.student = student;
        AddReader(e);
        QCOMPARE(
            Boxes(rec),
            (QStringList{Box(prompt, MessageIcon::Question, MessageButtons::YesNo, u"确认信息"_s), kAdded}));
        QCOMPARE(rec.problems(), QStringList());
        Recordset row = lib.query(u"select * from reader"_s);
        QCOMPARE(row.RecordCount(), 1);
        QCOMPARE(row.Field(u"借书证号"_s).toText(), u" R1"_s);
        QCOMPARE(row.Field(u"姓名"_s).toText(), u" 张三"_s);
        QCOMPARE(row.Field(u"性别"_s).toText(), sex);
        QCOMPARE(row.Field(u"身份"_s).toText(), identity);
        QCOMPARE(row.Field(u"班级"_s).toText(), u" 高一(1)班"_s);
        // The number of borrowed books must start as a real integer 0, not as a null or the text
        // "0".
        QVERIFY(row.Field(u"借书数"_s).isInteger());
        QCOMPARE(row.Field(u"借书数"_s).toInteger(), 0);
    }

    void answeringNoWritesNothing() {
        TestLibrary lib;
        MessageRecorder rec;
        rec.answer({MessageAnswer::No});
        const ReaderEntry e = Entry(u"R1"_s);
        AddReader(e);
        // The question is the only box: a No ends the command without any report.
        QCOMPARE(Boxes(rec), QStringList{Question(e)});
        QCOMPARE(lib.count(u"reader"_s), 0);
    }

    void registeredCardIsRefusedAfterTheQuestion_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::newRow("same card") << u"A1"_s << u"A1"_s;
        QTest::newRow("other letter case") << u"Ab1"_s << u"aB1"_s;
        QTest::newRow("apostrophe") << u"O'Brien"_s << u"o'brien"_s;
    }
    void registeredCardIsRefusedAfterTheQuestion() {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        TestLibrary lib;
        // The name differs from the 张三 that Entry() gives, so the last check can tell that the old
        // row was kept and not overwritten.
        lib.addReader(stored, u"教师"_s, 1, u"原有读者"_s);
        MessageRecorder rec;
        rec.answer({MessageAnswer::Yes});
        const ReaderEntry e = Entry(typed);
        AddReader(e);
        // The question comes first even though the card is already taken; the duplicate shows up
        // only after the Yes.
        QCOMPARE(Boxes(rec), (QStringList{Question(e), kDuplicate}));
        QCOMPARE(lib.count(u"reader"_s), 1);
        QCOMPARE(lib.scalar(u"select 姓名 from reader"_s).toText(), u"原有读者"_s);
    }

    void secondPressWithTheSameCardIsRefused() {
        TestLibrary lib;
        MessageRecorder rec;
        // Two answers, because the second press asks again before it is refused.
        rec.answer({MessageAnswer::Yes, MessageAnswer::Yes});
        const ReaderEntry e = Entry(u"  "_s);  // blanks only count as entered
        AddReader(e);
        AddReader(e);
        QCOMPARE(Boxes(rec), (QStringList{Question(e), kAdded, Question(e), kDuplicate}));
        QCOMPARE(lib.count(u"reader"_s), 1);
        // The two blanks are stored untrimmed, which is also why the second press finds them
        // again.
        QCOMPARE(lib.scalar(u"select 借书证号 from reader"_s).toText(), u"  "_s);
    }
};

QTEST_GUILESS_MAIN(tst_addreader)
#include "tst_addreader.moc"
