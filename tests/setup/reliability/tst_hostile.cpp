// Hostile text in every text field of the windows whose typing reaches the library file: stored and
// looked up as ordinary text, never a failure, a crash or a changed statement. A text holding NUL,
// which the server store cannot hold, is refused wherever it would be stored, on either engine; so is,
// on the server, a text too long for an indexed column.

#include "HostileInputs.h"
#include "MessageRecorder.h"
#include "TestLibrary.h"
#include "circulation/frmborrow.h"
#include "circulation/frmreturn.h"
#include "core/gdeclar.h"
#include "records/frmaddreader.h"
#include "records/frmbook.h"
#include "records/frmdel.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

struct Field {
    const char *window;
    QString name;
    QString column;  // the column an add window stores it in; empty for lookups
};

const QList<Field> &Fields() {
    static const QList<Field> fields = {
        {"frmborrow", u"Text1"_s, {}},
        {"frmborrow", u"Text2"_s, {}},
        {"frmreturn", u"Text1"_s, {}},
        {"frmreturn", u"Text2"_s, {}},
        {"frmbook", u"text1"_s, u"图书编号"_s},
        {"frmbook", u"text2"_s, u"ISBN"_s},
        {"frmbook", u"text3"_s, u"入库时间"_s},
        {"frmbook", u"text4"_s, u"书名"_s},
        {"frmbook", u"text5"_s, u"作者"_s},
        {"frmbook", u"text6"_s, u"出版社"_s},
        {"frmbook", u"text7"_s, u"出版日期"_s},
        {"frmbook", u"Text8"_s, u"分类"_s},
        {"frmbook", u"Text9"_s, u"价格"_s},
        {"frmbook", u"Text10"_s, u"册数"_s},
        {"frmaddreader", u"Text1"_s, u"姓名"_s},
        {"frmaddreader", u"Text2"_s, u"借书证号"_s},
        {"frmaddreader", u"Text3"_s, u"班级"_s},
        {"frmdel", u"Text1"_s, {}},
        {"frmdel", u"Text3"_s, {}},
    };
    return fields;
}

std::unique_ptr<QWidget> Open(const QByteArray &window) {
    if (window == "frmborrow")
        return std::make_unique<frmborrow>();
    if (window == "frmreturn")
        return std::make_unique<frmreturn>();
    if (window == "frmbook")
        return std::make_unique<frmbook>();
    if (window == "frmaddreader")
        return std::make_unique<frmaddreader>();
    return std::make_unique<frmdel>();
}

const char *CommandOf(const QByteArray &window, const QString &field) {
    if (window == "frmborrow" || window == "frmreturn")
        return "borrow_Click";
    if (window == "frmdel" && field == u"Text3")
        return "Command2_Click";
    return "Command1_Click";
}

}  // namespace

class tst_hostile : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void initTestCase() {
        gdeclar.gMaxBooks = {10, 5};
        gdeclar.gLoanDays = {60, 30};
    }

    void hostileTextInEveryField_data() {
        QTest::addColumn<QByteArray>("window");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("input");
        for (const Field &f : Fields()) {
            for (const auto &[name, text] : HostileInputs())
                QTest::addRow("%s.%s, %s", f.window, qPrintable(f.name), name)
                    << QByteArray(f.window) << f.name << f.column << text;
        }
    }
    void hostileTextInEveryField() {
        QFETCH(QByteArray, window);
        QFETCH(QString, field);
        QFETCH(QString, column);
        QFETCH(QString, input);
        TestLibrary lib;
        lib.addReader(u"R1"_s);
        lib.addBook(u"B1"_s);
        lib.addBook(u"B2"_s, u"书"_s, u"借出"_s);
        lib.addLoan(u"B2"_s, u"R1"_s, QDateTime::currentDateTime(), QDateTime::currentDateTime().addDays(30));
        lib.exec(u"update reader set 借书数 = 1"_s);
        MessageRecorder recorder;
        recorder.answer({MessageAnswer::Yes, MessageAnswer::Yes});

        std::unique_ptr<QWidget> form = Open(window);
        // Ordinary values in the other fields, so that the command reaches the store.
        const QHash<QString, QString> ordinary = {
            {u"frmbook.text1"_s, u"NEW-1"_s},     {u"frmbook.text2"_s, u"978-7"_s},
            {u"frmbook.text4"_s, u"书名"_s},      {u"frmbook.text5"_s, u"作者"_s},
            {u"frmaddreader.Text1"_s, u"姓名"_s}, {u"frmaddreader.Text2"_s, u"R-NEW"_s},
            {u"frmaddreader.Text3"_s, u"高一"_s}, {u"frmborrow.Text1"_s, u"R1"_s},
            {u"frmborrow.Text2"_s, u"B1"_s},      {u"frmreturn.Text1"_s, u"R1"_s},
            {u"frmreturn.Text2"_s, u"B2"_s},
        };
        for (QLineEdit *edit : form->findChildren<QLineEdit *>())
            edit->setText(ordinary.value(QString::fromLatin1(window) + u'.' + edit->objectName()));
        QLineEdit *edit = form->findChild<QLineEdit *>(field);
        QVERIFY(edit);
        edit->setText(input);
        // The text boxes have no length limit: the whole text is what was typed.
        QCOMPARE(edit->text().size(), input.size());
        // Delete fields are typed twice.
        if (window == "frmdel")
            form->findChild<QLineEdit *>(field == u"Text1" ? u"Text2"_s : u"Text4"_s)->setText(input);

        QVERIFY(QMetaObject::invokeMethod(form.get(), CommandOf(window, field)));
        QCOMPARE(recorder.programEnds(), 0);
        QVERIFY(!recorder.messages.isEmpty());
        const bool nul = !column.isEmpty() && input.contains(QChar(u'\0'));
        // The server indexes no more than a few kilobytes of a text, so it refuses a longer one in
        // an indexed column.
        const bool tooLong = !column.isEmpty() && TooLongForTheServer(column, input);
        const bool refused = nul || tooLong;
        if (refused) {
            QVERIFY(IsFailure(recorder.messages.last()));
            QVERIFY2(recorder.messages.last().prompt.contains(nul ? u"空字符"_s : u"太长"_s),
                     qPrintable(Describe(recorder.messages.last()).left(300)));
        }
        for (const Message &m : recorder.messages)
            QVERIFY2((refused && &m == &recorder.messages.last()) || !IsFailure(m),
                     qPrintable(Describe(m).left(300)));

        // The statements stayed what they were: every table and row is still there.
        QCOMPARE(ReadableTables(lib), int(Schema::Tables().size()));
        QCOMPARE(lib.scalar(u"select count(*) from lendbook where 图书编号 = 'B2'"_s).toInteger(), 1);
        if (!column.isEmpty() && !refused) {
            const QString table = window == "frmbook" ? u"book"_s : u"reader"_s;
            QCOMPARE(lib.count(table), window == "frmbook" ? 3 : 2);
            Recordset rs = lib.query(u"select * from %1 where \"%2\" = ?"_s.arg(table, column), {input});
            QCOMPARE(rs.RecordCount(), 1);
            QVERIFY(rs.Field(column).toText() == input);
        } else {
            QCOMPARE(lib.count(u"book"_s), 2);
            QCOMPARE(lib.count(u"reader"_s), 1);
        }
    }
};

QTEST_MAIN(tst_hostile)
#include "tst_hostile.moc"
