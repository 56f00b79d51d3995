// The catalogue's pages over a real library file: what a search finds and in which order, a book's
// page, the new books, the categories, what a lent book shows, and how soon a change shows.

#include "CatalogueFixture.h"
#include "MessageRecorder.h"
#include "TestLibrary.h"
#include "db/sqlite/SqliteKeptConnections.h"
#include "webcatalogue/FileCatalogueSource.h"

#include <QFile>

#include <sqlite3.h>

#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

using Arguments = std::vector<std::pair<std::string, std::string>>;

// A small collection with the shapes the searches must tell apart.
void AddCollection(const TestLibrary &lib) {
    // The one book here with a publisher, a publication date and a date added, so bookPage() can
    // check a full page. Its author is also the start of the title of I247-003, which lets the
    // searches rank an author match against a title match.
    AddBook(lib, u"I247-001"_s, u"红楼梦"_s, u"曹雪芹"_s, u"978-7-02-000220-7"_s, u"文学"_s,
            u"人民文学出版社"_s, u"1996-12"_s, u"2024-09-01"_s);
    // The ISBN is stored without hyphens while the others have them, so that both directions of
    // the comparison are tried: a query with hyphens finds this one, a query without them finds
    // I247-001.
    AddBook(lib, u"I247-002"_s, u"红楼梦魇"_s, u"张爱玲"_s, u"9787530216781"_s, u"文学"_s);
    // The four 历史 books go in as 中国, 近代中国, 古代中国, 中国历史, an order that no search below expects. A
    // result left in the order added therefore fails.
    AddBook(lib, u"K20-001"_s, u"中国"_s, u"佚名"_s, u"978-7-101-00001-1"_s, u"历史"_s);
    AddBook(lib, u"K20-002"_s, u"近代中国"_s, u"蒋廷黻"_s, u"978-7-101-00002-8"_s, u"历史"_s);
    AddBook(lib, u"K20-003"_s, u"古代中国"_s, u"佚名"_s, u"978-7-101-00003-5"_s, u"历史"_s);
    AddBook(lib, u"K20-004"_s, u"中国历史"_s, u"佚名"_s, u"978-7-101-00004-2"_s, u"历史"_s);
    AddBook(lib, u"H31-001"_s, u"Harry Potter"_s, u"J. K. Rowling"_s, u"978-0-7475-3269-9"_s, u"外语"_s);
    AddBook(lib, u"I247-003"_s, u"曹雪芹传"_s, u"周汝昌"_s, u"978-7-5060-0001-0"_s, u"文学"_s);
}

}  // namespace

