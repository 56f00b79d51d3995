// Taking books into stock against a real library file (and, beside it, a reader registered when
// the store fails).

#include "Boxes.h"
#include "TestLibrary.h"
#include "records/BookCommands.h"
#include "records/ReaderCommands.h"

#include <QFile>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Runs AddBook, and in the failure test AddReader too, against a throwaway library, and judges
// them by the boxes shown and the rows stored. Each test first builds a TestLibrary, prepares it,
// then creates a MessageRecorder, and only then calls the command, so the recorded list starts
// with the command's first box. Boxes() turns that list into texts that are compared with the
// constants built here, which fixes both the wording and the order of the boxes. The table is then
// read back through the library to show what was written or left alone.
const QString kTitle = u"系统提示"_s;
const QString kFillIn =
    Box(u"请至少输入书名，作者，图书编号和ISBN号"_s, MessageIcon::Information, MessageButtons::Ok, kTitle);
const QString kDuplicate = Box(u"已有这个图书编号"_s, MessageIcon::Information, MessageButtons::Ok, kTitle);
const QString kAdded = Box(u"新图书添加成功！"_s, MessageIcon::Information, MessageButtons::Ok, kTitle);

// Fills exactly the four fields that AddBook insists on and leaves the rest of the entry at its
// defaults. The number is a parameter because the duplicate and failure tests depend on its exact
// spelling.
BookEntry Required(const QString &number) {
    BookEntry e;
    e.number = number;
    e.isbn = u"978-7-04-000000-1"_s;
    e.title = u"红楼梦"_s;
    e.author = u"曹雪芹"_s;
    return e;
}

}  // namespace

