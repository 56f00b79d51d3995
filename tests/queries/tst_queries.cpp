// The lending records, book search and reader search windows against a real library file.

#include "MessageRecorder.h"
#include "ServerCuts.h"
#include "TestLibrary.h"
#include "core/DataControl.h"
#include "core/OpenLibrary.h"
#include "db/Dialect.h"
#include "db/Schema.h"
#include "db/pg/ServerStore.h"
#include "forms/FormSupport.h"
#include "queries/QueryCommands.h"
#include "queries/RecordsetModel.h"
#include "queries/bookbrow.h"
#include "queries/frmlendbook.h"
#include "queries/frmreaderbrw.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {}  // namespace

// Lets Message values, and below them Cut values, travel as columns of the test tables through
// addColumn and QFETCH. The macro specialises a Qt template, so it has to stand at global scope,
// between the two unnamed namespaces.
Q_DECLARE_METATYPE(Message)
Q_DECLARE_METATYPE(ServerCuts::Cut)

namespace {

// Title expected on the information notices that Info builds. The refusals of the reader search
// and of the sort carry ProgramTitle instead.
const QString kInfoTitle = u"系统提示"_s;

// Builds a window without loading it, so a test can attach something to it before Form_Load runs.
// A name other than the two listed gives the lending window; windowOpensOnEveryRowOfItsTable
// compares objectName with the row's name, which catches a mix-up.
std::unique_ptr<WorkingWindow> MakeWindow(const QString &name) {
    if (name == u"bookbrow")
        return std::make_unique<bookbrow>();
    if (name == u"frmreaderbrw")
        return std::make_unique<frmreaderbrw>();
    return std::make_unique<frmlendbook>();
}

// A window as the main window opens it: built, then loaded.
std::unique_ptr<WorkingWindow> OpenWindow(const QString &name) {
    std::unique_ptr<WorkingWindow> w = MakeWindow(name);
    w->Form_Load();
    return w;
}

// Finds the grid by its object name "dg". The result is null when there is no such child, and the
// helpers below use it without a test, so renaming the grid in a window breaks them.
QTableView *Grid(QWidget *w) {
    return w->findChild<QTableView *>(u"dg"_s);
}

QComboBox *Combo(QWidget *w, const QString &name) {
    return w->findChild<QComboBox *>(name);
}

// What the grid shows in one column, top to bottom.
QStringList Shown(QWidget *w, int column = 0) {
    // Reads the model and not the painted cells, so rows scrolled out of sight count too. Column 0
    // is the book number in the book and loan windows and the card number in the reader window.
    const QAbstractItemModel *m = Grid(w)->model();
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->data(m->index(r, column)).toString();
    return out;
}

// The store returns a search's rows in its own (index) order.
QStringList Sorted(QStringList list) {
    // Works on its own copy, so the caller's list keeps its order. The sort goes by character code
    // and respects case: R001 comes before r003, and expected lists compared with the result must
    // be written in that order.
    list.sort();
    return list;
}

QStringList Header(QWidget *w) {
    const QAbstractItemModel *m = Grid(w)->model();
    QStringList out;
    for (int c = 0; c < m->columnCount(); ++c)
        out << m->headerData(c, Qt::Horizontal).toString();
    return out;
}

// Lists only the real entries. The prompt a combo box shows at first is edit text and does not
// appear here.
QStringList Entries(QComboBox *combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Picks a list entry, as the operator would from the drop-down; fails when there is none such.
void Choose(QWidget *w, const QString &combo, const QString &entry) {
    QComboBox *c = Combo(w, combo);
    // Matches the whole text, so a shortened column name is not found. When the check below fails,
    // it returns from this helper only; Search or Sort then carries on, with the test already
    // marked as failed.
    const int i = c->findText(entry, Qt::MatchExactly);
    QVERIFY2(i >= 0, qPrintable(entry));
    c->setCurrentIndex(i);
}

// Goes through the window's own controls, just as an operator would. click() emits its signal
// directly, so callers look at the grid and the recorded messages straight after this returns.
void Search(QWidget *w, const QString &column, const QString &text) {
    Choose(w, u"Combo1"_s, column);
    w->findChild<QLineEdit *>(u"Text1"_s)->setText(text);
    w->findChild<QPushButton *>(u"Command1"_s)->click();
}

// A direction other than "asc" or "desc", such as the "none" used by some rows, leaves both radio
// buttons as they are. On a fresh window that means neither is chosen.
void Sort(QWidget *w, const QString &column, const QString &direction) {
    Choose(w, u"Combo2"_s, column);
    if (direction == u"asc")
        w->findChild<QRadioButton *>(u"Option1"_s)->setChecked(true);
    else if (direction == u"desc")
        w->findChild<QRadioButton *>(u"Option2"_s)->setChecked(true);
    w->findChild<QPushButton *>(u"Command2"_s)->click();
}

Message Info(const QString &prompt) {
    return {prompt, MessageIcon::Information, MessageButtons::Ok, kInfoTitle};
}

// Books, readers and loans whose texts tell the conditions apart.
void Fill(const TestLibrary &lib) {
    // The ISBN is derived from the book number, so B001 gets "ISBN-B001". The ISBN search relies
    // on this. Columns not named in the insert are left to the table.
    const auto book = [&](const QString &no, const QString &title, const QString &author,
                          const QString &status) {
        lib.exec(u"INSERT INTO book (图书编号, \"ISBN\", 书名, 作者, 状况) VALUES (?, ?, ?, ?, ?)"_s,
                 {no, u"ISBN-"_s + no, title, author, status});
    };
    // The titles come in pairs that differ in one respect. B004 and B005 differ in the case of
    // "Qt"; "100%" would also match B007, and "a_" also B009, if % or _ acted as wildcards. X100
    // holds one real backslash where X101 has an x. Changing a text here can empty a test of its
    // meaning.
    book(u"B001"_s, u"张三的书"_s, u"鲁迅"_s, u"在馆"_s);
    book(u"B002"_s, u"安徒生童话"_s, u"安徒生"_s, u"借出"_s);
    book(u"B003"_s, u"李白诗集"_s, u"鲁迅"_s, u"在馆"_s);
    book(u"B004"_s, u"Qt编程"_s, u"Blanchette"_s, u"在馆"_s);
    book(u"B005"_s, u"qt入门"_s, u"鲁迅"_s, u"在馆"_s);
    book(u"B006"_s, u"100%纯净"_s, u"王"_s, u"在馆"_s);
    book(u"B007"_s, u"100分"_s, u"王"_s, u"在馆"_s);
    book(u"B008"_s, u"a_b"_s, u"王"_s, u"在馆"_s);
    book(u"B009"_s, u"axb"_s, u"王"_s, u"在馆"_s);
    book(u"B010"_s, u"O'Reilly 指南"_s, u"O'Reilly"_s, u"借出"_s);
    book(u"X100"_s, u"C:\\dir"_s, u"北岛"_s, u"在馆"_s);
    book(u"X101"_s, u"C:xdir"_s, u"北岛"_s, u"在馆"_s);

    // The number after the reader's kind is what the window shows as 借书数. r003 is stored in lower
    // case on purpose for the searches that ignore case, and R10% has a percent sign as part of
    // the card number.
    lib.addReader(u"R001"_s, u"学生"_s, 1, u"张三"_s, u"高一(1)班"_s);
    lib.addReader(u"R002"_s, u"学生"_s, 0, u"李四"_s, u"高一(2)班"_s);
    lib.addReader(u"r003"_s, u"教师"_s, 1, u"王五"_s, u"高一(1)班"_s);
    lib.addReader(u"R004"_s, u"学生"_s, 0, u"O'Neil"_s, u"高二(1)班"_s);
    lib.addReader(u"R10%"_s, u"学生"_s, 0, u"安安"_s, u"高二(1)班"_s);

    // Thirty days after 2024-03-01 09:30 is 2024-03-31 09:30, the return time the opening test
    // expects in the first loan row.
    const QDateTime lent(QDate(2024, 3, 1), QTime(9, 30, 0));
    lib.addLoan(u"B002"_s, u"R001"_s, lent, lent.addDays(30));
    lib.addLoan(u"B010"_s, u"r003"_s, lent, lent.addDays(60));
    // B0100 begins with B010 but is not in the book table. It shows that a loan search for a whole
    // book number also brings the longer ones.
    lib.addLoan(u"B0100"_s, u"R10%"_s, lent, lent.addDays(30));
}

}  // namespace

// Qt Test runs each slot once per row of the slot with the same name plus _data, or once when
// there is none. Tests that use a library create it first, then the recorder, then the window.
// Locals are destroyed in reverse, so the window goes while the library and the recorder still
// exist.
class tst_queries : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    // An empty sortEntries list means that the window has no sort controls, and the test then
    // skips those checks. The "no loans" row opens the lending window on an empty table, which
    // must show the headings and no message.
    void windowOpensOnEveryRowOfItsTable_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QString>("searchPrompt");
        QTest::addColumn<QStringList>("searchEntries");
        QTest::addColumn<QStringList>("sortEntries");
        // The position in this list is the grid column. 书名 stands at index 3, the number the
        // sorting tests pass to Shown.
        const QStringList bookHeader{u"图书编号"_s, u"ISBN"_s,   u"入库时间"_s, u"书名"_s,
                                     u"作者"_s,     u"出版社"_s, u"出版日期"_s, u"分类"_s,
                                     u"价格"_s,     u"册数"_s,   u"状况"_s,     u"被借阅时间"_s};
        QTest::newRow("books") << u"bookbrow"_s << false << bookHeader << u"请选择查找方式"_s
                               << QStringList{u"图书编号"_s, u"书名"_s, u"作者"_s, u"ISBN"_s, u"状况"_s}
                               << QStringList{u"图书编号"_s, u"书名"_s, u"ISBN"_s, u"作者"_s};
        const QStringList readerColumns{u"借书证号"_s, u"姓名"_s, u"班级"_s};
        QTest::newRow("readers") << u"frmreaderbrw"_s << false
                                 << QStringList{u"借书证号"_s, u"姓名"_s, u"性别"_s,
                                                u"身份"_s,     u"班级"_s, u"借书数"_s}
                                 << u"查找方式"_s << readerColumns << readerColumns;
        const QStringList loanHeader{u"图书编号"_s, u"借书时间"_s, u"还书时间"_s, u"借书者"_s};
        const QStringList loanEntries{u"图书编号"_s, u"借书者"_s};
        QTest::newRow("loans") << u"frmlendbook"_s << false << loanHeader << u"请选择查找方式"_s
                               << loanEntries << QStringList();
        QTest::newRow("no loans") << u"frmlendbook"_s << true << loanHeader << u"请选择查找方式"_s
                                  << loanEntries << QStringList();
    }
    void windowOpensOnEveryRowOfItsTable() {
        QFETCH(QStringList, header);
        QFETCH(QString, searchPrompt);
        QFETCH(QStringList, searchEntries);
        QFETCH(QStringList, sortEntries);
        QFETCH(QString, window);
        QFETCH(bool, empty);
        TestLibrary lib;
        if (!empty)
            Fill(lib);
        MessageRecorder rec;
        auto w = OpenWindow(window);
        // Fails if MakeWindow fell through to the lending window for a name it does not know.
        QCOMPARE(w->objectName(), window);
        QVERIFY(rec.messages.isEmpty());

        const QString table = window == u"bookbrow"       ? u"book"_s
                              : window == u"frmreaderbrw" ? u"reader"_s
                                                          : u"lendbook"_s;
        QCOMPARE(Header(w.get()), header);
        QCOMPARE(Grid(w.get())->model()->rowCount(), lib.count(table));
        if (!empty) {
            // Every row, in the store's order, values as stored.
            Recordset all = lib.query(u"select * from "_s + table);
            // The comparison select has no ORDER BY, so the grid has to show the rows just as a
            // plain read of the table delivers them, neither sorted nor filtered.
            QStringList first;
            for (; !all.Eof(); all.MoveNext())
                first << all.Field(0).toText();
            QCOMPARE(Shown(w.get()), first);
        }
        // Column 5 is 借书数. The values follow the order in which Fill adds the readers: R001 has 1,
        // R002 0, r003 1, R004 0 and R10% 0.
        if (window == u"frmreaderbrw")
            QCOMPARE(Shown(w.get(), 5), (QStringList{u"1"_s, u"0"_s, u"1"_s, u"0"_s, u"0"_s}));
        if (window == u"frmlendbook" && !empty)
            QCOMPARE(Shown(w.get(), 2).first(), u"2024-03-31 09:30:00"_s);

        // The prompt is the current text yet is missing from the entries compared next. It is
        // therefore no column an operator could pick, and a search with it still in place is
        // refused.
        QCOMPARE(Combo(w.get(), u"Combo1"_s)->currentText(), searchPrompt);
        QCOMPARE(Entries(Combo(w.get(), u"Combo1"_s)), searchEntries);

        if (!sortEntries.isEmpty()) {
            QCOMPARE(Combo(w.get(), u"Combo2"_s)->currentText(), u"请选择排序方式"_s);
            QCOMPARE(Entries(Combo(w.get(), u"Combo2"_s)), sortEntries);
            // With neither direction chosen at the start, sorting must still work;
            // sortReordersTheRowsHeld covers that with its "none" row.
            QVERIFY(!w->findChild<QRadioButton *>(u"Option1"_s)->isChecked());
            QVERIFY(!w->findChild<QRadioButton *>(u"Option2"_s)->isChecked());
            QVERIFY(!Grid(w.get())->verticalHeader()->isHidden());
            // The data control is found as a child by name but is a plain QObject, not a widget,
            // so it has nothing of its own on screen.
            QVERIFY(!w->findChild<DataControl *>(u"Adodc1"_s)->isWidgetType());
        }
        // The grid never edits the store.
        QCOMPARE(Grid(w.get())->editTriggers(), QAbstractItemView::NoEditTriggers);
        // The edit triggers belong to the grid and this flag to the model. Both are checked
        // because either could be changed without the other.
        QVERIFY(!(Grid(w.get())->model()->flags(Grid(w.get())->model()->index(0, 0)) & Qt::ItemIsEditable));
    }

    void searchRefusesWithoutColumnOrText_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("comboText");  // empty: leave the initial text
        QTest::addColumn<QString>("text");
        QTest::addColumn<Message>("expected");
        // The book and lending windows share this notice. The reader window words its refusal
        // differently, shows no icon and uses the program's title.
        const Message books = Info(u"请输入借书证号和所借图书编号"_s);
        const Message readers{u"请选择查询方式，然后填写查询内容"_s, MessageIcon::None, MessageButtons::Ok,
                              ProgramTitle};
        QTest::newRow("books, prompt left") << u"bookbrow"_s << QString() << u"B0"_s << books;
        QTest::newRow("books, no text") << u"bookbrow"_s << u"书名"_s << QString() << books;
        // Typed texts are compared with the entries exactly: "isbn" is refused although ISBN is an
        // entry, and so is 姓名 with a blank after it. The case that the search itself ignores in
        // values still counts in column names.
        QTest::newRow("books, typed other case") << u"bookbrow"_s << u"isbn"_s << u"ISBN"_s << books;
        QTest::newRow("books, reader column") << u"bookbrow"_s << u"姓名"_s << u"B0"_s << books;
        QTest::newRow("readers, prompt left") << u"frmreaderbrw"_s << QString() << u"R001"_s << readers;
        QTest::newRow("readers, no text") << u"frmreaderbrw"_s << u"姓名"_s << QString() << readers;
        QTest::newRow("readers, typed blank") << u"frmreaderbrw"_s << u"姓名 "_s << u"张三"_s << readers;
        QTest::newRow("loans, prompt left") << u"frmlendbook"_s << QString() << u"R001"_s << books;
        QTest::newRow("loans, no text") << u"frmlendbook"_s << u"借书者"_s << QString() << books;
        QTest::newRow("loans, typed other") << u"frmlendbook"_s << u"书名"_s << u"B0"_s << books;
    }
    void searchRefusesWithoutColumnOrText() {
        QFETCH(QString, text);
        QFETCH(QString, window);
        QFETCH(QString, comboText);
        QFETCH(Message, expected);
        TestLibrary lib;
        Fill(lib);
        MessageRecorder rec;
        auto w = OpenWindow(window);
        const QStringList before = Shown(w.get());
        const int entries = Combo(w.get(), u"Combo1"_s)->count();
        // setEditText types into the combo box without picking an entry. Choose cannot be used
        // here, since it fails on a text that is not in the list.
        if (!comboText.isEmpty())
            Combo(w.get(), u"Combo1"_s)->setEditText(comboText);
        w->findChild<QLineEdit *>(u"Text1"_s)->setText(text);
        w->findChild<QPushButton *>(u"Command1"_s)->click();
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(Describe(rec.messages[0]), Describe(expected));
        // A refusal must come before the search touches the rows, so the grid still shows what it
        // showed on opening.
        QCOMPARE(Shown(w.get()), before);
        // A refused text never joins the list.
        QCOMPARE(Combo(w.get(), u"Combo1"_s)->count(), entries);
    }

    void bookSearchBeginsWithTheText_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        // The stored titles are "Qt编程" and "qt入门", and the text typed is "QT". All three differ in
        // case, so a match that respected case would find nothing.
        QTest::newRow("title, letter case ignored")
            << u"书名"_s << u"QT"_s << QStringList{u"B004"_s, u"B005"_s};
        QTest::newRow("title, Chinese") << u"书名"_s << u"李"_s << QStringList{u"B003"_s};
        QTest::newRow("percent is text") << u"书名"_s << u"100%"_s << QStringList{u"B006"_s};
        QTest::newRow("underscore is text") << u"书名"_s << u"a_"_s << QStringList{u"B008"_s};
        QTest::newRow("backslash is text") << u"书名"_s << u"C:\\"_s << QStringList{u"X100"_s};
        QTest::newRow("apostrophe") << u"作者"_s << u"O'R"_s << QStringList{u"B010"_s};
        QTest::newRow("status 借") << u"状况"_s << u"借"_s << QStringList{u"B002"_s, u"B010"_s};
        QTest::newRow("number, lower case") << u"图书编号"_s << u"x1"_s << QStringList{u"X100"_s, u"X101"_s};
        // Matches ISBN-B001 to ISBN-B009 and leaves out ISBN-B010, where the text goes on with
        // "B01". It also checks that case is ignored in this column.
        QTest::newRow("ISBN") << u"ISBN"_s << u"isbn-b00"_s
                              << QStringList{u"B001"_s, u"B002"_s, u"B003"_s, u"B004"_s, u"B005"_s,
                                             u"B006"_s, u"B007"_s, u"B008"_s, u"B009"_s};
        // A single blank is not treated as an empty field. The search runs, finds no title that
        // begins with a blank, and reports no match instead of refusing.
        QTest::newRow("blank counts as typed") << u"书名"_s << u" "_s << QStringList();
        // 编程 stands inside "Qt编程" but not at its start, so nothing is found. A search for text
        // anywhere in the title would fail this row.
        QTest::newRow("middle of a title") << u"书名"_s << u"编程"_s << QStringList();
    }
    void bookSearchBeginsWithTheText() {
        QFETCH(QString, column);
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        TestLibrary lib;
        Fill(lib);
        MessageRecorder rec;
        bookbrow w;
        w.Form_Load();
        Search(&w, column, text);
        QCOMPARE(Sorted(Shown(&w)), found);
        // Here a search without a match empties the grid and says so. The lending window shows the
        // same notice but keeps its old rows, and the reader window empties its grid in silence.
        if (found.isEmpty()) {
            QCOMPARE(rec.messages.size(), 1);
            QCOMPARE(Describe(rec.messages[0]), Describe(Info(u"对不起，没有找到相关记录"_s)));
        } else {
            QVERIFY(rec.messages.isEmpty());
        }
    }

    void readerSearchIsEquality_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        // Equality in the reader window still ignores case, so R003 finds r003. Part of a name
        // finds nothing, and "R00%" is taken as a card number, not as a pattern that would bring
        // R001 to R004.
        QTest::newRow("class") << u"班级"_s << u"高一(1)班"_s << QStringList{u"R001"_s, u"r003"_s};
        QTest::newRow("card, letter case ignored") << u"借书证号"_s << u"R003"_s << QStringList{u"r003"_s};
        QTest::newRow("apostrophe") << u"姓名"_s << u"O'Neil"_s << QStringList{u"R004"_s};
        QTest::newRow("part of a name") << u"姓名"_s << u"张"_s << QStringList();
        QTest::newRow("no wildcards") << u"借书证号"_s << u"R00%"_s << QStringList();
        QTest::newRow("percent as typed") << u"借书证号"_s << u"r10%"_s << QStringList{u"R10%"_s};
    }
    void readerSearchIsEquality() {
        QFETCH(QString, column);
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        TestLibrary lib;
        Fill(lib);
        MessageRecorder rec;
        frmreaderbrw w;
        w.Form_Load();
        Search(&w, column, text);
        QCOMPARE(Sorted(Shown(&w)), found);
        // Checked for the rows that find nothing as well: the reader window shows an empty grid
        // without any notice.
        QVERIFY(rec.messages.isEmpty());
    }

    void lendingSearch_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("books");
        // "r0" fits R001, who has B002, and r003, who has B010. R10% goes on with a 1 and stays
        // out, so its loan B0100 is not listed.
        QTest::newRow("borrower prefix, case ignored")
            << u"借书者"_s << u"r0"_s << QStringList{u"B002"_s, u"B010"_s};
        QTest::newRow("whole card number") << u"借书者"_s << u"R003"_s << QStringList{u"B010"_s};
        QTest::newRow("percent is text") << u"借书者"_s << u"R10%"_s << QStringList{u"B0100"_s};
        // The lending search takes the text as a beginning even when it is a complete number. That
        // is why "b010" brings B0100 as well as B010.
        QTest::newRow("whole book number and longer ones")
            << u"图书编号"_s << u"b010"_s << QStringList{u"B010"_s, u"B0100"_s};
    }
    void lendingSearch() {
        QFETCH(QString, mode);
        QFETCH(QString, text);
        QFETCH(QStringList, books);
        TestLibrary lib;
        Fill(lib);
        MessageRecorder rec;
        frmlendbook w;
        w.Form_Load();
        Search(&w, mode, text);
        QCOMPARE(Sorted(Shown(&w)), books);
        QVERIFY(rec.messages.isEmpty());
    }

    // Runs several searches in one window, because what counts is the state each one leaves for
    // the next. The steps depend on their order: the list that must survive a failure is the one
    // the search before it produced.
    void lendingSearchKeepsTheListWhenNothingIsFoundOrItFails() {
        TestLibrary lib;
        Fill(lib);
        MessageRecorder rec;
        frmlendbook w;
        w.Form_Load();
        Search(&w, u"借书者"_s, u"R001"_s);
        QCOMPARE(Shown(&w), QStringList{u"B002"_s});

        // No card number begins with O', although one reader's name does. The search therefore
        // runs without a match, and both the old rows and the typed text stay for correction.
        Search(&w, u"借书者"_s, u"O'"_s);
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(Describe(rec.messages[0]), Describe(Info(u"对不起，没有找到相关记录"_s)));
        QCOMPARE(Shown(&w), QStringList{u"B002"_s});
        QCOMPARE(w.findChild<QLineEdit *>(u"Text1"_s)->text(), u"O'"_s);

        // The window's row set is a snapshot; a new loan shows up in the next search.
        lib.addLoan(u"B020"_s, u"R001"_s, QDateTime(QDate(2024, 4, 1), QTime(8, 0)),
                    QDateTime(QDate(2024, 5, 1), QTime(8, 0)));
        Search(&w, u"借书者"_s, u"R001"_s);
        QCOMPARE(Shown(&w), (QStringList{u"B002"_s, u"B020"_s}));

        // The "not found" notice is still recorded. Without clearing it, the count of one further
        // down would not hold.
        rec.clear();
        // With the table gone, the next search fails in the database itself. The message has to
        // carry the database's own text, which names lendbook, after the window's fixed opening
        // words.
        lib.exec(u"DROP TABLE lendbook"_s);
        Search(&w, u"图书编号"_s, u"B"_s);
        QCOMPARE(rec.messages.size(), 1);
        QVERIFY2(rec.messages[0].prompt.startsWith(u"我们很抱歉的提示您系统发生了如下错误: "_s),
                 qPrintable(rec.messages[0].prompt));
        QVERIFY(rec.messages[0].prompt.contains(u"lendbook"_s));
        QCOMPARE(rec.messages[0].icon, MessageIcon::Stop);
        QCOMPARE(rec.messages[0].title, ProgramTitle);
        // The failed search must not have replaced anything: the rows of the last search that
        // worked are still shown, and the program has not ended.
        QCOMPARE(Shown(&w), (QStringList{u"B002"_s, u"B020"_s}));
        QCOMPARE(rec.programEnds(), 0);

        // Closing lets the rows go; the grid shows nothing rather than freed rows.
        w.close();
        QCOMPARE(Grid(&w)->model()->rowCount(), 0);
    }

    // Qt's own model tester watches the grid's model through everything that changes its rows.
    void gridModelKeepsQtsRules_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sortColumn");  // empty: the window has no sort
        // Each search text is chosen to find some rows but not all. In Fill's data that is 3 of 12
        // books, 2 of 5 readers and 1 of 3 loans, which the checks on found require.
        QTest::newRow("books") << u"bookbrow"_s << u"作者"_s << u"鲁"_s << u"书名"_s;
        QTest::newRow("readers") << u"frmreaderbrw"_s << u"班级"_s << u"高一(1)班"_s << u"姓名"_s;
        QTest::newRow("loans") << u"frmlendbook"_s << u"借书者"_s << u"R001"_s << QString();
    }
    void gridModelKeepsQtsRules() {
        QFETCH(QString, window);
        QFETCH(QString, column);
        QFETCH(QString, text);
        QFETCH(QString, sortColumn);
        TestLibrary lib;
        Fill(lib);
        MessageRecorder rec;
        // Uses MakeWindow, not OpenWindow, so the tester is already attached when Form_Load fills
        // the model for the first time.
        std::unique_ptr<WorkingWindow> w = MakeWindow(window);
        auto *model = w->findChild<RecordsetModel *>();
        QVERIFY(model);
        // In this mode a broken model rule is reported as a failure of the running test. The
        // tester is declared after the window and so is destroyed before the model it watches.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);

        w->Form_Load();
        const int all = model->rowCount();
        QVERIFY(all > 2);
        Search(w.get(), column, text);
        const int found = model->rowCount();
        QVERIFY(found > 0 && found < all);
        if (!sortColumn.isEmpty()) {
            // Column 1 is the ISBN for books and the name for readers, so it shows how whole rows
            // move. The same values must remain in a different order. For books, sorting by title
            // turns B001, B003, B005 into B003, B001, B005.
            const QStringList before = Shown(w.get(), 1);
            Sort(w.get(), sortColumn, u"asc"_s);
            QCOMPARE(Sorted(Shown(w.get(), 1)), Sorted(before));
            QVERIFY(Shown(w.get(), 1) != before);
        }
        if (auto *control = w->findChild<DataControl *>(u"Adodc1"_s)) {
            // A refresh re-reads the record source; one that fails lets the rows go.
            const QString table = window == u"bookbrow" ? Schema::Table::Book : Schema::Table::Reader;
            // Points the control at the whole table in place of the search it last ran. The
            // refresh must therefore bring back every row, not just those found.
            control->setCommandType(DataControl::CommandType::Table);
            control->setRecordSource(table);
            control->Refresh();
            QCOMPARE(model->rowCount(), all);
            lib.exec(u"DROP TABLE "_s + table);
            // The test calls Refresh itself, so the error arrives here as an exception and not as
            // a message from the window. The rows held before must be gone afterwards, which the
            // last check of the test confirms.
            QVERIFY_THROWS_EXCEPTION(DbError, control->Refresh());
        } else {
            // A second search replaces the rows; closing lets them go.
            Search(w.get(), u"图书编号"_s, u"B"_s);
            // All three loans have book numbers that begin with B, so this search fills the model
            // again from one row to its full size.
            QCOMPARE(model->rowCount(), all);
            w->close();
        }
        // Both branches end here: a refresh that failed and a window that was closed each leave
        // the model without rows.
        QCOMPARE(model->rowCount(), 0);
    }

    void sortRefusesATextThatIsNotAnEntry_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("comboText");
        QTest::addColumn<bool>("descending");
        QTest::newRow("books, prompt") << u"bookbrow"_s << u"请选择排序方式"_s << true;
        QTest::newRow("books, typed with blank") << u"bookbrow"_s << u"书名 "_s << false;
        // 状况 can be searched but is not in the sort list, so the sort has to check its own entries
        // and not those of Combo1. "书名 DESC" is refused too, because the typed text must equal an
        // entry as a whole.
        QTest::newRow("books, search-only column") << u"bookbrow"_s << u"状况"_s << false;
        QTest::newRow("books, column DESC typed") << u"bookbrow"_s << u"书名 DESC"_s << false;
        QTest::newRow("readers, prompt") << u"frmreaderbrw"_s << u"请选择排序方式"_s << false;
        QTest::newRow("readers, other table") << u"frmreaderbrw"_s << u"书名"_s << true;
    }
    void sortRefusesATextThatIsNotAnEntry() {
        QFETCH(QString, comboText);
        QFETCH(bool, descending);
        QFETCH(QString, window);
        TestLibrary lib;
        Fill(lib);
        MessageRecorder rec;
        auto w = OpenWindow(window);
        const QStringList before = Shown(w.get());
        // Typed, not picked, since these texts are not entries. A chosen direction makes no
        // difference to the refusal, which is why some rows also press Option2.
        Combo(w.get(), u"Combo2"_s)->setEditText(comboText);
        if (descending)
            w->findChild<QRadioButton *>(u"Option2"_s)->setChecked(true);
        w->findChild<QPushButton *>(u"Command2"_s)->click();
        QCOMPARE(rec.messages.size(), 1);
        QCOMPARE(Describe(rec.messages[0]),
                 Describe({u"请选择排序方式"_s, MessageIcon::Stop, MessageButtons::Ok, ProgramTitle}));
        QCOMPARE(Shown(w.get()), before);
    }

    void sortReordersTheRowsHeld_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<int>("shownColumn");
        QTest::addColumn<QStringList>("order");
        // Pinyin order (安 an, 李 li, 张 zhang; code point order differs), Chinese before Latin, letter
        // case ignored.
        const QStringList titles{u"100%纯净"_s, u"100分"_s,         u"安徒生童话"_s, u"李白诗集"_s,
                                 u"张三的书"_s, u"a_b"_s,           u"axb"_s,        u"C:\\dir"_s,
                                 u"C:xdir"_s,   u"O'Reilly 指南"_s, u"Qt编程"_s,     u"qt入门"_s};
        // Descending order is the exact mirror of ascending here because no two titles compare as
        // equal. A title added to Fill that ties with another would make this expectation
        // uncertain.
        const QStringList reversed(titles.rbegin(), titles.rend());
        // Without a chosen direction the sort is ascending, so this row and the next expect the
        // same list.
        QTest::newRow("title, no option") << u"bookbrow"_s << u"书名"_s << u"none"_s << 3 << titles;
        QTest::newRow("title, ascending") << u"bookbrow"_s << u"书名"_s << u"asc"_s << 3 << titles;
        QTest::newRow("title, descending") << u"bookbrow"_s << u"书名"_s << u"desc"_s << 3 << reversed;
        QTest::newRow("number, descending")
            << u"bookbrow"_s << u"图书编号"_s << u"desc"_s << 0
            << QStringList{u"X101"_s, u"X100"_s, u"B010"_s, u"B009"_s, u"B008"_s, u"B007"_s,
                           u"B006"_s, u"B005"_s, u"B004"_s, u"B003"_s, u"B002"_s, u"B001"_s};
        // By pinyin the names run an, li, wang, zhang, with the Latin name after them. Descending
        // turns that round, so O'Neil comes first and 安安 last.
        QTest::newRow("readers by name, descending")
            << u"frmreaderbrw"_s << u"姓名"_s << u"desc"_s << 1
            << QStringList{u"O'Neil"_s, u"张三"_s, u"王五"_s, u"李四"_s, u"安安"_s};
        // r003 stands between R002 and R004 because case is ignored. By character code it would
        // come last.
        QTest::newRow("readers by card")
            << u"frmreaderbrw"_s << u"借书证号"_s << u"asc"_s << 0
            << QStringList{u"R001"_s, u"R002"_s, u"r003"_s, u"R004"_s, u"R10%"_s};
    }
    void sortReordersTheRowsHeld() {
        QFETCH(QString, column);
        QFETCH(QString, direction);
        QFETCH(int, shownColumn);
        QFETCH(QStringList, order);
        QFETCH(QString, window);
        TestLibrary lib;
        Fill(lib);
        MessageRecorder rec;
        auto w = OpenWindow(window);
        Sort(w.get(), column, direction);
        QVERIFY(rec.messages.isEmpty());
        QCOMPARE(Shown(w.get(), shownColumn), order);
    }

    void sortAfterSearchOrdersOnlyTheFoundRows() {
        TestLibrary lib;
        Fill(lib);
        MessageRecorder rec;
        bookbrow w;
        w.Form_Load();
        Search(&w, u"作者"_s, u"鲁"_s);
        QCOMPARE(Shown(&w), (QStringList{u"B001"_s, u"B003"_s, u"B005"_s}));
        // Only the three found books are reordered: 李白诗集, 张三的书, then "qt入门", as Latin comes after
        // Chinese. A sort that read the whole table again would show twelve rows.
        Sort(&w, u"书名"_s, u"none"_s);
        QCOMPARE(Shown(&w, 3), (QStringList{u"李白诗集"_s, u"张三的书"_s, u"qt入门"_s}));
        // A new search comes in the store's order again.
        Search(&w, u"作者"_s, u"鲁"_s);
        QCOMPARE(Shown(&w), (QStringList{u"B001"_s, u"B003"_s, u"B005"_s}));

        frmreaderbrw readers;
        readers.Form_Load();
        Search(&readers, u"班级"_s, u"高一(1)班"_s);
        QCOMPARE(Shown(&readers, 1), (QStringList{u"张三"_s, u"王五"_s}));
        Sort(&readers, u"姓名"_s, u"asc"_s);
        QCOMPARE(Shown(&readers, 1), (QStringList{u"王五"_s, u"张三"_s}));
        QVERIFY(rec.messages.isEmpty());
    }

    // On the server: the book search opening while the server cancels its read halfway, or ends
    // the session, shows the failure and an empty grid and goes on; opened again, it shows the books.
    void openingCutOffHalfwayShowsTheFailure_data() {
        QTest::addColumn<ServerCuts::Cut>("cut");
        QTest::addColumn<QString>("notice");
        // Only the beginning of the message is compared. For a cancelled read it reaches into the
        // server's own error text; for an ended session it stops at the bracket, before the
        // detail.
        QTest::newRow("cancelled")
            << ServerCuts::Cut::Cancel
            << u"数据库服务器中止了这一次的操作（超过了服务器规定的时间，或被服务器的管理员取消），"
               "操作没有完成。（ERROR:  canceling statement due to user request"_s;
        QTest::newRow("session ended")
            << ServerCuts::Cut::Terminate
            << u"与数据库服务器（服务 library）的连接中断了，这一次的操作没有完成。（"_s;
    }
    void openingCutOffHalfwayShowsTheFailure() {
        if (!TestLibrary::OnServer())
            QSKIP("runs on a test server (LIBRARY_TEST_PGSERVICE)");
        QFETCH(ServerCuts::Cut, cut);
        QFETCH(QString, notice);
        TestLibrary lib;
        Fill(lib);
        // Has to be set up before the window opens, since the cut is meant to fall in the middle
        // of the read that Form_Load makes.
        ServerCuts::PauseAtRow(lib.connect(), Schema::Table::Book, 6, 30);
        MessageRecorder rec;
        {
            // Created before the window, so it is ready when Form_Load reaches the pause. The
            // block ends both the window and the cutter before the pause is taken out again.
            ServerCuts::CutWhenPaused cutter(lib.connect(), cut);
            bookbrow w;
            w.Form_Load();
            // Makes sure that the cut took place. Without this check, a failure from some other
            // cause could pass for the one under test.
            QVERIFY(cutter.cut());
            QCOMPARE(rec.messages.size(), 1);
            QCOMPARE(rec.messages[0].icon, MessageIcon::None);
            QVERIFY2(rec.messages[0].prompt.startsWith(notice), qPrintable(rec.messages[0].prompt));
            // Rows that arrived before the cut are not kept. The grid shows either the complete
            // table or nothing.
            QCOMPARE(Grid(&w)->model()->rowCount(), 0);
            QCOMPARE(rec.programEnds(), 0);
        }
        // Replaces the pause function with one that returns true at once, so the second opening
        // can read the table without stopping.
        RunServerScript(lib.connect(),
                        u"CREATE OR REPLACE FUNCTION library_test_pause(r bigint) RETURNS boolean"
                        " LANGUAGE sql AS 'SELECT true'"_s);
        rec.clear();
        bookbrow again;
        again.Form_Load();
        QVERIFY(rec.messages.isEmpty());
        QCOMPARE(Grid(&again)->model()->rowCount(), 12);
    }

    void unreachableLibrary() {
        QTemporaryDir nowhere;
        // The new temporary directory is empty, so there is no library file to open in it.
        SetLibraryDirectoryForTesting(nowhere.path());
        MessageRecorder rec;
        {
            // The search windows open with an empty grid and go on.
            bookbrow w;
            w.Form_Load();
            QCOMPARE(rec.messages.size(), 1);
            QCOMPARE(rec.messages[0].icon, MessageIcon::None);
            QVERIFY(!rec.messages[0].prompt.isEmpty());
            QCOMPARE(Grid(&w)->model()->rowCount(), 0);
            rec.clear();
            // Sorting works on rows already held, and here there are none because loading failed.
            // It reports this with its own wording and a Stop icon, while the failure at load had
            // no icon.
            Sort(&w, u"书名"_s, u"desc"_s);
            QCOMPARE(rec.messages.size(), 1);
            QVERIFY2(rec.messages[0].prompt.startsWith(u"我们很抱歉的告诉您系统发生如下错误："_s),
                     qPrintable(rec.messages[0].prompt));
            QVERIFY(rec.messages[0].prompt.endsWith(u"如有问题请与开发者联系"_s));
            QCOMPARE(rec.messages[0].icon, MessageIcon::Stop);
            rec.clear();
            // The search tries the library again and fails with the search's wording, which
            // differs from that of the sort. Each step clears the recorder first, so that one
            // message means one per action.
            Search(&w, u"书名"_s, u"李"_s);
            QCOMPARE(rec.messages.size(), 1);
            QVERIFY(rec.messages[0].prompt.startsWith(u"我们很抱歉的提示您系统发生了如下错误: "_s));
            QCOMPARE(rec.programEnds(), 0);
        }
        {
            // The lending records view has no failure path of its own at load.
            rec.clear();
            frmlendbook w;
            // The end of the program reaches the test as an exception, so it can go on to check
            // that there was one end, one Stop message and an empty grid.
            QVERIFY_THROWS_EXCEPTION(ProgramEnded, w.Form_Load());
            QCOMPARE(rec.programEnds(), 1);
            QCOMPARE(rec.messages.size(), 1);
            QCOMPARE(rec.messages[0].icon, MessageIcon::Stop);
            QCOMPARE(Grid(&w)->model()->rowCount(), 0);
        }
        // Ends the redirection, as the temporary directory is deleted when this function returns.
        SetLibraryDirectoryForTesting(QString());
    }

    // Each column is as wide as its widest value at the default size, up to a cap; a value cut
    // off by the cap shows whole in its tool tip.
    void columnsShowWholeValues_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("whole");  // column=value pairs that must show uncut
        QTest::newRow("books") << u"bookbrow"_s
                               << QStringList{u"ISBN=978-7-5321-4567-8"_s, u"出版社=上海译文出版社有限公司"_s,
                                              u"价格=128.50"_s, u"入库时间=2026-11-18 08:05:09"_s};
        QTest::newRow("readers") << u"frmreaderbrw"_s << QStringList{u"班级=高一(12)班（实验班）"_s};
        QTest::newRow("loans") << u"frmlendbook"_s
                               << QStringList{u"借书时间=2026-11-18 08:05:09"_s,
                                              u"还书时间=2026-12-18 08:05:09"_s,
                                              u"图书编号=I207.42-000263"_s};
    }
    void columnsShowWholeValues() {
        QFETCH(QString, window);
        QFETCH(QStringList, whole);
        TestLibrary lib;
        Fill(lib);
        // Forty wide characters, enough to pass the column's width limit. The end of the test
        // needs this one value to be cut off.
        const QString longTitle = QString(40, QChar(0x4e66));
        lib.exec(
            u"INSERT INTO book (图书编号, \"ISBN\", 书名, 出版社, 价格, 入库时间) VALUES (?, ?, ?, ?, ?, ?)"_s,
            {u"B900"_s, u"978-7-5321-4567-8"_s, longTitle, u"上海译文出版社有限公司"_s, u"128.50"_s,
             QDateTime(QDate(2026, 11, 18), QTime(8, 5, 9))});
        lib.addReader(u"R900"_s, u"学生"_s, 0, u"赵六"_s, u"高一(12)班（实验班）"_s);
        // Thirty days from 2026-11-18 gives 2026-12-18 at the same time of day, the return time
        // listed for the loans window.
        const QDateTime lent(QDate(2026, 11, 18), QTime(8, 5, 9));
        lib.addLoan(u"I207.42-000263"_s, u"R900"_s, lent, lent.addDays(30));
        MessageRecorder rec;
        std::unique_ptr<WorkingWindow> w = OpenWindow(window);
        w->resize(1200, 800);
        w->show();
        // Widths and cell positions are only meaningful once the window has been laid out and
        // shown, and the tool tip check needs a visible cell.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTableView *grid = Grid(w.get());
        const QAbstractItemModel *m = grid->model();
        const auto column = [&](const QString &name) {
            for (int c = 0; c < m->columnCount(); ++c) {
                if (m->headerData(c, Qt::Horizontal).toString() == name)
                    return c;
            }
            return -1;
        };
        for (const QString &pair : whole) {
            // Splits at the first equals sign only. The value is everything after it, so it could
            // contain another one.
            const QString name = pair.section(u'=', 0, 0), value = pair.section(u'=', 1);
            const int c = column(name);
            QVERIFY2(c >= 0, qPrintable(name));
            QVERIFY2(Shown(w.get(), c).contains(value), qPrintable(value));
            // Qt's own measure of the width the column's visible values need whole.
            const int needed = static_cast<const QAbstractItemView *>(grid)->sizeHintForColumn(c);
            QVERIFY2(grid->columnWidth(c) >= needed,
                     qPrintable(u"%1: %2 < %3"_s.arg(pair).arg(grid->columnWidth(c)).arg(needed)));
        }
        // Every header shows whole too.
        for (int c = 0; c < m->columnCount(); ++c) {
            const QString head = m->headerData(c, Qt::Horizontal).toString();
            // Strictly greater, because the heading needs some room around its text as well.
            QVERIFY2(grid->columnWidth(c) > grid->horizontalHeader()->fontMetrics().horizontalAdvance(head),
                     qPrintable(head));
        }
        if (window != u"bookbrow")
            return;
        const int title = column(u"书名"_s);
        const int row = int(Shown(w.get(), title).indexOf(longTitle));
        // Confirms that the title really is cut off, without which the tool tip check would prove
        // nothing. The limit must also keep the column below half the grid's width.
        QVERIFY(grid->columnWidth(title) < grid->fontMetrics().horizontalAdvance(longTitle));
        QVERIFY(grid->columnWidth(title) < grid->width() / 2);
        // Scrolls the cell into view first, because visualRect gives a usable place only for a
        // cell on screen. The event goes to the viewport, where item views receive their tool tip
        // requests. An empty result means that no tip is showing.
        const auto tipAt = [&](int r, int c) {
            grid->scrollTo(m->index(r, c));
            const QRect cell = grid->visualRect(m->index(r, c));
            QHelpEvent tip(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
            QApplication::sendEvent(grid->viewport(), &tip);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        // The uncut cell is asked first, while no tip is up. In the other order the title's tip
        // could still be visible and be taken for this cell's.
        QCOMPARE(tipAt(row, column(u"ISBN"_s)), QString());
        QCOMPARE(tipAt(row, title), longTitle);
    }

    void sizeRules_data() {
        QTest::addColumn<QString>("window");
        // Taken off the window's width to get the grid's width. The lending window leaves 1000
        // twips more free than the two search windows.
        QTest::addColumn<int>("widthOffset");  // twips
        QTest::newRow("books") << u"bookbrow"_s << 700;
        QTest::newRow("readers") << u"frmreaderbrw"_s << 700;
        QTest::newRow("loans") << u"frmlendbook"_s << 1700;
    }
    void sizeRules() {
        QFETCH(QString, window);
        QFETCH(int, widthOffset);
        TestLibrary lib;
        MessageRecorder rec;
        QMdiArea area;
        area.resize(1400, 1000);
        area.show();
        // release() gives up the pointer, so no unique_ptr deletes the window from here on. The
        // test reaches it through the subwindow.
        QMdiSubWindow *sub = ShowInMdiArea(&area, MakeWindow(window).release());
        QWidget *w = sub->widget();
        QTableView *grid = Grid(w);
        // Works out the expected grid on its own: the outer size in twips less the margins, not
        // below zero, then back to pixels. At 96 dpi a pixel is 15 twips, so for a search window
        // 900 by 700 pixels is 13500 by 10500 twips, less 700 and 3000, which leaves about 853 by
        // 500 pixels.
        const auto expectGrid = [&](QSize outer) {
            const double wt = std::max(0.0, PixelsToTwipsX(outer.width()) - widthOffset);
            const double ht = std::max(0.0, PixelsToTwipsY(outer.height()) - 3000);
            return QSize(TwipsToPixelsX(std::lround(wt)), TwipsToPixelsY(std::lround(ht)));
        };

        sub->showNormal();
        sub->resize(900, 700);
        QCOMPARE(OuterSize(w), QSize(900, 700));
        QCOMPARE(grid->size(), expectGrid({900, 700}));
        QVERIFY(grid->width() > 0 && grid->width() < 900);
        const QPoint corner = grid->pos();
        // Applies only to windows derived from SearchForm. The place is in twips: centred under
        // the grid's width and 40 below its lower edge. At 96 dpi the grid is 12800 twips wide, so
        // the left edge is (12800 - 3300) / 2 = 4750.
        if (auto *search = qobject_cast<SearchForm *>(w)) {
            const int gridTwips = std::lround(PixelsToTwipsX(900) - 700);
            const int heightTwips = std::lround(PixelsToTwipsY(700) - 3000);
            const QRect place = search->dataControlPlace();
            QCOMPARE(place.size(), QSize(3300, 330));
            QCOMPARE(place.left(), (gridTwips - 3300) / 2);
            QCOMPARE(place.top(), int(std::lround(PixelsToTwipsY(grid->y()))) + heightTwips + 40);
        }

        // Smaller than the rule allows: no grid, and the window goes on.
        sub->resize(30, 120);
        // At 96 dpi this window measures 450 by 1800 twips, less than the 700 or more and the 3000
        // to be taken off. Both results are negative and must end as zero, not as a negative size.
        QCOMPARE(grid->size(), QSize(0, 0));

        sub->resize(1000, 800);
        const QSize fitted = grid->size();
        QCOMPARE(fitted, expectGrid({1000, 800}));
        sub->showMinimized();
        QVERIFY(IsMinimized(w));
        // Minimising must not run the size rule, otherwise the grid would shrink to the small
        // icon's measure. Maximising below does run it, with the new outer size.
        QCOMPARE(grid->size(), fitted);
        sub->showMaximized();
        QCOMPARE(grid->size(), expectGrid(sub->size()));
        // Through all these changes only the grid's size follows the window; its upper left corner
        // stays put.
        QCOMPARE(grid->pos(), corner);
        QVERIFY(rec.messages.isEmpty());
    }

    void enterPressesTheSearchButtonOfTheSearchWindows_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("column");  // typed into Combo1
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("rowsAfter");  // -1: unchanged
        QTest::addColumn<bool>("refused");
        QTest::newRow("books, in the text")
            << u"bookbrow"_s << u"书名"_s << u"李"_s << u"Text1"_s << 1 << false;
        QTest::newRow("books, in the combo")
            << u"bookbrow"_s << u"书名"_s << u"李"_s << u"Combo1"_s << 1 << false;
        // 书 is only the beginning of the entry 书名. Enter must not complete it or accept it: the
        // search is refused with one message and the rows stay.
        QTest::newRow("books, typed column in the combo")
            << u"bookbrow"_s << u"书"_s << u"李"_s << u"Combo1"_s << -1 << true;
        QTest::newRow("readers") << u"frmreaderbrw"_s << u"姓名"_s << u"张三"_s << u"Text1"_s << 1 << false;
        // Column and text would make a valid search, but Enter does nothing in this window: no new
        // rows and no message. Only a click on the button searches.
        QTest::newRow("loans: no default button")
            << u"frmlendbook"_s << u"借书者"_s << u"R001"_s << u"Text1"_s << -1 << false;
    }
    void enterPressesTheSearchButtonOfTheSearchWindows() {
        QFETCH(QString, window);
        QFETCH(QString, column);
        QFETCH(QString, text);
        QFETCH(QString, focus);
        QFETCH(int, rowsAfter);
        QFETCH(bool, refused);
        TestLibrary lib;
        Fill(lib);
        MessageRecorder rec;
        auto w = OpenWindow(window);
        QComboBox *combo = Combo(w.get(), u"Combo1"_s);
        const int before = Grid(w.get())->model()->rowCount();
        const QStringList entries = Entries(combo);
        // Types the column and leaves the current index alone, so the search has to go by the text
        // in the box.
        combo->setEditText(column);
        w->findChild<QLineEdit *>(u"Text1"_s)->setText(text);
        // An editable combo box takes its typing in an inner line edit, so the key has to be sent
        // there to act as it would for an operator.
        QWidget *target = focus == u"Combo1" ? combo->lineEdit() : w->findChild<QWidget *>(focus);
        QTest::keyClick(target, Qt::Key_Return);
        QCOMPARE(Grid(w.get())->model()->rowCount(), rowsAfter < 0 ? before : rowsAfter);
        QCOMPARE(rec.messages.size(), refused ? 1 : 0);
        // Enter in the combo box never adds the typed text to its list.
        QCOMPARE(Entries(combo), entries);
    }

    void searchesUseTheIndexes_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("index");
        // Contains both wildcard characters, so the index must still serve the search when the
        // text needs the treatment BeginsWithParams gives it. The reader rows use plain values, as
        // that search is for equality.
        const QString pattern = u"李%_"_s;
        QTest::newRow("book number") << u"book"_s << u"图书编号"_s << pattern << u"book_number"_s;
        QTest::newRow("title") << u"book"_s << u"书名"_s << pattern << u"book_title"_s;
        QTest::newRow("author") << u"book"_s << u"作者"_s << pattern << u"book_author"_s;
        QTest::newRow("ISBN") << u"book"_s << u"ISBN"_s << pattern << u"book_isbn"_s;
        QTest::newRow("status") << u"book"_s << u"状况"_s << pattern << u"book_status"_s;
        QTest::newRow("loan book") << u"loan"_s << u"图书编号"_s << pattern << u"lendbook_book"_s;
        QTest::newRow("loan reader") << u"loan"_s << u"借书者"_s << pattern << u"lendbook_reader"_s;
        QTest::newRow("card") << u"reader"_s << u"借书证号"_s << u"R1"_s << u"reader_card"_s;
        QTest::newRow("name") << u"reader"_s << u"姓名"_s << u"张三"_s << u"reader_name"_s;
        QTest::newRow("class") << u"reader"_s << u"班级"_s << u"高一"_s << u"reader_class"_s;
    }
    void searchesUseTheIndexes() {
        QFETCH(QString, search);
        QFETCH(QString, column);
        QFETCH(QString, param);
        QFETCH(QString, index);
        TestLibrary lib;
        const Dialect &dialect = lib.connect()->dialect();
        // Takes the statements from the same Queries functions for both kinds of store and asks
        // the database how it would run them. A change to a statement or an index that forces a
        // full read shows up here, even though the tables are empty.
        const QString sql = search == u"book"_s   ? Queries::BookSearchSql(dialect, column)
                            : search == u"loan"_s ? Queries::LoanSearchSql(dialect, column)
                                                  : Queries::ReaderSearchSql(dialect, column);
        const Params values = search != u"reader"_s ? Queries::BeginsWithParams(param) : Params{param};
        if (TestLibrary::OnServer()) {
            // Whether the index can serve the search, whatever the planner thinks of an empty table.
            const ConnectionPtr conn = lib.connect();
            Execute(conn, u"SET enable_seqscan = off"_s);
            Recordset plan = Execute(conn, u"EXPLAIN "_s + sql, values);
            QStringList lines;
            for (; !plan.Eof(); plan.MoveNext())
                lines << plan.Field(0).toText();
            const QString all = lines.join(u"; "_s);
            // The server may use the index directly or through a bitmap. The space after the name
            // in the first two forms keeps a longer index name with the same beginning from
            // passing.
            QVERIFY2(all.contains(u"Index Scan using "_s + index + u' ') ||
                         all.contains(u"Bitmap Index Scan on "_s + index + u' ') ||
                         all.contains(u"Index Scan on "_s + index),
                     qPrintable(all));
            // Switching sequential scans off only makes the planner avoid them; it still uses one
            // when nothing else works. Finding none in the plan is therefore a check of its own.
            QVERIFY2(!all.contains(u"Seq Scan"_s), qPrintable(all));
            return;
        }
        Recordset plan = Execute(lib.connect(), u"EXPLAIN QUERY PLAN "_s + sql, values);
        QStringList details;
        for (; !plan.Eof(); plan.MoveNext())
            details << plan.Field(u"detail"_s).toText();
        const QString all = details.join(u"; "_s);
        // SQLite says COVERING when the index alone answers the query. Either form will do, as
        // long as it is the index expected for this column.
        QVERIFY2(all.contains(u"USING INDEX "_s + index) || all.contains(u"USING COVERING INDEX "_s + index),
                 qPrintable(all));
        // SQLite writes SEARCH when it goes straight to the matching entries and SCAN when it
        // walks through all of them. It can also scan along an index, so the name of the index
        // alone is not enough.
        QVERIFY2(!all.contains(u"SCAN"_s), qPrintable(all));
    }
};

// Starts a QApplication, which the widgets need, and runs the slots. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_queries)
#include "tst_queries.moc"
