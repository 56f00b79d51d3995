// 标签与借书证: what the selection picks, the preview painted as the PDF's first page, the PDF.

#include "MessageRecorder.h"
#include "TestLibrary.h"
#include "core/Clock.h"
#include "db/Store.h"
#include "db/Transaction.h"
#include "librarytools/CommandRun.h"
#include "librarytools/GuiThreadMessages.h"
#include "librarytools/LabelsPage.h"
#include "librarytools/SavedFile.h"
#include "librarytools/WorkBar.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Whether anything is drawn inside the label at `place` (from 1) of a 3 × 8 sheet.
bool Drawn(const QImage &page, int place) {
    // Place 5 of a 3 × 8 sheet gives column 4 % 3 = 1 and row 4 / 3 = 1, the middle label of the
    // second row; place 24 gives column 2 and row 7, the last one.
    const LabelSheet sheet = *LabelSheetNamed(u"3x8"_s);
    // Sheet measures are in millimetres and the image in pixels; a page 210 mm wide gives the one
    // scale used for both directions.
    const double scale = page.width() / 210.0;
    const int column = (place - 1) % sheet.columns, row = (place - 1) / sheet.columns;
    // One millimetre is taken off each side, so a mark on the label's edge or spilling over from a
    // neighbour does not count as drawn.
    const QRectF mm(sheet.left + column * (sheet.width + sheet.gapX) + 1,
                    sheet.top + row * (sheet.height + sheet.gapY) + 1, sheet.width - 2, sheet.height - 2);
    const QRect px(int(mm.left() * scale), int(mm.top() * scale), int(mm.width() * scale),
                   int(mm.height() * scale));
    for (int y = px.top(); y <= px.bottom(); ++y) {
        for (int x = px.left(); x <= px.right(); ++x) {
            // One pixel darker than middle grey is enough; pale smoothing at the edge of a stroke
            // is not taken for print.
            if (qGray(page.pixel(x, y)) < 128)
                return true;
        }
    }
    return false;
}

}  // namespace

