// The real library-catalogue program driven by headless Chromium: a search finds the book, its
// result opens the book's page, and a loan made at the lending desk, and its return, show there.

#include "CatalogueFixture.h"
#include "MessageRecorder.h"
#include "TestLibrary.h"
#include "circulation/Lending.h"
#include "core/Clock.h"
#include "core/gdeclar.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Headless Chromium with a profile of its own; the sandbox is left out only for root, which
// Chromium refuses to sandbox.
class Browser {
  public:
    Browser() : program_(QStandardPaths::findExecutable(u"chromium"_s)) {}
    bool available() const { return !program_.isEmpty(); }
    // Starts a fresh Chromium for each call and returns the document as it prints it after
    // loading. After 60 seconds it returns whatever was printed, perhaps nothing, and QProcess
    // kills the browser on the way out.
    QString dom(const QString &url, int width = 1280) const {
        QProcess chromium;
        chromium.setProgram(program_);
        chromium.setArguments(arguments(width) << u"--dump-dom"_s << url);
        chromium.start();
        chromium.waitForFinished(60000);
        return QString::fromUtf8(chromium.readAllStandardOutput());
    }

  private:
    QStringList arguments(int width) const {
        QStringList args{u"--headless"_s,
                         u"--disable-gpu"_s,
                         u"--no-first-run"_s,
                         u"--disable-background-networking"_s,
                         u"--disable-component-update"_s,
                         u"--disable-sync"_s,
                         u"--user-data-dir="_s + profile_.path(),
                         u"--window-size=%1,900"_s.arg(width)};
        if (geteuid() == 0)
            args << u"--no-sandbox"_s;
        return args;
    }
    QString program_;
    // Removed with the Browser, so no run sees the profile of another. The calls of one Browser
    // share it, one after the other, since dom() waits for Chromium to end.
    QTemporaryDir profile_;
};

// Takes the first status on the page, which on a list of results is that of the first book.
// Without a match it gives an empty string, so a page that failed to load compares unequal to any
// status expected here.
QString Status(const QString &dom) {
    static const QRegularExpression status(u"<dt>状态</dt><dd class=\"(?:in|out)\">([^<]*)</dd>"_s);
    return status.match(dom).captured(1);
}

}  // namespace

