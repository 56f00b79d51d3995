// 导出 and 报告: the file written through the page, the folder remembered, a report cancelled.

#include "MessageRecorder.h"
#include "PageTesting.h"
#include "TestLibrary.h"
#include "core/Clock.h"
#include "librarytools/CommandRun.h"
#include "librarytools/ExportPage.h"
#include "librarytools/GuiThreadMessages.h"
#include "librarytools/ReportPage.h"
#include "librarytools/SavedFile.h"
#include "librarytools/WorkBar.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

// The spy is attached only here, after the page has started its run, so this must be called before
// the event loop turns again, or the end could be missed. The wait itself turns the loop, for 30
// seconds at most; on a timeout the result is false and `arguments` stays as it was.
bool WaitFor(CommandRun *run, QList<QVariant> *arguments = nullptr) {
    QSignalSpy ended(run, &CommandRun::finished);
    if (!ended.wait(30000))
        return false;
    if (arguments)
        *arguments = ended.takeFirst();
    return true;
}

}  // namespace

// Each test opens a TestLibrary before it builds its page, since the page works on that library.
// exportTo() and reportTo() only start the work, so what they leave on the disk and on the page is
// looked at after WaitFor() has seen the run end.
class tst_transfer_pages : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase() {
        // Test mode turns the standard writable locations away from the user's own, and the two
        // names give this program a place of its own under them.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(u"school-library-test"_s);
        QCoreApplication::setApplicationName(u"tst_transfer_pages"_s);
    }
    void init() {
        // Set anew for every data row, because the suggested names carry the day: at this clock
        // the book list becomes 图书-2027-01-02.xlsx.
        SetClockForTesting([] { return QDateTime(QDate(2027, 1, 2), QTime(10, 0)); });
    }
    void cleanup() { SetClockForTesting({}); }

    // `kind` and `format` are positions in the page's two combo boxes, so reordering their entries
    // changes what these rows test. `starts` is compared with the first bytes of the file only.
    void exportWritesTheChosenListAndFormat_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QByteArray>("starts");
        // An .xlsx workbook is a ZIP archive, and those begin with PK.
        QTest::newRow("books, workbook") << 0 << 0 << u"图书-2027-01-02.xlsx"_s << QByteArray("PK");
        // The UTF-8 byte order mark comes first, then the first column's heading.
        QTest::newRow("books, CSV in UTF-8")
            << 0 << 1 << u"图书-2027-01-02.csv"_s
            << QByteArray("\xEF\xBB\xBF") + QStringLiteral("图书编号").toUtf8();
        // No mark goes before GB18030 text: the heading's own bytes open the file.
        QTest::newRow("readers, CSV in GB18030")
            << 1 << 2 << u"读者-2027-01-02.csv"_s
            << QByteArray(QStringEncoder("GB18030").encode(u"借书证号"_s));
        QTest::newRow("the overdue loans")
            << 3 << 1 << u"超期未还-2027-01-02.csv"_s << QByteArray("\xEF\xBB\xBF");
    }
    void exportWritesTheChosenListAndFormat() {
        QFETCH(int, kind);
        QFETCH(int, format);
        QFETCH(QString, suggested);
        QFETCH(QByteArray, starts);
        TestLibrary lib;
        lib.addBook(u"A1"_s, u"红楼梦"_s);
        lib.addReader(u"S1"_s);
        MessageRecorder recorder;
        QTemporaryDir dir;
        ExportPage page;
        // Both boxes are set before the name is asked for, since it depends on each: 0 and 1 give
        // 图书 with .csv, 1 and 2 give 读者 with .csv.
        page.exportKind->setCurrentIndex(kind);
        page.exportFormat->setCurrentIndex(format);
        QCOMPARE(page.suggestedName(), suggested);
        const QString file = dir.filePath(suggested);
        page.exportTo(file);
        QVERIFY(WaitFor(page.run));
        QVERIFY(Bytes(file).startsWith(starts));
        // The number of lines between the two halves is left open; only the words before it and
        // the path after it are fixed.
        QVERIFY2(page.saved->said->text().startsWith(u"已导出 "_s) &&
                     page.saved->said->text().endsWith(u" 行到 "_s + QDir::toNativeSeparators(file)),
                 qPrintable(page.saved->said->text()));
        QVERIFY(page.saved->openFile->isEnabled() && page.saved->openFolder->isEnabled());
        QVERIFY(recorder.messages.isEmpty());
    }

    void aBadNameIsRefusedAndWritesNothing() {
        TestLibrary lib;
        MessageRecorder recorder;
        // Built over the recorder and therefore declared after it: locals go in reverse order, so
        // the recorder outlives what passes messages to it.
        GuiThreadMessages messages(&recorder);
        MessagePresenter *previous = SetMessagePresenter(&messages);
        QTemporaryDir dir;
        ExportPage page;
        page.exportTo(dir.filePath(u"图书.txt"_s));
        QVERIFY(WaitFor(page.run));
        SetMessagePresenter(previous);
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(recorder.messages[0].prompt,
                 u"不能导出到 %1：文件名要以 .csv（CSV 文件）或 .xlsx（Excel 工作簿）结尾。"_s.arg(
                     QDir::toNativeSeparators(dir.filePath(u"图书.txt"_s))));
        // The whole folder is looked at, not just the refused name, so a leftover under any other
        // name fails too.
        QVERIFY(QDir(dir.path()).isEmpty());
        QVERIFY(!page.saved->openFile->isEnabled());
    }

    // The save dialog opens where the last file went, on this page or another.
    void theSaveDialogRemembersTheFolder() {
        TestLibrary lib;
        MessageRecorder recorder;
        QTemporaryDir first;
        // The file need not exist, only its folder counts. It is a report's name, while the dialog
        // below belongs to the export page.
        RememberFolderOf(first.filePath(u"报告.pdf"_s));
        QString shownIn;
        // Queued before the click, because click() does not return while the modal dialog is open.
        // The dialog's own event loop fires the timer, which notes the folder and closes the
        // dialog.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            shownIn = dialog->directory().absolutePath();
            dialog->reject();
        });
        ExportPage page;
        page.exportButton->click();
        QCOMPARE(shownIn, QDir(first.path()).absolutePath());
        // A rejected dialog leaves the remembered folder as it was.
        QCOMPARE(LastFolder(), first.path());
    }

    void theReportIsWrittenOrCancelled_data() {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("older");
        QTest::newRow("written") << false << false;
        QTest::newRow("written over an older report") << false << true;
        QTest::newRow("cancelled") << true << false;
        QTest::newRow("cancelled, an older report of that name") << true << true;
    }
    void theReportIsWrittenOrCancelled() {
        QFETCH(bool, cancel);
        QFETCH(bool, older);
        // The cancelled rows rely on BEGIN EXCLUSIVE holding the database file, which a server
        // does not offer.
        if (cancel && TestLibrary::OnServer())
            QSKIP("held back by the file's lock");
        TestLibrary lib;
        lib.addBook(u"A1"_s, u"红楼梦"_s);
        MessageRecorder recorder;
        QTemporaryDir dir;
        const QString file = dir.filePath(u"报告-2027-01-02.pdf"_s);
        const QByteArray olderReport = "%PDF-1.4 last week's report";
        if (older) {
            // The inner block closes the file, and so flushes it, before the report is started.
            QFile last(file);
            QVERIFY(last.open(QIODevice::WriteOnly) && last.write(olderReport) == olderReport.size());
        }
        ReportPage page;
        // The report waits for a desk's long write: 取消 is pressed meanwhile.
        const ConnectionPtr desk = lib.connect();
        // The lock is taken before the report starts, so that it cannot be finished by the time 取消
        // is pressed.
        if (cancel)
            Execute(desk, u"BEGIN EXCLUSIVE"_s);
        page.reportTo(file);
        // Asked relative to the page, since the page itself is never shown and isVisible() would
        // be false throughout.
        QVERIFY(page.work->isVisibleTo(&page));
        if (cancel) {
            // Cancel first, release second: the other way round the report could complete before
            // the click.
            page.work->cancelButton->click();
            Execute(desk, u"COMMIT"_s);
        }
        QList<QVariant> ended;
        QVERIFY(WaitFor(page.run, &ended));
        // The first argument of finished() tells whether the run was cancelled.
        QCOMPARE(ended.value(0).toBool(), cancel);
        // Nothing half-made beside it: only the report's own name, if anything.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 cancel && !older ? QStringList() : QStringList{QFileInfo(file).fileName()});
        if (cancel) {
            QCOMPARE(page.saved->said->text(), u"已取消，没有写出报告。"_s);
            if (older)
                QCOMPARE(Bytes(file), olderReport);
        } else {
            // The older report starts with %PDF as well, so only the second check proves that it
            // was replaced.
            QVERIFY(Bytes(file).startsWith("%PDF"));
            QVERIFY(Bytes(file) != olderReport);
            QVERIFY2(
                page.saved->said->text().startsWith(u"已写出报告 %1："_s.arg(QDir::toNativeSeparators(file))),
                qPrintable(page.saved->said->text()));
        }
        // Written or cancelled, the page must be ready for the next report.
        QVERIFY(!page.work->isVisibleTo(&page));
        QVERIFY(page.reportButton->isEnabled());
        QVERIFY(recorder.messages.isEmpty());
    }
};

// The pages are widgets, so a full QApplication is needed.
QTEST_MAIN(tst_transfer_pages)
#include "tst_transfer_pages.moc"