// Qt Test calls each slot once per row of the slot with the same name plus _data, or once if there
// is none. Library and recorder are locals of each test, so no rows or messages carry over between
// runs.
class tst_addbook : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void missingRequiredFieldIsTheOnlyAnswer_data() {
        QTest::addColumn<int>("emptied");  // 0 number, 1 title, 2 ISBN, 3 author
        QTest::newRow("book number") << 0;
        QTest::newRow("title") << 1;
        QTest::newRow("ISBN") << 2;
        QTest::newRow("author") << 3;
    }
    void missingRequiredFieldIsTheOnlyAnswer() {
        QFETCH(int, emptied);
        TestLibrary lib;
        // Without a library file any attempt to connect would add a failure report.
        QVERIFY(QFile::remove(lib.filePath()));
        MessageRecorder rec;
        BookEntry e = Required(u"B1"_s);
        // Filled optional fields show that they cannot make up for the empty required one.
        e.stockTime = e.publisher = e.price = u"x"_s;
        // The order must match the numbers in the "emptied" column: 2 picks &e.isbn, for instance,
        // so the row "ISBN" clears the ISBN. A new data row needs a value from 0 to 3, as the
        // index is not checked.
        QString *fields[] = {&e.number, &e.title, &e.isbn, &e.author};
        fields[emptied]->clear();
        AddBook(e);
        QCOMPARE(Boxes(rec), QStringList{kFillIn});
    }

    void duplicateNumberIsRefused_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::newRow("same number") << u"B1"_s << u"B1"_s;
        QTest::newRow("other letter case") << u"ISBN-a7"_s << u"isbn-A7"_s;
        // Both sides carry the same outer blanks and differ only in letter case. The apostrophe
        // would end a quoted SQL text early if the number were pasted into the statement as it is.
        QTest::newRow("blanks and apostrophe") << u" O'Neil "_s << u" o'neil "_s;
    }
    void duplicateNumberIsRefused() {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        TestLibrary lib;
        lib.addBook(stored, u"原有的书"_s);
        MessageRecorder rec;
        AddBook(Required(typed));
        QCOMPARE(Boxes(rec), QStringList{kDuplicate});
        QCOMPARE(lib.count(u"book"_s), 1);
        // A count of 1 would also hold if the new book had replaced the old one. The stored title
        // differs from the one Required() gives, so this shows which row survived.
        QCOMPARE(lib.scalar(u"select 书名 from book"_s).toText(), u"原有的书"_s);
    }

    void onlyRequiredFieldsStoreEmptyTextsAndInLibrary() {
        TestLibrary lib;
        MessageRecorder rec;
        AddBook(Required(u"B1"_s));
        QCOMPARE(Boxes(rec), QStringList{kAdded});
        Recordset row = lib.query(u"select * from book"_s);
        QCOMPARE(row.RecordCount(), 1);
        QCOMPARE(row.Field(u"图书编号"_s).toText(), u"B1"_s);
        QCOMPARE(row.Field(u"ISBN"_s).toText(), u"978-7-04-000000-1"_s);
        QCOMPARE(row.Field(u"书名"_s).toText(), u"红楼梦"_s);
        QCOMPARE(row.Field(u"作者"_s).toText(), u"曹雪芹"_s);
        for (const QString &optional :
             {u"入库时间"_s, u"出版社"_s, u"出版日期"_s, u"分类"_s, u"价格"_s, u"册数"_s}) {
            // The type is checked apart from the content: an optional field left blank must be
            // stored as an empty text, not as a null. The loan time below is the opposite case and
            // must be null.
            QVERIFY2(row.Field(optional).isText(), qPrintable(optional));
            QCOMPARE(row.Field(optional).toText(), QString());
        }
        QCOMPARE(row.Field(u"状况"_s).toText(), u"在馆"_s);
        QVERIFY(row.Field(u"被借阅时间"_s).isNull());
    }

    void everyFieldIsStoredAsTypedAndASecondPressIsRefused() {
        TestLibrary lib;
        MessageRecorder rec;
        BookEntry e;
        // The values in this entry are picked to be changed by careless handling: outer blanks,
        // double and single quotes, the LIKE wildcards % and _, and free text where a date, price
        // or number might be expected. They must all come back character for character.
        e.number = u"  "_s;  // blanks only count as entered
        e.isbn = u" 7-5\"3 "_s;
        e.stockTime = u"2024-09-01"_s;
        e.title = u"It's 100% _done_"_s;
        e.author = u"a' OR '1'='1"_s;
        e.publisher = u" 人民文学出版社"_s;
        e.publishDate = u"1982年3月"_s;
        e.category = u"I242"_s;
        e.price = u"十二元"_s;
        e.volumes = u"3 "_s;
        AddBook(e);
        // The same entry goes in again unchanged, so the second call must end with the duplicate
        // box and leave the one row below.
        AddBook(e);
        QCOMPARE(Boxes(rec), (QStringList{kAdded, kDuplicate}));
        Recordset row = lib.query(u"select * from book"_s);
        QCOMPARE(row.RecordCount(), 1);
        // Runs parallel to the columns list: expected[i] belongs to columns[i], so index 1
        // compares e.isbn with the ISBN column. Both have eleven items and must grow together. The
        // last one, 在馆, is not typed by anyone but set by AddBook.
        const QStringList expected = {e.number, e.isbn,      e.stockTime,   e.title,
                                      e.author, e.publisher, e.publishDate, e.category,
                                      e.price,  e.volumes,   u"在馆"_s};
        const QStringList columns = {u"图书编号"_s, u"ISBN"_s,   u"入库时间"_s, u"书名"_s,
                                     u"作者"_s,     u"出版社"_s, u"出版日期"_s, u"分类"_s,
                                     u"价格"_s,     u"册数"_s,   u"状况"_s};
        for (int i = 0; i < columns.size(); ++i)
            QCOMPARE(row.Field(columns[i]).toText(), expected[i]);
    }

    // A book taken into stock and a reader registered, when the store fails.
    void storeFailureIsReportedAndNothingWritten_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("mentions");
        // Two tables times two fixtures give four rows. "mentions" is a piece of text that the
        // store's own description must contain: the file name when the file is gone, the key
        // column when the index refuses.
        for (const QString &table : {u"book"_s, u"reader"_s}) {
            const QByteArray name = table.toUtf8();
            QTest::newRow(QByteArray(name + ", library file missing").constData())
                << table << u"missing"_s << u"libary.mdb"_s;
            // Another desk stores the same number between the lookup and the insert: the unique
            // index refuses.
            QTest::newRow(QByteArray(name + ", duplicate slips in").constData())
                << table << u"other desk"_s << (table == u"book" ? u"图书编号"_s : u"借书证号"_s);
        }
    }
    void storeFailureIsReportedAndNothingWritten() {
        QFETCH(QString, table);
        QFETCH(QString, fixture);
        QFETCH(QString, mentions);
        const bool book = table == u"book";
        TestLibrary lib;
        if (fixture == u"missing") {
            QVERIFY(QFile::remove(lib.filePath()));
        } else {
            const QString key = book ? u"图书编号"_s : u"借书证号"_s;
            const QString name = book ? u"书名"_s : u"姓名"_s;
            // Plays the other desk inside the insert itself. When b1 is inserted, the trigger
            // first stores B1 with the name 另一台, and then the pending insert hits the unique
            // index, which ignores letter case. The "when" condition keeps the trigger's own
            // insert from setting it off again.
            lib.exec(
                u"create trigger other_desk before insert on %1 when new.%3 <> '另一台' begin "
                "insert into %1 (%2, %3) values (upper(new.%2), '另一台'); end"_s.arg(table, key, name));
        }
        MessageRecorder rec;
        QStringList asked;
        if (book) {
            AddBook(Required(u"b1"_s));
        } else {
            ReaderEntry e;
            e.name = u"张三"_s;
            e.card = u"r1"_s;
            e.className = u"高一(1)班"_s;
            // Unlike AddBook, AddReader asks before it touches the store, so a Yes must be waiting
            // or the failure would not be reached. The question is also noted in "asked", as it
            // precedes the report even when the file is gone.
            rec.answer({MessageAnswer::Yes});
            AddReader(e);
            asked << Box(ReaderConfirmationPrompt(e), MessageIcon::Question, MessageButtons::YesNo,
                         u"确认信息"_s);
        }
        // One box for a book (the report) and two for a reader (the question, then the report).
        QCOMPARE(rec.messages.size(), asked.size() + 1);
        for (qsizetype i = 0; i < asked.size(); ++i)
            QCOMPARE(Describe(rec.messages[i]), asked[i]);
        // The report carries the store's own description of what went wrong.
        QVERIFY2(GeneralFailureDescription(rec.messages.last()).contains(mentions),
                 qPrintable(Describe(rec.messages.last())));
        // Without a file there is no table to count. In the other case the refused statement also
        // takes back the row its trigger wrote, so the count is 0 and not 1.
        if (fixture != u"missing")
            QCOMPARE(lib.count(table), 0);
    }
};

// Starts the tests under a QCoreApplication, without a GUI, so the messages have to reach the
// recorder and not a real window.
QTEST_GUILESS_MAIN(tst_addbook)
#include "tst_addbook.moc"
