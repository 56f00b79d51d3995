/*
 * Shows a list of tools beside a stack with one slot for each, and makes a page the first time its
 * slot is shown. List row, stack index and position in ToolPages() are the same number throughout.
 * A click and a call by title both end in showPage(), which also grows the window where a page
 * needs more height.
 */
#include "librarytools/ToolsWindow.h"

#include "core/OpenLibrary.h"
#include "core/gdeclar.h"
#include "db/Store.h"
#include "librarytools/ElidedLabel.h"
#include "librarytools/ToolPages.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QStackedWidget>
#include <QStatusBar>

using namespace Qt::Literals::StringLiterals;

ToolsWindow::ToolsWindow(QWidget *parent)
    : QMainWindow(parent),
      pageList(new QListWidget),
      pageStack(new QStackedWidget),
      libraryLabel(new ElidedLabel) {
    setObjectName(u"ToolsWindow"_s);
    setWindowTitle(u"图书馆工具"_s);
    pageList->setObjectName(u"pageList"_s);
    pageStack->setObjectName(u"pageStack"_s);
    libraryLabel->setObjectName(u"libraryLabel"_s);
    auto *central = new QWidget;
    auto *layout = new QHBoxLayout(central);
    layout->addWidget(pageList);
    layout->addWidget(pageStack, 1);
    setCentralWidget(central);
    statusBar()->addWidget(libraryLabel, 1);

    for (const ToolPage &page : ToolPages()) {
        pageList->addItem(page.title);
        // A page is made when first shown: the stocktake reads the whole books list.
        pageStack->addWidget(new QWidget);
    }
    // Measured after the titles are in, as the width follows the longest one: a hint of 80 with a
    // frame of 1 gives 80 + 4 + 24 = 108.
    pageList->setFixedWidth(pageList->sizeHintForColumn(0) + 4 * pageList->frameWidth() + 24);
    connect(pageList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            showPage(ToolPages()[std::size_t(row)].title);
    });

    const StoreLocation store = ProgramStoreLocation();
    libraryLabel->setText(u"图书馆：%1　　管理员：%2"_s.arg(
        store.onServer() ? u"服务 %1"_s.arg(store.service) : QDir::toNativeSeparators(store.filePath),
        gdeclar.gUserName));
    libraryLabel->setToolTip(libraryLabel->text());
    // Comes after the connect above, so choosing the first row also makes and shows the first
    // page.
    pageList->setCurrentRow(0);
    resize(900, 620);
}

// Returns the page, or null for an unknown title.
QWidget *ToolsWindow::showPage(const QString &title) {
    const std::vector<ToolPage> &pages = ToolPages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (pages[i].title != title)
            continue;
        QWidget *slot = pageStack->widget(int(i));
        if (!slot->property("made").toBool()) {
            QWidget *page = pages[i].make();
            page->setProperty("made", true);
            // The page takes index i and pushes the placeholder to i + 1; removing that brings the
            // later slots back. For i = 2, slot 3 moves to 4 and then to 3 again.
            pageStack->insertWidget(int(i), page);
            pageStack->removeWidget(slot);
            delete slot;
            slot = page;
        }
        pageStack->setCurrentWidget(slot);
        // A call by title moves the list's selection too. That signal calls showPage() once more,
        // but the row now matches, so it ends there.
        if (pageList->currentRow() != int(i))
            pageList->setCurrentRow(int(i));
        fitPage();
        return slot;
    }
    return nullptr;
}

void ToolsWindow::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    fitPage();
}

// Only makes the window taller, never smaller. Before the window is shown its sizes are not final,
// so nothing happens until showEvent() calls again. With 700 needed, a stack of 560 and a window
// of 620, the new height is 620 + 700 - 560 = 760.
void ToolsWindow::fitPage() {
    QWidget *page = pageStack->currentWidget();
    if (!isVisible() || !page || !page->layout())
        return;
    page->layout()->activate();
    const int needs = page->layout()->totalHeightForWidth(pageStack->width());
    if (needs > pageStack->height())
        resize(width(), height() + needs - pageStack->height());
}