// Each test makes its own library and page and works them through the page's own widgets. Previews
// are read straight after the click, while a PDF is written by a command whose finished signal has
// to be waited for before its report or its file is looked at. The clock stands still during each
// test.
class tst_labels_page : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() {
        SetClockForTesting([] { return QDateTime(QDate(2027, 1, 2), QTime(10, 0)); });
    }
    // The clock is one setting for the whole process, so the fixed time is taken out again after
    // each test.
    void cleanup() { SetClockForTesting({}); }

    // The first free label of a partly used sheet: the preview leaves the used ones blank.
    void thePreviewStartsAtTheFirstFreeLabel() {
        TestLibrary lib;
        // K1 lies outside the range asked for below, so two of the three books are picked.
        for (const QString &number : {u"I242-9"_s, u"I242-10"_s, u"K1"_s})
            lib.addBook(number, u"书 "_s + number);
        MessageRecorder recorder;
        LabelsPage page;
        page.selection->setCurrentIndex(1);
        page.fromNumber->setText(u"I242-1"_s);
        page.toNumber->setText(u"I242-99"_s);
        // Places 1 to 4 count as used, which puts the two labels on places 5 and 6.
        page.startAt->setValue(5);
        page.previewButton->click();
        QCOMPARE(page.previewText->text(), u"第一页：2 张，一共 2 张。"_s);
        const QImage first = page.previewImage();
        // The used places before the labels and the free ones after them are both looked at, so a
        // label drawn twice or one place off fails here.
        for (int place = 1; place <= 8; ++place)
            QVERIFY2(Drawn(first, place) == (place == 5 || place == 6), qPrintable(QString::number(place)));
        // A new first label repaints at once, from what was read.
        page.startAt->setValue(24);
        // Place 24 is the last of the sheet: one label fits on the first page and the other goes
        // to a second, while the total stays 2.
        QCOMPARE(page.previewText->text(), u"第一页：1 张，一共 2 张。"_s);
        QVERIFY(Drawn(page.previewImage(), 24));
        QVERIFY(!page.preview->pixmap().isNull());
        QVERIFY(recorder.messages.isEmpty());
    }

    void aListNamesTheNumbersTheLibraryLacks() {
        TestLibrary lib;
        lib.addBook(u"A1"_s);
        MessageRecorder recorder;
        // The PDF's command speaks from its own thread; this passes its message to the recorder on
        // the test's thread.
        GuiThreadMessages messages(&recorder);
        MessagePresenter *previous = SetMessagePresenter(&messages);
        QTemporaryDir dir;
        LabelsPage page;
        page.selection->setCurrentIndex(3);
        // The empty line is passed over and the spaces around Z9 are dropped, so the list holds
        // two numbers.
        page.numberList->setPlainText(u"A1\n\n  Z9 \n"_s);
        page.previewButton->click();
        // A missing number does not stop the preview: it shows A1 and names Z9.
        QCOMPARE(page.previewText->text(), u"第一页：1 张，一共 1 张。图书馆里没有的编号：Z9。"_s);
        // The spy is set before the command starts, so the end of a quick run cannot be missed.
        QSignalSpy ended(page.run, &CommandRun::finished);
        page.writeTo(dir.filePath(u"标签.pdf"_s));
        QVERIFY(ended.wait(30000));
        SetMessagePresenter(previous);
        QCOMPARE(recorder.messages.size(), 1);
        QCOMPARE(Describe(recorder.messages[0]),
                 u"[图书馆里没有这些编号：Z9。没有写出标签。|icon 48|buttons 0|标签与借书证]"_s);
        // Unlike the preview, the PDF is refused whole when one number is missing: not even A1's
        // label is written.
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    void thePdfIsWritten_data() {
        QTest::addColumn<bool>("cards");
        // The %1 stays in the text until the test knows its folder and puts the file's path there.
        QTest::addColumn<QString>("said");
        QTest::newRow("labels") << false << u"已写出 3 张图书标签（1 页，每页 3 × 8）到 %1。"_s;
        QTest::newRow("cards of a class") << true << u"已写出 2 张借书证（1 页）到 %1。"_s;
    }
    void thePdfIsWritten() {
        QFETCH(bool, cards);
        QFETCH(QString, said);
        TestLibrary lib;
        for (const QString &number : {u"A1"_s, u"A2"_s, u"A3"_s})
            lib.addBook(number);
        lib.addReader(u"S1"_s, u"学生"_s, 0, u"王小明"_s, u"高一(1)班"_s);
        lib.addReader(u"S2"_s, u"学生"_s, 0, u"李小红"_s, u"高一(1)班"_s);
        // S3 is in another class, so the choice by class leaves two cards of three readers.
        lib.addReader(u"S3"_s, u"学生"_s, 0, u"张三"_s, u"高二(3)班"_s);
        MessageRecorder recorder;
        QTemporaryDir dir;
        const QString file = dir.filePath(u"标签.pdf"_s);
        LabelsPage page;
        if (cards) {
            page.forCards->setChecked(true);
            page.className->setText(u"高一(1)班"_s);
        }
        page.previewButton->click();
        QCOMPARE(page.previewText->text(),
                 cards ? u"第一页：2 张，一共 2 张。"_s : u"第一页：3 张，一共 3 张。"_s);
        QSignalSpy ended(page.run, &CommandRun::finished);
        page.writeTo(file);
        QVERIFY(ended.wait(30000));
        QCOMPARE(page.saved->said->text(), said.arg(QDir::toNativeSeparators(file)));
        QFile pdf(file);
        // The first four bytes tell a PDF from an empty or foreign file; what is drawn in it is
        // not read here.
        QVERIFY(pdf.open(QIODevice::ReadOnly) && pdf.read(4) == "%PDF");
        QVERIFY(recorder.messages.isEmpty());
    }

    // 取消 while the sheets are drawn: no PDF, nothing half-made beside its name, an older sheet of
    // that name as it was, and the page ready for the next.
    void cancelLeavesNoPdf_data() {
        QTest::addColumn<bool>("cards");
        QTest::addColumn<bool>("older");
        QTest::newRow("labels") << false << false;
        QTest::newRow("labels over an older sheet") << false << true;
        QTest::newRow("cards") << true << false;
    }
    void cancelLeavesNoPdf() {
        QFETCH(bool, cards);
        QFETCH(bool, older);
        if (TestLibrary::OnServer())
            QSKIP("held back by the file's lock");
        TestLibrary lib;
        {
            // Several pages of each, so that the drawing reports between them.
            const ConnectionPtr conn = lib.connect();
            // One transaction takes in the 160 rows, which spares a commit for each.
            Transaction adding(conn);
            // At 24 labels a sheet, 80 labels need at least four pages.
            for (int i = 1; i <= 80; ++i) {
                Execute(conn, u"INSERT INTO book (图书编号, 书名) VALUES (?, ?)"_s,
                        {u"A%1"_s.arg(i), u"书 %1"_s.arg(i)});
                Execute(conn,
                        u"INSERT INTO reader (借书证号, 姓名, 性别, 身份, 班级, 借书数)"
                        " VALUES (?, ?, '男', '学生', '高一(1)班', 0)"_s,
                        {u"S%1"_s.arg(i), u"读者 %1"_s.arg(i)});
            }
            adding.Commit();
        }
        MessageRecorder recorder;
        QTemporaryDir dir;
        const QString file = dir.filePath(u"标签.pdf"_s);
        // Not a real PDF, just bytes that can be told from anything the page would write.
        const QByteArray olderSheet = "%PDF-1.4 the sheet printed last term";
        if (older) {
            QFile last(file);
            QVERIFY(last.open(QIODevice::WriteOnly) && last.write(olderSheet) == olderSheet.size());
        }
        LabelsPage page;
        if (cards)
            page.forCards->setChecked(true);
        // The command waits for a desk's long write to read what it prints: 取消 is pressed meanwhile.
        const ConnectionPtr desk = lib.connect();
        // The desk's connection holds the library's file until its COMMIT, so the command cannot
        // finish before 取消 has been clicked.
        Execute(desk, u"BEGIN EXCLUSIVE"_s);
        QSignalSpy ended(page.run, &CommandRun::finished);
        page.writeTo(file);
        page.work->cancelButton->click();
        // Letting go comes after the click and before the wait; with the lock still held the
        // command could not get on to notice the cancel.
        Execute(desk, u"COMMIT"_s);
        QVERIFY(ended.wait(30000));
        // The signal's first value is true for this cancelled run.
        QCOMPARE(ended.takeFirst().value(0).toBool(), true);
        QCOMPARE(page.saved->said->text(), u"已取消，没有写出 PDF。"_s);
        // Hidden entries are listed too, so a temporary file with a dot before its name would show
        // up.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 older ? QStringList{u"标签.pdf"_s} : QStringList());
        if (older) {
            QFile last(file);
            QVERIFY(last.open(QIODevice::ReadOnly));
            // The older sheet is compared byte for byte, as a file of the same name alone could be
            // a new or cut one.
            QCOMPARE(last.readAll(), olderSheet);
        }
        QVERIFY(page.writePdf->isEnabled());
        QVERIFY(recorder.messages.isEmpty());
    }
};

// Makes the program's main with a QApplication, which the widgets need, and runs the slots with
// init and cleanup around each. The moc file is included after it because the class with Q_OBJECT
// is declared in a .cpp.
QTEST_MAIN(tst_labels_page)
#include "tst_labels_page.moc"