// Each test builds its own TestLibrary, so tests share no books and can run in any order. Books
// are mostly added before CataloguePages is made and the pages compared at once; a test that
// changes the store afterwards has to wait with QTRY_COMPARE or QTRY_VERIFY.
class TestCataloguePages : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // A row's titles are the whole expected list in its order, so an extra hit or a changed rank
    // fails as surely as a lost one. A null category means that the request has no "cat" argument.
    void search_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("titles");
        // Both titles hold the query in the middle, so they rank equal and the order by title
        // decides: 红楼梦 comes before the longer 红楼梦魇.
        QTest::newRow("any part of a title")
            << u"楼梦"_s << u"all"_s << QString() << QStringList{u"红楼梦"_s, u"红楼梦魇"_s};
        QTest::newRow("one character") << u"魇"_s << u"all"_s << QString() << QStringList{u"红楼梦魇"_s};
        // 中国 is the whole title, 中国历史 starts with it, and the other two contain it. Those two tie,
        // and pinyin puts gudai before jindai although 近代中国 was added first.
        QTest::newRow("whole, start, then part; then pinyin")
            << u"中国"_s << u"all"_s << QString()
            << QStringList{u"中国"_s, u"中国历史"_s, u"古代中国"_s, u"近代中国"_s};
        QTest::newRow("letter case ignored")
            << u"HARRY potter"_s << u"all"_s << QString() << QStringList{u"Harry Potter"_s};
        QTest::newRow("ISBN without its hyphens")
            << u"9787020002207"_s << u"all"_s << QString() << QStringList{u"红楼梦"_s};
        // The mirror of the row above: here the hyphens are in the query and have to be ignored
        // there too.
        QTest::newRow("ISBN with hyphens, stored without")
            << u"978-7-5302-1678-1"_s << u"isbn"_s << QString() << QStringList{u"红楼梦魇"_s};
        // Without hyphens the query is 702000220, which lies inside 9787020002207 after the
        // leading 978.
        QTest::newRow("part of an ISBN")
            << u"7-02-000220"_s << u"isbn"_s << QString() << QStringList{u"红楼梦"_s};
        // With hyphens dropped, 9787020002207 holds 00 at two overlapping places in its 000. A
        // search that listed places instead of books would repeat it. The six hits are in title
        // order; 9787530216781 and 9780747532699 have no 00 and stay out.
        QTest::newRow("a part twice in one ISBN: the book once")
            << u"00"_s << u"isbn"_s << QString() << QStringList{u"曹雪芹传"_s, u"古代中国"_s, u"红楼梦"_s,
                                                                u"近代中国"_s, u"中国"_s,     u"中国历史"_s};
        // These four match equally on their ISBNs, so plain pinyin order applies and 古代中国 leads.
        // The title ranks of the 中国 query play no part here.
        QTest::newRow("the start of ISBNs")
            << u"978-7-101"_s << u"isbn"_s << QString()
            << QStringList{u"古代中国"_s, u"近代中国"_s, u"中国"_s, u"中国历史"_s};
        // 曹雪芹传 has the name in its title, but its author is 周汝昌, so the field keeps it out.
        QTest::newRow("author only") << u"曹雪芹"_s << u"author"_s << QString() << QStringList{u"红楼梦"_s};
        // The author of 红楼梦 equals the query, while 曹雪芹传 merely starts with it. Pinyin alone would
        // give the reverse order, since cao comes before hong.
        QTest::newRow("a whole author before the start of a title")
            << u"曹雪芹"_s << u"all"_s << QString() << QStringList{u"红楼梦"_s, u"曹雪芹传"_s};
        // The query is now just a part of both the title and the author. With equal kinds of match
        // the title wins, so the order is the reverse of the row above.
        QTest::newRow("title before author")
            << u"雪芹"_s << u"all"_s << QString() << QStringList{u"曹雪芹传"_s, u"红楼梦"_s};
        QTest::newRow("book number, case ignored") << u"i247-00"_s << u"number"_s << QString()
                                                   << QStringList{u"曹雪芹传"_s, u"红楼梦"_s, u"红楼梦魇"_s};
        // If the letter were dropped and the digits looked up among the ISBNs, 20 would also find
        // 9787020002207. 红楼梦 must not appear, so a query with a letter may not match that way.
        QTest::newRow("a number's class, not an ISBN's digits")
            << u"K20"_s << u"all"_s << QString()
            << QStringList{u"古代中国"_s, u"近代中国"_s, u"中国"_s, u"中国历史"_s};
        // The words may match in different fields: 红楼梦 is in the title and 张爱玲 is the author. The
        // book 红楼梦 has just the first word and is left out.
        QTest::newRow("every word must match")
            << u"红楼梦 张爱玲"_s << u"all"_s << QString() << QStringList{u"红楼梦魇"_s};
        // The four titles with 中国 are all in 历史, so the category must leave both the list and its
        // ranking as they were without it.
        QTest::newRow("within a category")
            << u"中国"_s << u"all"_s << u"历史"_s
            << QStringList{u"中国"_s, u"中国历史"_s, u"古代中国"_s, u"近代中国"_s};
        QTest::newRow("a category alone, by title")
            << QString() << u"all"_s << u"文学"_s << QStringList{u"曹雪芹传"_s, u"红楼梦"_s, u"红楼梦魇"_s};
        // Both books with 楼梦 are in 文学. The word and the category each match something, but no
        // book matches both.
        QTest::newRow("a word the category lacks") << u"楼梦"_s << u"all"_s << u"历史"_s << QStringList{};
        QTest::newRow("nothing") << u"西游记"_s << u"all"_s << QString() << QStringList{};
        // An unknown field is no error: the request gets status 200 and the same list as the first
        // row.
        QTest::newRow("unknown field means all")
            << u"楼梦"_s << u"shelf"_s << QString() << QStringList{u"红楼梦"_s, u"红楼梦魇"_s};
    }
    void search() {
        QFETCH(QString, query);
        QFETCH(QString, field);
        QFETCH(QString, category);
        QFETCH(QStringList, titles);
        TestLibrary lib;
        AddCollection(lib);
        CataloguePages pages(lib);
        Arguments args{{"q", query.toStdString()}, {"field", field.toStdString()}};
        // Tests for null, not for empty: rows without a category leave "cat" out of the request
        // altogether instead of sending it blank.
        if (!category.isNull())
            args.emplace_back("cat", category.toStdString());
        const WebResponse page = pages.get("/search", args);
        QCOMPARE(page.status, 200);
        QCOMPARE(ListedTitles(page.body), titles);
        const QString text = VisibleText(page.body);
        // An empty result has a sentence of its own in place of a count of 0. Otherwise the count
        // shown must agree with the list; all rows stay below the 20 books of one page, so the two
        // numbers are equal.
        if (titles.isEmpty())
            QVERIFY2(text.contains(u"没有找到符合条件的书。"_s), qPrintable(text));
        else
            QVERIFY2(text.contains(u"找到 %1 本书"_s.arg(titles.size())), qPrintable(text));
    }

    void pagesOfTwenty() {
        TestLibrary lib;
        // 45 books make pages of 20, 20 and 5. The numbers in the titles are padded to two digits,
        // so sorting them as text gives 01 to 45 in counting order and page 3 starts at 41.
        for (int i = 1; i <= 45; ++i)
            AddBook(lib, u"T%1"_s.arg(i, 3, 10, QChar(u'0')), u"练习册%1"_s.arg(i, 2, 10, QChar(u'0')));
        CataloguePages pages(lib);
        // The page number is passed as text so that the same helper can also send values that are
        // not numbers.
        const auto page = [&](const std::string &number) {
            return pages.get("/search", {{"q", "练习"}, {"page", number}});
        };
        QCOMPARE(ListedTitles(page("1").body).size(), 20);
        QVERIFY(VisibleText(page("1").body).contains(u"找到 45 本书，这是第 1–20 本"_s));
        QVERIFY(VisibleText(page("1").body).contains(u"第 1 页，共 3 页 下一页"_s));
        QCOMPARE(ListedTitles(page("3").body),
                 (QStringList{u"练习册41"_s, u"练习册42"_s, u"练习册43"_s, u"练习册44"_s, u"练习册45"_s}));
        // The link to the next page has to carry the whole search. The query is percent-encoded
        // UTF-8, each & is written &amp; inside the attribute, and field and cat appear with their
        // defaults although this request did not send them.
        QVERIFY(
            page("2").body.find("href=\"/search?q=%E7%BB%83%E4%B9%A0&amp;field=all&amp;cat=&amp;page=3\"") !=
            std::string::npos);
        QCOMPARE(ListedTitles(page("99").body), ListedTitles(page("3").body));  // past the end: the last page
        QCOMPARE(ListedTitles(page("-1").body), ListedTitles(page("1").body));
        // A number followed by other text is not read as 2: the whole value is rejected and page 1
        // is shown, as for -1.
        QCOMPARE(ListedTitles(page("2x").body), ListedTitles(page("1").body));
    }

    // The first pages of a search are kept; the pages past them are searched again: both in one order.
    void laterPagesFollowTheFirst() {
        TestLibrary lib;
        // One statement makes 230 books, titled 习题001 to 习题230. All titles start with the query
        // and so rank equal, and the padding to three digits makes title order the same as number
        // order.
        lib.exec(
            u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 230)"
            " INSERT INTO book (图书编号, 书名, 作者, 状况) SELECT 'P' || i, '习题' || printf('%03d', i), '佚名', '在馆' FROM n"_s);
        CataloguePages pages(lib);
        QStringList seen;
        // The pages go from the kept ones to those searched again, and then back to page 10.
        for (const int page : {1, 10, 11, 12, 10}) {
            const QStringList titles =
                ListedTitles(pages.get("/search", {{"q", "习题"}, {"page", std::to_string(page)}}).body);
            // Eleven full pages take 220 of the 230 books, which leaves 10 for page 12.
            QCOMPARE(titles.size(), page == 12 ? 10 : 20);
            // Page 10 must start at (10 - 1) * 20 + 1 = 181 and page 11 at 201. A gap or an
            // overlap where the kept pages end would show here.
            QCOMPARE(titles.first(), u"习题%1"_s.arg((page - 1) * 20 + 1, 3, 10, QChar(u'0')));
            seen << titles;
        }
        // Three full pages, the 10 books of page 12 and page 10 again: 60 + 10 + 20 = 90. The
        // second visit to page 10 therefore starts at index 70, and the first one at index 20,
        // after page 1.
        QCOMPARE(seen.size(), 90);
        QCOMPARE(seen.mid(70), seen.mid(20, 20));  // page 10 again, from what was kept
    }

    void lentShowsDueDateNeverBorrower() {
        TestLibrary lib;
        AddCollection(lib);
        lib.addReader(u"20240101"_s, u"学生"_s, 1, u"王小明"_s);
        // The state of the book and its loan are separate rows, and the page needs both: 状况 says
        // that it is lent, the loan gives the date.
        lib.exec(u"UPDATE book SET 状况 = '借出' WHERE 图书编号 = 'I247-001'"_s);
        lib.addLoan(u"I247-001"_s, u"20240101"_s, QDateTime(QDate(2024, 3, 5), QTime(10, 0)),
                    QDateTime(QDate(2024, 4, 4), QTime(10, 0)));
        CataloguePages pages(lib);
        // The result list and the book's own page both show the state, so both are checked for the
        // due date and for the absence of the reader's name and number.
        for (const WebResponse &page :
             {pages.get("/search", {{"q", "红楼梦"}}), pages.get("/book", {{"n", "I247-001"}})}) {
            const QString text = VisibleText(page.body);
            QVERIFY2(text.contains(u"红楼梦 作者 曹雪芹"_s), qPrintable(text));
            QVERIFY2(text.contains(u"状态 借出（应还日期 2024-04-04）"_s), qPrintable(text));
            QVERIFY(!text.contains(u"王小明"_s));
            QVERIFY(!text.contains(u"20240101"_s));
        }
        // A book without a loan in the same library must not pick up the state of the lent one.
        QVERIFY(VisibleText(pages.get("/book", {{"n", "I247-002"}}).body).contains(u"状态 在馆"_s));
    }

    // The due date joined to the lent book as the store compares book numbers, whether or not the
    // catalogue already holds the book.
    void dueDates_data() {
        // A flat list of pairs, number then due date, so three loans take six entries. An empty
        // due stands for a lent book whose date is unknown.
        QTest::addColumn<QStringList>("loans");  // book number, due date
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("due");
        QTest::newRow("the loan's number in other letters")
            << QStringList{u"i247-001"_s, u"2024-04-04"_s} << true << u"2024-04-04 10:00:00"_s;
        // The earliest date is in the middle, so taking the first or the last loan found would
        // fail.
        QTest::newRow("three loans: the earliest due")
            << QStringList{u"I247-001"_s,   u"2024-05-04"_s, u"I247-001"_s,
                           u"2024-03-04"_s, u"I247-001"_s,   u"2024-04-04"_s}
            << true << u"2024-03-04 10:00:00"_s;
        // The book is still reported as lent, with an empty due date; the loan of I247-002 must
        // not lend it a date.
        QTest::newRow("another book's loan")
            << QStringList{u"I247-002"_s, u"2024-04-04"_s} << true << QString();
        QTest::newRow("no loan row") << QStringList{} << true << QString();
        // The callback in dueDates() answers nothing for this row, so the source has to get the
        // book's number from the store itself.
        QTest::newRow("a book not held yet")
            << QStringList{u"I247-001"_s, u"2024-04-04"_s} << false << u"2024-04-04 10:00:00"_s;
    }
    void dueDates() {
        QFETCH(QStringList, loans);
        QFETCH(bool, held);
        QFETCH(QString, due);
        // FileCatalogueSource is given the path of a library file, so the test does not apply when
        // the library is on a server.
        if (TestLibrary::OnServer())
            QSKIP("the library file's reader");
        TestLibrary lib;
        AddCollection(lib);
        lib.addReader(u"20240101"_s, u"学生"_s, 2, u"王小明"_s);
        lib.exec(u"UPDATE book SET 状况 = '借出' WHERE 图书编号 = 'I247-001'"_s);
        // Takes two entries at a time: three loans give i = 0, 2 and 4. The test i + 1 < size
        // keeps loans[i + 1] in range, and an empty list adds no loan.
        for (qsizetype i = 0; i + 1 < loans.size(); i += 2)
            lib.addLoan(loans[i], u"20240101"_s, QDateTime(QDate(2024, 2, 5), QTime(10, 0)),
                        QDateTime(QDate::fromString(loans[i + 1], Qt::ISODate), QTime(10, 0)));
        // lentBooks() keys its result by rowid, not by book number, so the row of the lent book is
        // looked up first.
        const std::int64_t rowid =
            lib.scalar(u"SELECT rowid AS place FROM book WHERE 图书编号 = 'I247-001'"_s).toInteger();
        FileCatalogueSource source(lib.filePath().toStdString());
        // The callback stands in for the catalogue's own knowledge: it turns a rowid into a book
        // number, or returns nullopt for a book not held. Other rows get "?", a number that no
        // loan here uses.
        const LentBooks lent = source.lentBooks([&](std::int64_t r) -> std::optional<std::string> {
            if (!held)
                return std::nullopt;
            return r == rowid ? std::optional<std::string>("I247-001") : std::optional<std::string>("?");
        });
        // The state of the book decides what is listed, not the loan. In the row with the loan of
        // I247-002, that book is still 在馆 and must not appear.
        QCOMPARE(lent.size(), std::size_t{1});
        QVERIFY(lent.contains(rowid));
        // A null QString equals an empty one, so the rows expecting QString() accept the empty
        // text stored for a lent book without a date.
        QCOMPARE(QString::fromStdString(lent.at(rowid)), due);
    }

    void bookPage() {
        TestLibrary lib;
        AddCollection(lib);
        CataloguePages pages(lib);
        // Asked for in lower case; the page must still show the number as it is stored, I247-001.
        const WebResponse page = pages.get("/book", {{"n", "i247-001"}});
        QCOMPARE(page.status, 200);
        // The whole visible text is compared, so a new, lost or moved field fails. The time of the
        // last update differs on each run, so the text after 数据更新于 is taken from the page itself
        // and matches whatever it says.
        QCOMPARE(
            VisibleText(page.body),
            u"红楼梦 — 书目查询 跳到正文 书目查询 查询 新书 分类浏览 红楼梦 作者 曹雪芹 出版社 人民文学出版社"
            " 出版日期 1996-12 ISBN 978-7-02-000220-7 图书编号 I247-001 分类 文学 入库时间 2024-09-01"
            " 状态 在馆 查询其他的书 馆藏 8 本，数据更新于 "_s +
                VisibleText(page.body).section(u"数据更新于 "_s, 1));
        QVERIFY(page.body.find("<html lang=\"zh-CN\">") != std::string::npos);
        QVERIFY(page.body.find("<a href=\"/search?cat=%E6%96%87%E5%AD%A6\">文学</a>") != std::string::npos);
        // Each result links to its book's page.
        QVERIFY(
            pages.get("/search", {{"q", "红楼梦"}}).body.find("<a href=\"/book?n=I247-001\">红楼梦</a>") !=
            std::string::npos);
        const WebResponse missing = pages.get("/book", {{"n", "X-404"}});
        QCOMPARE(missing.status, 404);
        QVERIFY(VisibleText(missing.body).contains(u"找不到这本书"_s));
        // A request without a number is answered like one for an unknown book, with 404.
        QCOMPARE(pages.get("/book").status, 404);
    }

    void newBooksInTheOrderAdded() {
        TestLibrary lib;
        // 入库时间 is free text: the order the books were added counts, not what it says.
        AddBook(lib, u"A1"_s, u"第一本"_s, u"甲"_s, {}, {}, {}, {}, u"2030-01-01"_s);
        // 去年 cannot be read as a date, and the next book has none at all. Sorting by this text
        // would have nothing to go by, and the first book's 2030 would count as the newest.
        AddBook(lib, u"A2"_s, u"第二本"_s, u"乙"_s, {}, {}, {}, {}, u"去年"_s);
        AddBook(lib, u"A3"_s, u"第三本"_s, u"丙"_s, {}, {}, {}, {}, QString());
        CataloguePages pages(lib);
        const WebResponse page = pages.get("/new");
        QCOMPARE(ListedTitles(page.body), (QStringList{u"第三本"_s, u"第二本"_s, u"第一本"_s}));
        // The text is shown just as it was entered, without being turned into a date.
        QVERIFY(VisibleText(page.body).contains(u"第二本 作者 乙 入库时间 去年"_s));
    }

    void browseCategories() {
        TestLibrary lib;
        AddCollection(lib);
        AddBook(lib, u"Z1"_s, u"无类之书"_s);
        // Two books whose categories differ in case alone. They must be counted as one category,
        // and it takes the spelling of this one, the first added.
        AddBook(lib, u"Z2"_s, u"大写之书"_s, u"佚名"_s, {}, u"WAIYU"_s);
        AddBook(lib, u"Z3"_s, u"小写之书"_s, u"佚名"_s, {}, u"waiyu"_s);
        CataloguePages pages(lib);
        const QString text = VisibleText(pages.get("/browse").body);
        // One unbroken piece of text, so it fixes the order as well as the counts: lishi, waiyu,
        // wenxue in pinyin.
        QVERIFY2(text.contains(u"分类浏览 历史 （4 本） 外语 （1 本） 文学 （3 本）"_s), qPrintable(text));
        // WAIYU spells the pinyin of 外语 but is a category apart: it has 2 books, and 外语 keeps its
        // 1.
        QVERIFY2(text.contains(u" WAIYU （2 本）"_s), qPrintable(text));
        QVERIFY(pages.get("/browse").body.find("<a href=\"/search?cat=%E5%8E%86%E5%8F%B2\">历史</a>") !=
                std::string::npos);
        // A third spelling, used by neither book, still finds both.
        QCOMPARE(ListedTitles(pages.get("/search", {{"cat", "Waiyu"}}).body),
                 (QStringList{u"大写之书"_s, u"小写之书"_s}));
        // A category that no book has gets a message of its own, unlike a search in a known
        // category that finds nothing.
        QVERIFY(
            VisibleText(pages.get("/search", {{"cat", "天文"}}).body).contains(u"没有“天文”这个分类。"_s));
    }

    // A stored title or a query can hold markup: it is shown as text, never run.
    void hostileTextsAreShownAsText() {
        TestLibrary lib;
        // The title tries both ways out: a tag in running text, and a quote with a closing bracket
        // that would end an attribute and its tag.
        const QString title = u"<script>alert('x')</script>\"><img src=x onerror=alert(1)>"_s;
        AddBook(lib, u"<b>1</b>"_s, title, u"\"作者\" & 'co'"_s, {}, u"<i>分类</i>"_s);
        CataloguePages pages(lib);
        // Between them these pages show the title, number, author, category and query, so each
        // text that comes from a book or a reader is put into HTML at least once.
        for (const WebResponse &page :
             {pages.get("/search", {{"q", "<script>"}}), pages.get("/book", {{"n", "<b>1</b>"}}),
              pages.get("/new"), pages.get("/browse"),
              pages.get("/search", {{"q", "\"><script>alert(1)</script>"}})}) {
            // The whole page is searched, the fixed parts included. A page that began to use one
            // of these four tags itself would fail here too.
            QVERIFY(page.body.find("<script") == std::string::npos);
            QVERIFY(page.body.find("<img") == std::string::npos);
            QVERIFY(page.body.find("<b>") == std::string::npos);
            QVERIFY(page.body.find("<i>") == std::string::npos);
        }
        const WebResponse found = pages.get("/search", {{"q", "<script>"}});
        // ListedTitles() gives the HTML as written, so the escapes are visible, while
        // VisibleText() below turns them back into the stored title. Together they show that the
        // text is escaped once and not twice.
        QCOMPARE(
            ListedTitles(found.body),
            QStringList{
                u"&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"_s});
        QVERIFY(VisibleText(found.body).contains(title));
        // The query is repeated in the search box, where it sits inside a quoted attribute.
        QVERIFY(found.body.find("value=\"&lt;script&gt;\"") != std::string::npos);
        QVERIFY(
            VisibleText(pages.get("/book", {{"n", "<b>1</b>"}}).body).contains(u"作者 \"作者\" & 'co'"_s));
    }

    void refusedQueries_data() {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QString>("shown");
        // The length is given because a C string would end at the NUL and leave just "a", which is
        // a valid query.
        QTest::newRow("NUL") << QByteArray("a\0b", 3) << u"查询的文字中有不能识别的字符"_s;
        // 0xba can only continue a UTF-8 character, never start one.
        QTest::newRow("not UTF-8") << QByteArray("\xba\xec\xc2\xa5") << u"查询的文字中有不能识别的字符"_s;
        // Two bytes for what fits in one: decoded loosely, c0 bc gives 0x3c, the character <. A
        // decoder that accepted this would let it in unnoticed.
        QTest::newRow("overlong UTF-8") << QByteArray("\xc0\xbc") << u"查询的文字中有不能识别的字符"_s;
        // These bytes would give U+D800, one half of a UTF-16 pair, which UTF-8 does not allow.
        QTest::newRow("a lone surrogate") << QByteArray("\xed\xa0\x80") << u"查询的文字中有不能识别的字符"_s;
        // The limit counts characters, not bytes: 书 takes three bytes, so this query has 303.
        QTest::newRow("101 characters") << QString(101, u'书').toUtf8() << u"查询的文字最多 100 个字"_s;
    }
    void refusedQueries() {
        QFETCH(QByteArray, query);
        QFETCH(QString, shown);
        TestLibrary lib;
        AddCollection(lib);
        CataloguePages pages(lib);
        // The category is checked by the same rules as the query, since it also comes from the
        // address.
        for (const char *key : {"q", "cat"}) {
            const WebResponse page = pages.get("/search", {{key, query.toStdString()}});
            QCOMPARE(page.status, 400);
            QVERIFY2(VisibleText(page.body).contains(shown), page.body.c_str());
        }
        // Exactly at the limit, 300 bytes long, the query is accepted. It finds nothing, and that
        // is still status 200.
        QCOMPARE(pages.get("/search", {{"q", QString(100, u'书').toStdString()}}).status, 200);
    }

    // The store is read again when it changes: new books, deleted ones, a loan and its return.
    void changesShowSoon() {
        TestLibrary lib;
        AddCollection(lib);
        CataloguePages pages(lib);
        // Makes a new request on each call. QTRY_COMPARE calls it again until the list matches or
        // its time runs out, which gives the catalogue time to notice the change.
        const auto titles = [&](const char *query) {
            return ListedTitles(pages.get("/search", {{"q", query}}).body);
        };
        AddBook(lib, u"I247-009"_s, u"红楼梦新证"_s, u"周汝昌"_s);
        // The new title goes to its pinyin place, xin before yan, and not to the end.
        QTRY_COMPARE(titles("楼梦"), (QStringList{u"红楼梦"_s, u"红楼梦新证"_s, u"红楼梦魇"_s}));
        lib.exec(u"DELETE FROM book WHERE 图书编号 = 'I247-002'"_s);
        QTRY_COMPARE(titles("楼梦"), (QStringList{u"红楼梦"_s, u"红楼梦新证"_s}));
        // The newest book deleted and another added in its place, at once.
        lib.exec(u"DELETE FROM book WHERE 图书编号 = 'I247-009'"_s);
        // There are 8 books before the pair of changes and 8 after it, so a count alone would not
        // show them. SQLite can also give the new row the rowid of the deleted one.
        AddBook(lib, u"I247-010"_s, u"红楼梦辨"_s, u"俞平伯"_s);
        QTRY_COMPARE(titles("楼梦"), (QStringList{u"红楼梦"_s, u"红楼梦辨"_s}));
        // Changes a row in place: neither the number of books nor the newest one differs. No loan
        // is added, so the state is looked for without a due date.
        lib.exec(u"UPDATE book SET 状况 = '借出' WHERE 图书编号 = 'I247-010'"_s);
        QTRY_VERIFY(VisibleText(pages.get("/book", {{"n", "I247-010"}}).body).contains(u"状态 借出"_s));
        lib.exec(u"UPDATE book SET 状况 = '在馆' WHERE 图书编号 = 'I247-010'"_s);
        QTRY_VERIFY(VisibleText(pages.get("/book", {{"n", "I247-010"}}).body).contains(u"状态 在馆"_s));
    }

    // Another library file put in the place of the one read (as a restore does), with as many books
    // and the same newest one: what it holds is shown, not what the file moved aside still holds.
    void anotherLibraryInItsPlace() {
        if (TestLibrary::OnServer())
            QSKIP("the library file");
        TestLibrary lib;
        AddCollection(lib);
        // QFile::copy takes the main file alone, and SQLite may keep recent changes in a -wal file
        // beside it. The kept connections are let go first so that the copy holds the whole
        // collection.
        ReleaseKeptConnections(lib.filePath());
        const QString other = lib.directory() + u"/other.mdb"_s;
        QVERIFY(QFile::copy(lib.filePath(), other));
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open_v2(other.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        // Changes one title in the copy and nothing else, so the two files agree in their number
        // of books and in the newest one. Only the contents tell them apart.
        QCOMPARE(sqlite3_exec(db, "UPDATE book SET 书名 = '边城' WHERE 图书编号 = 'I247-001'", nullptr,
                              nullptr, nullptr),
                 SQLITE_OK);
        // Closed before the file is moved into place, so that no connection of this test still
        // holds it.
        sqlite3_close(db);

        CataloguePages pages(lib);
        const auto titles = [&](const char *query) {
            return ListedTitles(pages.get("/search", {{"q", query}}).body);
        };
        // Makes sure that the first file has been read and shown before it is replaced.
        QCOMPARE(titles("红楼梦"), (QStringList{u"红楼梦"_s, u"红楼梦魇"_s}));
        // SQLite finds the -wal and -shm files by the name of the database. They move away with
        // the old file, or they would lie beside the new one and be taken as its own. Either may
        // be absent.
        for (const QString &suffix : {QString(), u"-wal"_s, u"-shm"_s})
            if (QFile::exists(lib.filePath() + suffix))
                QVERIFY(QFile::rename(lib.filePath() + suffix, lib.directory() + u"/old.mdb"_s + suffix));
        // QFile::rename does not overwrite, so this works only once the old file has been moved
        // aside.
        QVERIFY(QFile::rename(other, lib.filePath()));
        QTRY_COMPARE(titles("边城"), QStringList{u"边城"_s});
        // Needs no waiting: the line above has already seen the new file's contents, and the old
        // title must be gone along with them.
        QCOMPARE(titles("红楼梦"), QStringList{u"红楼梦魇"_s});
    }

    void unknownAddresses_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("none") << u"/nothing"_s;
        // Paths that climb out with .. or name the library file must get the same answer as an
        // address that simply does not exist.
        QTest::newRow("traversal") << u"/../../etc/passwd"_s;
        QTest::newRow("the library file") << u"/libary.mdb"_s;
        QTest::newRow("below the stylesheet") << u"/style.css/../libary.mdb"_s;
    }
    void unknownAddresses() {
        QFETCH(QString, path);
        TestLibrary lib;
        CataloguePages pages(lib);
        const WebResponse page = pages.get(path.toStdString());
        // The status and the sentence are both checked; the sentence is for an unknown page and
        // differs from the one for an unknown book.
        QCOMPARE(page.status, 404);
        QVERIFY(VisibleText(page.body).contains(u"找不到这个页面"_s));
    }
};

QTEST_GUILESS_MAIN(TestCataloguePages)
#include "tst_catalogue_pages.moc"
