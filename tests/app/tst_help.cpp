// The help page: its guide and its frame kept in the middle of the window.

#include "Drawn.h"
#include "MessageRecorder.h"
#include "ShellFixture.h"
#include "TestLibrary.h"
#include "app/frmabout.h"
#include "forms/FormSupport.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Checks frmabout three ways: built bare to read its label texts and geometry, drawn under a
// chosen style to count pixels, and opened from the logged-in main window to follow its centring
// as that window changes size. ResetShell runs in init and cleanup, which Qt Test calls around
// each test function and each data row, so shell state from one run does not reach the next.
class tst_help : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init() { ResetShell(); }
    void cleanup() { ResetShell(); }

    void guideReadsInOrderWithIndentedParagraphs() {
        frmabout page;
        QStringList texts;
        for (int i = 1; i <= 13; ++i) {
            // Labels are found by object name, so texts[i] holds Label(i+1): texts[11] is Label12.
            auto *label = page.Frame1->findChild<QLabel *>(u"Label%1"_s.arg(i));
            QVERIFY(label);
            texts << label->text();
        }
        QCOMPARE(texts[0], u"本系统使用指南"_s);
        QCOMPARE(texts[1], u"一、 登陆权限"_s);
        QCOMPARE(texts[11], u"五、技术支持"_s);
        QVERIFY(!texts[12].isEmpty());
        QCOMPARE(page.Frame1->title(), u"帮助"_s);
        QCOMPARE(page.labels[0]->font().pointSize(), 18);
        QVERIFY(page.labels[1]->font().pointSize() < 18);

        // Labels stand top to bottom without overlapping; paragraphs are indented under headings.
        for (int i = 1; i < 13; ++i)
            QVERIFY(page.labels[i]->geometry().top() >= page.labels[i - 1]->geometry().bottom());
        // Five headings share one left edge. Index 1 is followed by three paragraphs (2 to 4), and
        // each later heading by one: 11 is 五、技术支持 and 12 its text.
        const int heading = page.labels[1]->x();
        for (int i : {5, 7, 9, 11})
            QCOMPARE(page.labels[i]->x(), heading);
        for (int i : {2, 3, 4, 6, 8, 10, 12})
            QVERIFY(page.labels[i]->x() > heading);
        // The labels descend, so the last one inside the frame means that none is cut off below.
        QVERIFY(page.labels[12]->geometry().bottom() < page.Frame1->height());
    }

    // The page, its frame and its labels stand on the desktop colour in every style, the text in the
    // window-text colour.
    void coloursHoldWhateverTheStyle_data() { AddStyleRows(); }
    void coloursHoldWhateverTheStyle() {
        QFETCH(QString, style);
        const StyleInUse inUse(style);
        frmabout page;
        // Form_Resize is called by hand because Qt holds back the resize event of a widget that is
        // not yet shown.
        page.resize(1200, 1000);
        page.Form_Resize();
        const QColor desktop(58, 110, 165);
        const QColor text = page.palette().color(QPalette::WindowText);
        // More than half the area must match exactly, which leaves room for text: a label of 100
        // by 20 needs over 1000 desktop-coloured pixels.
        const auto mostly = [&](const QWidget *control) {
            return PixelsOf(&page, control, desktop) > control->width() * control->height() / 2;
        };
        QVERIFY(mostly(page.Picture1));
        QVERIFY(mostly(page.Frame1));
        for (const QLabel *label : page.labels) {
            QVERIFY2(mostly(label), qPrintable(label->objectName()));
            QVERIFY2(PixelsOf(&page, label, text) > 0, qPrintable(label->objectName()));
        }
    }

    void frameStaysInTheMiddle() {
        TestLibrary lib;
        MessageRecorder rec;
        frmmain *main = StartAndLogin(u"administrator"_s, u"secret"_s);
        QVERIFY(main);
        main->resize(1600, 1200);
        main->tb_ButtonClick(u"help"_s);
        QMdiSubWindow *sub = ChildWindow(main, u"frmabout"_s);
        QVERIFY(sub);
        auto *page = qobject_cast<frmabout *>(sub->widget());
        // Maximising settles through the event loop, so the sizes are polled before anything is
        // measured.
        QTRY_VERIFY(sub->isMaximized() && sub->size() == main->mdiArea()->viewport()->size());

        const auto centred = [&] {
            const QSize outer = OuterSize(page);
            QCOMPARE(page->Picture1->geometry(), QRect(QPoint(0, 0), outer));
            // One pixel of slack covers integer halving: -401 / 2 gives -200 in C++, while
            // rounding down gives -201.
            QVERIFY(qAbs(page->Frame1->x() - (outer.width() - page->Frame1->width()) / 2) <= 1);
            QVERIFY(qAbs(page->Frame1->y() - (outer.height() - page->Frame1->height()) / 2) <= 1);
        };
        centred();
        QVERIFY(page->Frame1->x() > 0);

        // Smaller than the frame: the offsets go negative and the frame is cut off.
        main->resize(300, 250);
        QTRY_VERIFY(sub->width() < page->Frame1->width());
        centred();
        QVERIFY(page->Frame1->x() < 0);
        QVERIFY(page->Frame1->y() < 0);

        // F2 again only brings the page forward.
        main->title_Click();
        // One entry with the same widget pointer shows that the open page was reused and no second
        // one built.
        QCOMPARE(ChildWindows(main), QStringList{u"frmabout"_s});
        QCOMPARE(ChildWindow(main, u"frmabout"_s)->widget(), page);
    }
};

QTEST_MAIN(tst_help)
#include "tst_help.moc"
