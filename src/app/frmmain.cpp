/*
 * Runs the main window: menu items, shortcuts and toolbar buttons all end in the _Click slots,
 * which open a working window, ask a gate first, or pass the request on. Form_Load leaves the
 * window disabled, and nothing here enables it again: the caller does that after a login, once
 * ReadRulesLeftForLogin has run. BuildCommands is a separate step, and tb stays null until then.
 * Open windows are held in QPointers, which turn null when a window is deleted, so a slot knows
 * whether to create one or bring it forward.
 */
#include "app/frmmain.h"

#include "app/frmabout.h"
#include "circulation/frmborrow.h"
#include "circulation/frmreturn.h"
#include "core/ShellCommands.h"
#include "core/Startup.h"
#include "db/Store.h"
#include "forms/FormSupport.h"
#include "forms/Pictures.h"
#include "notices/ShowMessage.h"
#include "queries/bookbrow.h"
#include "queries/frmlendbook.h"
#include "queries/frmreaderbrw.h"
#include "records/frmaddreader.h"
#include "records/frmbook.h"
#include "records/frmdel.h"
#include "settings/FrmEdit.h"
#include "settings/frmOperator.h"
#include "settings/sysconfig.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QToolBar>

#include <memory>

namespace {
// The separate top-level windows outlive any one main window, so they are kept here.
QPointer<FrmEdit> gFrmEdit;
QPointer<frmOperator> gFrmOperator;

template <class Form>
void ShowTopLevel(QPointer<Form> &form) {
    // The pointer is filled only after the load has succeeded. If Form_Load throws, the unique_ptr
    // destroys the form, the pointer stays null and the next call starts afresh.
    if (!form) {
        auto loading = std::make_unique<Form>();
        loading->Form_Load();
        form = loading.release();
        FitTextsToFont(form);
        // Closing deletes the form, which empties the QPointer, so the next call builds and loads
        // a new one.
        form->setAttribute(Qt::WA_DeleteOnClose);
        // Whatever its kind of frame, an open separate window keeps the program running.
        form->setAttribute(Qt::WA_QuitOnClose, true);
    }
    form->show();
    form->raise();
    form->activateWindow();
}
}  // namespace

frmmain::frmmain(QWidget *parent) : QMainWindow(parent), mdiArea_(new QMdiArea(this)) {
    setObjectName(QStringLiteral("frmmain"));
    setWindowTitle(ProgramTitle);
    setWindowIcon(MainWindowIcon());
    // A close that is accepted also deletes the window, so callers must not keep a plain pointer
    // past it.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(TwipsToPixelsX(12000), TwipsToPixelsY(9000));

    mdiArea_->setObjectName(QStringLiteral("mdiArea"));
    mdiArea_->setBackground(QApplication::palette().brush(QPalette::Dark));
    setCentralWidget(mdiArea_);

    // Menu shortcuts come before the keys a text field would otherwise keep (Ctrl+A, Ctrl+K, ...).
    qApp->installEventFilter(this);
}

