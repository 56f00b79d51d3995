// The failure reports as the operator reads them.

#include "MessageRecorder.h"
#include "db/Store.h"
#include "notices/ShowMessage.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Each test makes its MessageRecorder before it raises a notice, then reads back the message that
// was caught and whether the program was asked to end.
class tst_notices : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // `report` picks the notice in the switch below: 0 general, 1 sort, 2 database, 3 bare. The
    // prompts are compared whole, so every space and line break in them counts.
    void failureReports_data() {
        QTest::addColumn<int>("report");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QByteArray>("nativeCode");
        // Icons travel through the table as int, and the caught icon is cast the same way before
        // it is compared.
        const int stop = int(MessageIcon::Stop);
        QTest::newRow("general")
            << 0 << u"磁盘已满"_s << 13
            << u"我们很抱歉的提示您系统发生了如下错误: 磁盘已满您所在的修改没有能够完成如有任何问题请与开发人员联系"_s
            << stop << u"图书管理系统"_s << QByteArray();
        // 08007 is the SQLSTATE for a transaction whose outcome is unknown. The prompt therefore
        // drops the sentence 您所在的修改没有能够完成, which would claim that the change was not made.
        QTest::newRow("general, change whose fate is unknown")
            << 0 << u"连接在保存时中断了，无法确认修改是否已经保存。"_s << 10
            << u"我们很抱歉的提示您系统发生了如下错误: 连接在保存时中断了，无法确认修改是否已经保存。如有任何问题请与开发人员联系"_s
            << stop << u"图书管理系统"_s << QByteArray("08007");
        QTest::newRow("general, empty description")
            << 0 << u""_s << 0
            << u"我们很抱歉的提示您系统发生了如下错误: 您所在的修改没有能够完成如有任何问题请与开发人员联系"_s
            << stop << u"图书管理系统"_s << QByteArray();
        QTest::newRow("sort") << 1 << u"没有记录"_s << 0
                              << u"我们很抱歉的告诉您系统发生如下错误：没有记录如有问题请与开发者联系"_s
                              << stop << u"图书管理系统"_s << QByteArray();
        // The number appears as signed decimal, minus included, and this notice alone has a title
        // of its own.
        QTest::newRow("database, negative number")
            << 2 << u"记录已被更改"_s << -2147217864
            << u"很抱歉告诉您： 据库发生如下错误:  记录已被更改\r\n错误号码:  -2147217864\r\n请重新启动数据库软件如故障依然发生请与供应商联系"_s
            << stop << u"数据库读写错误"_s << QByteArray();
        // The description is the entire prompt, with no frame round it and no icon.
        QTest::newRow("bare") << 3 << u"无法打开数据库文件"_s << 0 << u"无法打开数据库文件"_s
                              << int(MessageIcon::None) << u"图书管理系统"_s << QByteArray();
    }
    void failureReports() {
        QFETCH(int, report);
        QFETCH(QString, description);
        QFETCH(int, number);
        QFETCH(QString, prompt);
        QFETCH(int, icon);
        QFETCH(QString, title);
        QFETCH(QByteArray, nativeCode);
        MessageRecorder rec;
        const DbError failure(description, number, nativeCode);
        switch (report) {
            case 0:
                GeneralFailureNotice(failure);
                break;
            case 1:
                SortFailureNotice(failure);
                break;
            case 2:
                DatabaseFailureNotice(failure);
                break;
            default:
                BareErrorNotice(failure);
        }
        QCOMPARE(rec.messages.size(), 1);
        const Message &m = rec.messages.first();
        QCOMPARE(m.prompt, prompt);
        QCOMPARE(int(m.icon), icon);
        QCOMPARE(m.buttons, MessageButtons::Ok);
        QCOMPARE(m.title, title);
        // These four notices return to their caller; only the fatal report below ends the program.
        QCOMPARE(rec.programEnds(), 0);
    }

    void fatalReportShowsNumberAndDescriptionThenEnds() {
        MessageRecorder rec;
        // Under test the end of the program arrives as a ProgramEnded exception, so the checks
        // after it still run. The message must have been recorded before the throw.
        QVERIFY_THROWS_EXCEPTION(
            ProgramEnded, FatalFailureReport(DbError(u"找不到数据库文件 /x/libary.mdb。"_s, -2147467259)));
        QCOMPARE(rec.messages.size(), 1);
        // Number and description are looked for separately, which leaves the wording around them
        // free.
        QVERIFY(rec.messages[0].prompt.contains(u"-2147467259"_s));
        QVERIFY(rec.messages[0].prompt.contains(u"找不到数据库文件 /x/libary.mdb。"_s));
        QCOMPARE(rec.messages[0].icon, MessageIcon::Stop);
        QCOMPARE(rec.programEnds(), 1);
    }

    void omittedTitleIsTheProgramTitle() {
        MessageRecorder rec;
        ShowMessage(u"x"_s, MessageIcon::Information);
        // The buttons are spelled out only because the title comes after them in the parameter
        // list.
        ShowMessage(u"y"_s, MessageIcon::Information, MessageButtons::Ok, u"系统提示"_s);
        QCOMPARE(rec.messages[0].title, u"图书管理系统"_s);
        QCOMPARE(rec.messages[1].title, u"系统提示"_s);
    }
};

// Messages go to the recorder and no widget is made, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(tst_notices)
#include "tst_notices.moc"