class TestCatalogueBrowser : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Follows one book from the search form to its own page and through a loan and its return. The
    // catalogue is a separate process: what the lending code does here can reach its pages only
    // through the library.
    void searchFindsTheBookAndShowsItsLoan() {
        Browser browser;
        if (!browser.available())
            QSKIP("chromium is not on the PATH (scripts/deps installs it)");
        TestLibrary lib;
        // Of these two books only the first may match the search below; a search that did not
        // filter would report 2.
        AddBook(lib, u"I247-001"_s, u"红楼梦"_s, u"曹雪芹"_s, u"978-7-02-000220-7"_s, u"文学"_s);
        AddBook(lib, u"I247-002"_s, u"边城"_s, u"沈从文"_s);
        lib.addReader(u"20240101"_s, u"学生"_s, 0, u"王小明"_s);
        RunningCatalogue catalogue(QStringLiteral(LIBRARY_CATALOGUE_PROGRAM), {lib.directory()});
        QVERIFY2(!catalogue.url().isEmpty(), "library-catalogue did not start");

        // The form the page offers, sent as a browser sends it.
        const QString home = browser.dom(catalogue.url());
        QVERIFY(home.contains(u"<html lang=\"zh-CN\">"_s));
        QVERIFY(
            home.contains(u"<form class=\"search\" action=\"/search\" method=\"get\" role=\"search\">"_s));
        QVERIFY(home.contains(u"<label for=\"q\">查找</label><input id=\"q\" name=\"q\""_s));
        const QString results =
            browser.dom(catalogue.url() + u"search?q=%E6%A5%BC%E6%A2%A6&field=all&cat="_s);
        QVERIFY2(results.contains(u"找到 1 本书"_s), qPrintable(results));
        // The captured path begins with a slash and the catalogue's address ends with one, so the
        // first character is cut off before the two are joined.
        static const QRegularExpression link(u"<h3><a href=\"(/book\\?n=[^\"]*)\">红楼梦</a></h3>"_s);
        const auto found = link.match(results);
        QVERIFY(found.hasMatch());
        QCOMPARE(Status(results), u"在馆"_s);

        // The result's link opens the book's page.
        const QString bookUrl = catalogue.url() + found.captured(1).mid(1);
        // Loaded in a window 390 wide instead of 1280: the title, ISBN and status must be in the
        // narrow page too.
        const QString page = browser.dom(bookUrl, 390);
        QVERIFY(page.contains(u"<h1>红楼梦</h1>"_s));
        QVERIFY(page.contains(u"<dt>ISBN</dt><dd>978-7-02-000220-7</dd>"_s));
        QCOMPARE(Status(page), u"在馆"_s);

        // A loan at the desk's own lending command, then its return.
        MessageRecorder messages;
        gdeclar.gMaxBooks = {10, 5};
        gdeclar.gLoanDays = {60, 30};
        // A fixed day makes the due date predictable: 5 March 2024 plus 30 days, the second entry
        // of gLoanDays, is 4 April, the date expected below. The catalogue's process does not see
        // this clock.
        SetClockForTesting([] { return QDateTime(QDate(2024, 3, 5), QTime(10, 15, 30)); });
        QVERIFY(LendBook(u"20240101"_s, u"I247-001"_s));
        // Retried for up to ten seconds, as the catalogue may show the change a little later than
        // it is made. Each try loads the page anew.
        QTRY_COMPARE_WITH_TIMEOUT(Status(browser.dom(bookUrl)), u"借出（应还日期 2024-04-04）"_s, 10000);
        const QString lent = browser.dom(bookUrl);
        // The page may tell that the book is out and until when, but not who has it: neither the
        // reader's name nor the card number may appear.
        QVERIFY(!lent.contains(u"王小明"_s) && !lent.contains(u"20240101"_s));
        QVERIFY(ReturnBook(u"20240101"_s, u"I247-001"_s));
        QTRY_COMPARE_WITH_TIMEOUT(Status(browser.dom(bookUrl)), u"在馆"_s, 10000);
        SetClockForTesting({});
    }

    // LIB stands for the directory of a library that does not exist until the test body makes one.
    // The rows that use it have a good library, so the address is all they can be refused for.
    void refusesToStart_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        QTest::newRow("no library") << QStringList{u"."_s} << u"无法打开数据库文件"_s;
        QTest::newRow("no address") << QStringList{u"LIB"_s, u"--listen"_s, u"8080"_s}
                                    << u"应写成 地址:端口"_s;
        QTest::newRow("a name, not an address")
            << QStringList{u"LIB"_s, u"--listen"_s, u"localhost:8080"_s} << u"不是一个 IP 地址"_s;
        QTest::newRow("no such port") << QStringList{u"LIB"_s, u"--listen"_s, u"127.0.0.1:70000"_s}
                                      << u"的端口不是 0 到 65535 之间的数"_s;
        QTest::newRow("neither") << QStringList{} << u"用法：library-catalogue DIR|--server SERVICE"_s;
    }
    void refusesToStart() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        TestLibrary lib;
        // Replaces LIB wherever it occurs inside an argument, not just where it is the whole of
        // it, so new rows must not use these letters for anything else.
        arguments.replaceInStrings(u"LIB"_s, lib.directory());
        QProcess program;
        program.start(QStringLiteral(LIBRARY_CATALOGUE_PROGRAM), arguments);
        // A program that took the arguments and began to serve would still be running after ten
        // seconds and fail here.
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 1);
        const QString error = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(error.contains(said), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestCatalogueBrowser)
#include "tst_catalogue_browser.moc"