void frmmain::BuildCommands() {
    // The toolbar doubles as the mark that the commands exist, so a second call adds no
    // duplicates.
    if (tb)
        return;
    QMenuBar *bar = menuBar();
    const auto addMenu = [&](const QString &name, const QString &caption) {
        QMenu *menu = bar->addMenu(caption);
        menu->setObjectName(name);
        // The menu and its entry in the menu bar are two objects; both get the name so that either
        // can be found by it.
        menu->menuAction()->setObjectName(name);
        return menu;
    };
    using Key = QKeySequence;
    file = addMenu(QStringLiteral("file"), QStringLiteral("操作管理 [&A]    "));
    addItem(file, QStringLiteral("borrow"), QStringLiteral("借书 "), Key(Qt::CTRL | Qt::Key_B),
            &frmmain::borrow_Click);
    addItem(file, QStringLiteral("return"), QStringLiteral("还书 "), Key(Qt::CTRL | Qt::Key_R),
            &frmmain::return_Click);
    file->addSeparator()->setObjectName(QStringLiteral("line2"));
    addItem(file, QStringLiteral("exit"), QStringLiteral("退出 "), Key(Qt::CTRL | Qt::Key_Q),
            &frmmain::exit_Click);

    admin = addMenu(QStringLiteral("admin"), QStringLiteral("数据管理[&D]    "));
    addItem(admin, QStringLiteral("readermanger"), QStringLiteral("添加读者"), Key(Qt::CTRL | Qt::Key_E),
            &frmmain::readermanger_Click);
    addItem(admin, QStringLiteral("bookmanger"), QStringLiteral("添加图书"), Key(Qt::CTRL | Qt::Key_O),
            &frmmain::bookmanger_Click);
    addItem(admin, QStringLiteral("mnudel"), QStringLiteral("删除图书或读者"), Key(Qt::CTRL | Qt::Key_D),
            &frmmain::mnudel_Click);

    search = addMenu(QStringLiteral("search"), QStringLiteral("数据查询 [&S]    "));
    addItem(search, QStringLiteral("info"), QStringLiteral("借阅情况"), Key(Qt::CTRL | Qt::Key_I),
            &frmmain::info_Click);
    addItem(search, QStringLiteral("book"), QStringLiteral("书库查询"), Key(Qt::CTRL | Qt::Key_K),
            &frmmain::book_Click);
    addItem(search, QStringLiteral("name"), QStringLiteral("读者查询"), Key(Qt::CTRL | Qt::Key_S),
            &frmmain::name_Click);

    set = addMenu(QStringLiteral("set"), QStringLiteral("系统设置(T)    "));
    addItem(set, QStringLiteral("mnuconfig"), QStringLiteral("修改借书规则"), Key(Qt::CTRL | Qt::Key_M),
            &frmmain::mnuconfig_Click);
    addItem(set, QStringLiteral("changepwd"), QStringLiteral("修改密码"), Key(Qt::CTRL | Qt::Key_F),
            &frmmain::changepwd_Click);
    addItem(set, QStringLiteral("addadmin"), QStringLiteral("添加删除管理员"), Key(Qt::CTRL | Qt::Key_A),
            &frmmain::addadmin_Click);
    addItem(set, QStringLiteral("mnurelongin"), QStringLiteral("重新登陆"),
            Key(Qt::CTRL | Qt::SHIFT | Qt::Key_F12), &frmmain::mnurelongin_Click);

    help = addMenu(QStringLiteral("help"), QStringLiteral("系统帮助(H)    "));
    addItem(help, QStringLiteral("title"), QStringLiteral("主题"), Key(Qt::Key_F2), &frmmain::title_Click);
    addItem(help, QStringLiteral("about"), QStringLiteral("关于"), Key(Qt::Key_F1), &frmmain::about_Click);

    tb = new QToolBar(this);
    tb->setObjectName(QStringLiteral("tb"));
    tb->setMovable(false);
    tb->setFloatable(false);
    tb->setIconSize(QSize(32, 32));
    tb->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Qt's context menu for toolbars offers this action. Disabled, it cannot be used to hide the
    // toolbar.
    tb->toggleViewAction()->setEnabled(false);
    addToolBar(Qt::TopToolBarArea, tb);
    // The key picks the button's picture and, in tb_ButtonClick, its command. A new button needs a
    // branch there too, or pressing it does nothing.
    addButton(QStringLiteral("borrow"), QStringLiteral("借阅图书"));
    addButton(QStringLiteral("return"), QStringLiteral("归还图书"));
    addButton(QStringLiteral("readersear"), QStringLiteral("读者查询"));
    addButton(QStringLiteral("search"), QStringLiteral("图书查询"));
    addButton(QStringLiteral("sno"), QStringLiteral("添加读者"));
    addButton(QStringLiteral("bno"), QStringLiteral("添加书籍"));
    addButton(QStringLiteral("config"), QStringLiteral("系统设置"));
    addButton(QStringLiteral("help"), QStringLiteral("帮助文件"));
}

QAction *frmmain::addItem(QMenu *menu, const QString &name, const QString &caption,
                          const QKeySequence &shortcut, void (frmmain::*handler)()) {
    QAction *item = menu->addAction(caption);
    item->setObjectName(name);
    item->setShortcut(shortcut);
    connect(item, &QAction::triggered, this, handler);
    // eventFilter searches this list; an item left out of it could lose its shortcut to a text
    // field that has the focus.
    items_ << item;
    return item;
}

void frmmain::addButton(const QString &key, const QString &text) {
    QAction *button = tb->addAction(ToolbarImage(key), text);
    button->setObjectName(key);
    button->setToolTip(text);
    // The key is captured by value, because the caller's string is gone by the time the button is
    // pressed.
    connect(button, &QAction::triggered, this, [this, key] { tb_ButtonClick(key); });
}

void frmmain::Form_Load() {
    try {
        // When the rules have to wait, the answer is kept in the flag and ReadRulesLeftForLogin
        // does the reading later. Only a DbError is handled here; any other exception goes on to
        // the caller.
        rulesLeftForLogin_ = LendingRulesWaitForLogin();
        if (!rulesLeftForLogin_)
            ReadLendingRules();
    } catch (const DbError &failure) {
        FatalFailureReport(failure);
    }
    // closeEvent looks at this state too: while disabled, the window refuses a close that comes
    // from the window system.
    setEnabled(false);
}

