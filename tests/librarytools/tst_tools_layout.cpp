// 图书馆工具 on a desk with a large font (and, run again by ctest, at 150 %): every page, laid out
// in the window, shows each of its controls whole: none narrower than its text, cut off by what
// holds it, or lying over another.

#include "MessageRecorder.h"
#include "TestLibrary.h"
#include "core/gdeclar.h"
#include "librarytools/ElidedLabel.h"
#include "librarytools/ToolPages.h"
#include "librarytools/ToolsWindow.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// What the librarian reads or works: a text, a button, a field, a list, a bar.
bool IsControl(const QWidget *w) {
    return qobject_cast<const QLabel *>(w) || qobject_cast<const QAbstractButton *>(w) ||
           qobject_cast<const QLineEdit *>(w) || qobject_cast<const QComboBox *>(w) ||
           qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QAbstractScrollArea *>(w) ||
           qobject_cast<const QProgressBar *>(w);
}

QString NameOf(const QWidget *w) {
    QString text;
    if (const auto *label = qobject_cast<const QLabel *>(w))
        text = label->text();
    else if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        text = button->text();
    return u"%1 %2 \"%3\""_s.arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                                 text.left(20));
}

// The controls of `page` shown in `window` that are not shown whole.
QStringList NotShownWhole(const QWidget *window, const QWidget *page) {
    std::vector<const QWidget *> controls;
    for (const QWidget *w : page->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || !IsControl(w))
            continue;
        // A control's own parts (a list's header, a spin box's field) are the control's to lay out.
        bool part = false;
        for (const QWidget *up = w->parentWidget(); up && up != page; up = up->parentWidget())
            part = part || IsControl(up);
        if (!part)
            controls.push_back(w);
    }
    QStringList found;
    for (const QWidget *w : controls) {
        const QString name = NameOf(w);
        // Its text needs this much; a wrapped text needs this height at its width; a text that
        // elides itself only its least width (the status line, looked at below).
        const auto *label = qobject_cast<const QLabel *>(w);
        const bool wholeText =
            (label && !qobject_cast<const ElidedLabel *>(w)) || qobject_cast<const QAbstractButton *>(w);
        const QSize needs = wholeText ? w->sizeHint() : w->minimumSizeHint();
        if (label && label->wordWrap()) {
            if (w->height() < label->heightForWidth(w->width()))
                found << u"%1: %2 high, its text needs %3"_s.arg(name)
                             .arg(w->height())
                             .arg(label->heightForWidth(w->width()));
        } else if (w->width() < needs.width() || w->height() < needs.height()) {
            found << u"%1: %2 × %3, needs %4 × %5"_s.arg(name)
                         .arg(w->width())
                         .arg(w->height())
                         .arg(needs.width())
                         .arg(needs.height());
        }
        // Whole inside everything that holds it, up to the window.
        for (const QWidget *up = w->parentWidget(); up; up = up->parentWidget()) {
            const QRect within(w->mapTo(up, QPoint(0, 0)), w->size());
            if (!up->rect().contains(within)) {
                found << u"%1: cut by %2"_s.arg(name, NameOf(up));
                break;
            }
            if (up == window)
                break;
        }
    }
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const QRect a(controls[i]->mapTo(window, QPoint(0, 0)), controls[i]->size());
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const QRect b(controls[j]->mapTo(window, QPoint(0, 0)), controls[j]->size());
            if (a.intersects(b))
                found << u"%1 over %2"_s.arg(NameOf(controls[i]), NameOf(controls[j]));
        }
    }
    return found;
}

}  // namespace

class tst_tools_layout : public QObject {
    Q_OBJECT

    QFont original_;

  private Q_SLOTS:
    // The desk's usual font, and the large ones of a librarian who sees less well.
    void initTestCase_data() {
        QTest::addColumn<int>("points");
        for (const int points : {0, 16, 18, 20})
            QTest::newRow(points ? qPrintable(u"%1 pt"_s.arg(points)) : "the desk's font") << points;
    }
    void initTestCase() { original_ = QApplication::font(); }
    void init() {
        QFETCH_GLOBAL(int, points);
        QFont font = original_;
        if (points)
            font.setPointSize(points);
        QApplication::setFont(font);
    }
    void cleanup() { QApplication::setFont(original_); }

    void everyPageShowsItsControlsWhole_data() {
        QTest::addColumn<QString>("title");
        for (const ToolPage &page : ToolPages())
            QTest::newRow(qPrintable(page.title)) << page.title;
    }
    void everyPageShowsItsControlsWhole() {
        QFETCH(QString, title);
        TestLibrary lib;
        MessageRecorder recorder;
        gdeclar.gUserName = u"administrator"_s;
        ToolsWindow window;
        QVERIFY(window.showPage(title));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QStringList found = NotShownWhole(&window, &window);
        QVERIFY2(found.isEmpty(), qPrintable(u"at %1 × %2: "_s.arg(window.width()).arg(window.height()) +
                                             found.join(u"; "_s)));
        // The status line keeps who is logged in in sight, and the whole line in its tooltip.
        QVERIFY2(window.libraryLabel->shownText().endsWith(u"管理员：administrator"_s),
                 qPrintable(window.libraryLabel->shownText()));
        QCOMPARE(window.libraryLabel->toolTip(), window.libraryLabel->text());
        // The list names every page whole.
        for (int row = 0; row < window.pageList->count(); ++row) {
            const QRect item = window.pageList->visualItemRect(window.pageList->item(row));
            QVERIFY2(window.pageList->viewport()->rect().contains(item),
                     qPrintable(window.pageList->item(row)->text()));
        }
        // And the window still fits a common screen at 150 % (1920 × 1080, 1280 × 720 points).
        QVERIFY2(
            window.minimumSizeHint().width() <= 1280 && window.minimumSizeHint().height() <= 720,
            qPrintable(
                u"%1 × %2"_s.arg(window.minimumSizeHint().width()).arg(window.minimumSizeHint().height())));
        QVERIFY(recorder.messages.isEmpty());
    }
};

QTEST_MAIN(tst_tools_layout)
#include "tst_tools_layout.moc"