void frmmain::ReadRulesLeftForLogin() {
    if (!rulesLeftForLogin_)
        return;
    // Cleared before the reading, so only the first call after such a load reads the rules; later
    // logins return at once.
    rulesLeftForLogin_ = false;
    try {
        ReadLendingRules();
    } catch (const DbError &failure) {
        FatalFailureReport(failure);
    }
}

void frmmain::Unload() {
    // A close from code is not spontaneous, so it gets past the first test in closeEvent even
    // while the window is disabled. It can still be refused if a child window stays open.
    close();
}

void frmmain::closeEvent(QCloseEvent *event) {
    // A disabled main window takes no input, its close box included.
    if (event->spontaneous() && !isEnabled()) {
        event->ignore();
        return;
    }
    mdiArea_->closeAllSubWindows();
    // One child that refuses to close keeps the main window open, while those that have already
    // closed stay closed.
    if (!mdiArea_->subWindowList().isEmpty()) {
        event->ignore();
        return;
    }
    event->accept();
}

bool frmmain::eventFilter(QObject *watched, QEvent *event) {
    // Installed on the application, the filter sees the events of all objects and has to narrow
    // them down. A field in an MDI child has this window as its window() and counts; one in a
    // separate top-level window does not and keeps its keys.
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() &&
        static_cast<QWidget *>(watched)->window() == this && isEnabled()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Modifiers and key are joined in the form the shortcuts were given in. Ctrl+A in a text
        // field equals the shortcut of addadmin, so the command runs instead of the field's select
        // all.
        const QKeySequence pressed(QKeyCombination(key->modifiers(), Qt::Key(key->key())));
        for (const QAction *item : std::as_const(items_)) {
            // Left unaccepted, the key goes on to the menu's shortcut instead of the field.
            if (item->shortcut() == pressed)
                return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

template <class Form>
void frmmain::showChild(QPointer<Form> &form) {
    if (!form) {
        // The pointer is null before the first use and again after the form was deleted, so both
        // cases build a new form.
        form = new Form;
        ShowInMdiArea(mdiArea_, form);
        return;
    }
    // The MDI area activates sub-windows, not the forms inside them, so the form's parent is
    // needed. If that parent is of another kind, the call does nothing.
    auto *sub = qobject_cast<QMdiSubWindow *>(form->parentWidget());
    if (!sub)
        return;
    sub->show();
    mdiArea_->setActiveSubWindow(sub);
    sub->raise();
}

void frmmain::borrow_Click() {
    showChild(frmborrow_);
}

void frmmain::return_Click() {
    showChild(frmreturn_);
}

void frmmain::exit_Click() {
    Unload();
}

void frmmain::readermanger_Click() {
    showChild(frmaddreader_);
}

void frmmain::bookmanger_Click() {
    showChild(frmbook_);
}

void frmmain::mnudel_Click() {
    // The gate is asked at each call, even when the window is already open; a refusal does not
    // bring it forward either.
    if (DeleteGate())
        showChild(frmdel_);
}

void frmmain::info_Click() {
    showChild(frmlendbook_);
}

void frmmain::book_Click() {
    showChild(bookbrow_);
}

void frmmain::name_Click() {
    showChild(frmreaderbrw_);
}

void frmmain::mnuconfig_Click() {
    if (RulesGate())
        showChild(sysconfig_);
}

void frmmain::changepwd_Click() {
    // This window is not an MDI child, so closeAllSubWindows does not reach it when the main
    // window closes.
    ShowTopLevel(gFrmEdit);
}

void frmmain::addadmin_Click() {
    // The gate comes before the window is created, so a refusal neither builds nor loads anything.
    if (OperatorGate())
        ShowTopLevel(gFrmOperator);
}

void frmmain::mnurelongin_Click() {
    Q_EMIT reloginRequested();
}

void frmmain::title_Click() {
    showChild(frmabout_);
}

void frmmain::about_Click() {
    ShowAboutBox();
}

// Buttons go through the same slots as the menu items, so the gates hold for both: "config"
// reaches RulesGate() by way of mnuconfig_Click(). Some keys differ from the menu names: "sno"
// adds a reader, "bno" a book, and "search" opens the book query.
void frmmain::tb_ButtonClick(const QString &key) {
    if (key == QStringLiteral("borrow"))
        borrow_Click();
    else if (key == QStringLiteral("return"))
        return_Click();
    else if (key == QStringLiteral("readersear"))
        name_Click();
    else if (key == QStringLiteral("search"))
        book_Click();
    else if (key == QStringLiteral("sno"))
        readermanger_Click();
    else if (key == QStringLiteral("bno"))
        bookmanger_Click();
    else if (key == QStringLiteral("config"))
        mnuconfig_Click();
    else if (key == QStringLiteral("help"))
        title_Click();
}
