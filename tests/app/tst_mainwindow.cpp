// The main window: menus, shortcuts and toolbar, the three gates, showing windows once, re-login
// and exit.

#include "MessageRecorder.h"
#include "ShellFixture.h"
#include "TestLibrary.h"
#include "db/Passwords.h"
#include "settings/FrmEdit.h"
#include "settings/frmOperator.h"

#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

using namespace Qt::Literals::StringLiterals;

namespace {

// One account for each grade that a login can give: class "0" for the administrator and "1" for an
// ordinary operator.
QList<TestLibrary::Account> Accounts() {
    return {{u"administrator"_s, TestLibrary::Hashed(u"secret"_s), u"0"_s},
            {u"staff"_s, TestLibrary::Hashed(u"pw"_s), u"1"_s}};
}

// Finds a toolbar button by its exact object name. The result is null for an unknown key, which
// Command reports as a failure.
QAction *Button(frmmain *main, const QString &key) {
    for (QAction *button : main->tb->actions()) {
        if (button->objectName() == key)
            return button;
    }
    return nullptr;
}

// Gives a command the way the operator does: "menu:<item>" or "tb:<key>".
void Command(frmmain *main, const QString &command) {
    // Takes all that follows the first colon, so "tb:help" gives "help". The prefix is needed
    // because some names, such as "borrow", belong to both a menu item and a toolbar button. A
    // command that does not begin with "tb:" is looked up in the menus.
    const QString name = command.section(u':', 1);
    QAction *action = command.startsWith(u"tb:"_s) ? Button(main, name) : MenuItem(main, name);
    // On failure the macro returns from Command, so a missing action is reported by its command
    // and not triggered.
    QVERIFY2(action, qPrintable(command));
    action->trigger();
}

// Names the child window that is in front, or gives an empty string when none is active. The tests
// use it to tell a window that was brought forward from one that is merely open.
QString Top(const frmmain *main) {
    const QMdiSubWindow *sub = main->mdiArea()->activeSubWindow();
    return sub ? sub->widget()->objectName() : QString();
}

}  // namespace

// Most tests log in with one of two accounts, give commands through Command and then compare the
// child windows, the separate windows and the recorded messages. Working windows live in the main
// window's MDI area; FrmEdit and frmOperator stand on their own and can outlive it. The tests on
// closing and on logging in again watch gdeclar and the lifetime of the windows.
class tst_mainwindow : public QObject {
    Q_OBJECT
  private Q_SLOTS:
    void init() { ResetShell(); }
    void cleanup() { ResetShell(); }

    void menusAsTheOperatorSeesThem() {
        TestLibrary lib;
        MessageRecorder rec;
        frmmain *main = Shell::Start();
        QVERIFY(main);
        // The menu bar is flattened into one list: a menu gives "name|text", an entry
        // "name|text|shortcut". A separator has a dash for its text and no shortcut, hence
        // "line2|-|". Shortcuts are written in Qt's portable form, which does not change with the
        // language of the desktop.
        QStringList seen;
        for (QAction *menu : main->menuBar()->actions()) {
            seen << menu->menu()->objectName() + u"|"_s + menu->text();
            for (QAction *item : menu->menu()->actions())
                seen << item->objectName() + u"|"_s + (item->isSeparator() ? u"-"_s : item->text()) + u"|"_s +
                            item->shortcut().toString();
        }
        // The comparison covers order, texts and names together, and blanks count: the menu titles
        // end in four of them. A new, moved or renamed entry must be entered here as well.
        const QStringList expected{u"file|操作管理 [&A]    "_s,
                                   u"borrow|借书 |Ctrl+B"_s,
                                   u"return|还书 |Ctrl+R"_s,
                                   u"line2|-|"_s,
                                   u"exit|退出 |Ctrl+Q"_s,
                                   u"admin|数据管理[&D]    "_s,
                                   u"readermanger|添加读者|Ctrl+E"_s,
                                   u"bookmanger|添加图书|Ctrl+O"_s,
                                   u"mnudel|删除图书或读者|Ctrl+D"_s,
                                   u"search|数据查询 [&S]    "_s,
                                   u"info|借阅情况|Ctrl+I"_s,
                                   u"book|书库查询|Ctrl+K"_s,
                                   u"name|读者查询|Ctrl+S"_s,
                                   u"set|系统设置(T)    "_s,
                                   u"mnuconfig|修改借书规则|Ctrl+M"_s,
                                   u"changepwd|修改密码|Ctrl+F"_s,
                                   u"addadmin|添加删除管理员|Ctrl+A"_s,
                                   u"mnurelongin|重新登陆|Ctrl+Shift+F12"_s,
                                   u"help|系统帮助(H)    "_s,
                                   u"title|主题|F2"_s,
                                   u"about|关于|F1"_s};
        QCOMPARE(seen, expected);
        QStringList buttons;
        for (QAction *button : main->tb->actions()) {
            buttons << button->objectName() + u"|"_s + button->text();
            QVERIFY(!button->icon().isNull());
        }
        // The toolbar keys are names of their own and need not match the menu's: the reader search
        // is "readersear" here and "name" in the menu.
        QCOMPARE(buttons, (QStringList{u"borrow|借阅图书"_s, u"return|归还图书"_s, u"readersear|读者查询"_s,
                                       u"search|图书查询"_s, u"sno|添加读者"_s, u"bno|添加书籍"_s,
                                       u"config|系统设置"_s, u"help|帮助文件"_s}));
        QCOMPARE(main->windowTitle(), ProgramTitle);
        QVERIFY(!main->windowIcon().isNull());
    }

    // Several windows appear twice, once by menu and once by toolbar, since both ways must lead to
    // the same window with the same caption.
    void ungatedCommandsShowTheirWindow_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("caption");
        QTest::newRow("borrow") << u"menu:borrow"_s << u"frmborrow"_s << u"借书操作"_s;
        QTest::newRow("return") << u"menu:return"_s << u"frmreturn"_s << u"还书操作"_s;
        QTest::newRow("readermanger") << u"menu:readermanger"_s << u"frmaddreader"_s << u"建立用户"_s;
        QTest::newRow("bookmanger") << u"menu:bookmanger"_s << u"frmbook"_s << u"添加图书"_s;
        QTest::newRow("info") << u"menu:info"_s << u"frmlendbook"_s << u"借阅情况"_s;
        QTest::newRow("book") << u"menu:book"_s << u"bookbrow"_s << u"图书查询"_s;
        QTest::newRow("name") << u"menu:name"_s << u"frmreaderbrw"_s << u"读者查找"_s;
        QTest::newRow("title") << u"menu:title"_s << u"frmabout"_s << u"帮助主题"_s;
        QTest::newRow("tb borrow") << u"tb:borrow"_s << u"frmborrow"_s << u"借书操作"_s;
        QTest::newRow("tb return") << u"tb:return"_s << u"frmreturn"_s << u"还书操作"_s;
        QTest::newRow("tb readersear") << u"tb:readersear"_s << u"frmreaderbrw"_s << u"读者查找"_s;
        QTest::newRow("tb search") << u"tb:search"_s << u"bookbrow"_s << u"图书查询"_s;
        QTest::newRow("tb sno") << u"tb:sno"_s << u"frmaddreader"_s << u"建立用户"_s;
        QTest::newRow("tb bno") << u"tb:bno"_s << u"frmbook"_s << u"添加图书"_s;
        QTest::newRow("tb help") << u"tb:help"_s << u"frmabout"_s << u"帮助主题"_s;
    }
    void ungatedCommandsShowTheirWindow() {
        QFETCH(QString, command);
        QFETCH(QString, window);
        QFETCH(QString, caption);
        TestLibrary lib({10, 5, 60, 30}, Accounts());
        MessageRecorder rec;
        // The ordinary account is used on purpose: each of these commands must work without the
        // administrator's grade.
        frmmain *main = StartAndLogin(u"staff"_s, u"pw"_s);
        QVERIFY(main);
        Command(main, command);
        // The list is compared whole, so a command that opened a second child window would fail as
        // well.
        QCOMPARE(ChildWindows(main), QStringList{window});
        QMdiSubWindow *sub = ChildWindow(main, window);
        QVERIFY(sub->isMaximized());
        QCOMPARE(sub->widget()->windowTitle(), caption);
        QCOMPARE(Top(main), window);
        QVERIFY(rec.messages.isEmpty());
    }

    // Only commands that open a child window without a gate are listed. The three gated shortcuts
    // and F1 answer with a message at this grade and have a test of their own below.
    void shortcutsGiveTheirCommands_data() {
        QTest::addColumn<QKeyCombination>("keys");
        QTest::addColumn<QString>("window");
        QTest::newRow("Ctrl+B") << (Qt::CTRL | Qt::Key_B) << u"frmborrow"_s;
        QTest::newRow("Ctrl+R") << (Qt::CTRL | Qt::Key_R) << u"frmreturn"_s;
        QTest::newRow("Ctrl+E") << (Qt::CTRL | Qt::Key_E) << u"frmaddreader"_s;
        QTest::newRow("Ctrl+O") << (Qt::CTRL | Qt::Key_O) << u"frmbook"_s;
        QTest::newRow("Ctrl+I") << (Qt::CTRL | Qt::Key_I) << u"frmlendbook"_s;
        QTest::newRow("Ctrl+K") << (Qt::CTRL | Qt::Key_K) << u"bookbrow"_s;
        QTest::newRow("Ctrl+S") << (Qt::CTRL | Qt::Key_S) << u"frmreaderbrw"_s;
        // F2 has no modifier, so it is wrapped by hand to fit the column's type; the entries with
        // Ctrl already yield a key combination.
        QTest::newRow("F2") << QKeyCombination(Qt::Key_F2) << u"frmabout"_s;
    }
    void shortcutsGiveTheirCommands() {
        QFETCH(QKeyCombination, keys);
        QFETCH(QString, window);
        TestLibrary lib({10, 5, 60, 30}, Accounts());
        MessageRecorder rec;
        frmmain *main = StartAndLogin(u"staff"_s, u"pw"_s);
        QVERIFY(main);
        // A text field of a working window has the focus: the menu's shortcut still comes first.
        auto *field = new QLineEdit;
        field->setObjectName(u"field"_s);
        main->mdiArea()->addSubWindow(field)->show();
        QApplication::setActiveWindow(main);
        field->setFocus();
        // Qt gives a shortcut to the active window only, so a key sent before the window is active
        // could be lost.
        QVERIFY(QTest::qWaitForWindowActive(main));
        QTest::keyClick(field, keys.key(), keys.keyboardModifiers());
        // The window holding the text field is a child window too, so the list is searched and not
        // compared whole.
        QVERIFY2(ChildWindows(main).contains(window), qPrintable(ChildWindows(main).join(u',')));
    }

    void shortcutsReachTheGatesAndTheAboutBox() {
        TestLibrary lib({10, 5, 60, 30}, Accounts());
        MessageRecorder rec;
        frmmain *main = StartAndLogin(u"staff"_s, u"pw"_s);
        QVERIFY(main);
        auto *field = new QLineEdit;
        main->mdiArea()->addSubWindow(field)->show();
        QApplication::setActiveWindow(main);
        field->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(main));
        // The order of the keys fixes the order of the messages checked below: the loan rules,
        // deleting, the operators and then the about box.
        for (const QKeyCombination keys :
             {Qt::CTRL | Qt::Key_M, Qt::CTRL | Qt::Key_D, Qt::CTRL | Qt::Key_A, QKeyCombination(Qt::Key_F1)})
            QTest::keyClick(field, keys.key(), keys.keyboardModifiers());
        // An ordinary operator is refused without being asked anything, so no answers are prepared
        // and each key leaves exactly one message.
        QCOMPARE(rec.messages.size(), 4);
        // The beginning is enough to tell which gate replied; the full wording is compared in the
        // gates test.
        QVERIFY(rec.messages[0].prompt.startsWith(u"只有管理员才有权修改借书规则"_s));
        QVERIFY(rec.messages[1].prompt.startsWith(u"您没有足够的权限来删除书籍或读者"_s));
        QVERIFY(rec.messages[2].prompt.startsWith(u"您没有足够的权限来添加用户"_s));
        QCOMPARE(Describe(rec.messages[3]),
                 u"[图书馆管理系统  1.1版   \r\n |icon 48|buttons 0|关于本系统]"_s);
        QCOMPARE(field->text(), QString());  // Ctrl+A went to the menu, not to the field
    }

    // Each row names who is logged in, the command, the answers to give, the one message expected
    // and the window that opens. An empty message means that none may appear, and an empty window
    // that nothing may open.
    void gates_data() {
        QTest::addColumn<QString>("login");  // empty: a re-login is open (grade Pending)
        QTest::addColumn<QString>("command");
        QTest::addColumn<QList<MessageAnswer>>("answers");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("opened");  // the window that opens, or empty

        const QString rulesRefusal =
            u"[只有管理员才有权修改借书规则，请用管理员身份登陆重新登陆！|icon 16|buttons 0|系统提示]"_s;
        // The two questions offer different choices: this one is answered with Yes or No in the
        // rows, the warning before deleting also with Cancel.
        const QString rulesQuestion =
            u"[您当前的身份是管理员，您作出的修改将影响数据库系统的安全与正常运行\r\n您确定要修改规则么？|icon 32|buttons 4|系统提示]"_s;
        const QString deleteRefusal =
            u"[您没有足够的权限来删除书籍或读者，请重新启动图书管理系统并以管理员身份登陆|icon 16|buttons 0|系统提示]"_s;
        const QString deleteWarning =
            u"[您的身份为管理员，您将做的修改将会带来严重的后果,甚至会使数据库崩溃\r\n您是否知道您将进行操作的严重性?|icon 48|buttons 3|系统最高级警告]"_s;
        const QString operatorRefusal =
            u"[您没有足够的权限来添加用户，请用管理员身份登陆|icon 64|buttons 0|图书管理系统]"_s;
        using A = QList<MessageAnswer>;
        const QString admin = u"administrator"_s;
        const QString staff = u"staff"_s;

        QTest::newRow("rules, ordinary, menu")
            << staff << u"menu:mnuconfig"_s << A{} << rulesRefusal << QString();
        // The toolbar button must meet the same gate as the menu item, or it would be a way round
        // the grade.
        QTest::newRow("rules, ordinary, toolbar")
            << staff << u"tb:config"_s << A{} << rulesRefusal << QString();
        // While a new login is pending, the operator is refused just like an ordinary one: only
        // the administrator's grade opens a gate.
        QTest::newRow("rules, pending")
            << QString() << u"menu:mnuconfig"_s << A{} << rulesRefusal << QString();
        QTest::newRow("rules, yes") << admin << u"menu:mnuconfig"_s << A{MessageAnswer::Yes} << rulesQuestion
                                    << u"sysconfig"_s;
        QTest::newRow("rules, toolbar, yes")
            << admin << u"tb:config"_s << A{MessageAnswer::Yes} << rulesQuestion << u"sysconfig"_s;
        QTest::newRow("rules, no") << admin << u"menu:mnuconfig"_s << A{MessageAnswer::No} << rulesQuestion
                                   << QString();
        QTest::newRow("delete, ordinary") << staff << u"menu:mnudel"_s << A{} << deleteRefusal << QString();
        QTest::newRow("delete, pending")
            << QString() << u"menu:mnudel"_s << A{} << deleteRefusal << QString();
        QTest::newRow("delete, yes") << admin << u"menu:mnudel"_s << A{MessageAnswer::Yes} << deleteWarning
                                     << u"frmdel"_s;
        QTest::newRow("delete, no") << admin << u"menu:mnudel"_s << A{MessageAnswer::No} << deleteWarning
                                    << QString();
        // Cancel has the same effect as No: the window stays shut and no further message follows.
        QTest::newRow("delete, cancel")
            << admin << u"menu:mnudel"_s << A{MessageAnswer::Cancel} << deleteWarning << QString();
        QTest::newRow("operators, ordinary")
            << staff << u"menu:addadmin"_s << A{} << operatorRefusal << QString();
        QTest::newRow("operators, pending")
            << QString() << u"menu:addadmin"_s << A{} << operatorRefusal << QString();
        // Unlike the other two gates, this one lets an administrator through without a question,
        // so neither an answer nor a message is expected.
        QTest::newRow("operators, administrator")
            << admin << u"menu:addadmin"_s << A{} << QString() << u"frmOperator"_s;
    }
    void gates() {
        QFETCH(QString, login);
        QFETCH(QString, command);
        QFETCH(QList<MessageAnswer>, answers);
        QFETCH(QString, shown);
        QFETCH(QString, opened);
        TestLibrary lib({10, 5, 60, 30}, Accounts());
        MessageRecorder rec;
        // An empty login still starts as the administrator, so the pending rows show that
        // authority once held is really withdrawn. The password follows the same choice: "pw" for
        // staff and "secret" otherwise.
        frmmain *main = StartAndLogin(login.isEmpty() ? u"administrator"_s : login,
                                      login == u"staff"_s ? u"pw"_s : u"secret"_s);
        QVERIFY(main);
        if (login.isEmpty()) {
            Command(main, u"menu:mnurelongin"_s);
            QCOMPARE(gdeclar.gUserGrade, UserGrade::Pending);
        }
        // The answers are lined up before the command is given, because the question is asked
        // while the command is still running.
        for (MessageAnswer a : answers)
            rec.answer({a});

        Command(main, command);
        QStringList messages;
        for (const Message &m : rec.messages)
            messages << Describe(m);
        QCOMPARE(messages, shown.isEmpty() ? QStringList() : QStringList{shown});
        QCOMPARE(rec.problems(), QStringList());
        QStringList inMain = ChildWindows(main);
        // The main window is visible in all rows and the login window in the pending ones. Both
        // are taken out, so that only a window opened by the command can remain.
        QStringList separate = VisibleWindows();
        separate.removeAll(u"frmmain"_s);
        separate.removeAll(u"FrmLogin"_s);
        // The operator window stands on its own while the other gated windows open inside the main
        // window. Both lists are checked either way, so a window that opens in the wrong place
        // fails the row.
        if (opened == u"frmOperator"_s) {
            QCOMPARE(inMain, QStringList());
            QCOMPARE(separate, QStringList{opened});
        } else {
            QCOMPARE(inMain, opened.isEmpty() ? QStringList() : QStringList{opened});
            QCOMPARE(separate, QStringList());
        }
    }

    void unknownToolbarKeyDoesNothing() {
        TestLibrary lib({10, 5, 60, 30}, Accounts());
        MessageRecorder rec;
        frmmain *main = StartAndLogin(u"administrator"_s, u"secret"_s);
        QVERIFY(main);
        // Keys are matched by case, so "Borrow" is not "borrow". The second key, "name", is a menu
        // item's name and no button's. The administrator is logged in, so a missing grade cannot
        // be why nothing happens.
        main->tb_ButtonClick(u"Borrow"_s);
        main->tb_ButtonClick(u"name"_s);
        QVERIFY(ChildWindows(main).isEmpty());
        QVERIFY(rec.messages.isEmpty());
    }

    void windowExistsOnceAndKeepsItsFields() {
        TestLibrary lib({10, 5, 60, 30}, Accounts());
        MessageRecorder rec;
        frmmain *main = StartAndLogin(u"staff"_s, u"pw"_s);
        QVERIFY(main);
        Command(main, u"menu:borrow"_s);
        QPointer<QWidget> borrow = ChildWindow(main, u"frmborrow"_s)->widget();
        // The field is added by the test as a mark. It belongs to the window, so it would vanish
        // with its text if the window were built anew rather than brought forward.
        auto *typed = new QLineEdit(borrow);
        typed->setObjectName(u"typed"_s);
        typed->setText(u"A1"_s);
        Command(main, u"menu:return"_s);
        QCOMPARE(Top(main), u"frmreturn"_s);

        // The window was opened from the menu and is now asked for by the toolbar, so both ways
        // must find the same one.
        Command(main, u"tb:borrow"_s);
        QCOMPARE(Top(main), u"frmborrow"_s);
        QCOMPARE(ChildWindows(main), (QStringList{u"frmborrow"_s, u"frmreturn"_s}));
        // The names alone would also match a rebuilt window; the address shows that it is the same
        // object.
        QCOMPARE(ChildWindow(main, u"frmborrow"_s)->widget(), borrow.data());
        QCOMPARE(typed->text(), u"A1"_s);

        // Closed, it is gone; the next opening builds it afresh.
        ChildWindow(main, u"frmborrow"_s)->close();
        // Closing leaves the destruction for later, so the pending deletes are carried out before
        // the pointer is checked.
        FlushDeletes();
        QVERIFY(borrow.isNull());
        Command(main, u"menu:borrow"_s);
        QWidget *fresh = ChildWindow(main, u"frmborrow"_s)->widget();
        // The new window is told by the missing mark and not by its address, since a new object
        // may be given the address of the old one.
        QCOMPARE(fresh->findChild<QLineEdit *>(u"typed"_s), nullptr);

        // The separate password window exists once too.
        Command(main, u"menu:changepwd"_s);
        Command(main, u"menu:changepwd"_s);
        QCOMPARE(VisibleWindows(), (QStringList{u"FrmEdit"_s, u"frmmain"_s}));
        // This list holds hidden top-level widgets too, so a second password window that was built
        // but not shown would be counted here although VisibleWindows leaves it out.
        const QWidgetList all = QApplication::topLevelWidgets();
        QCOMPARE(
            std::count_if(all.begin(), all.end(), [](QWidget *w) { return w->objectName() == u"FrmEdit"_s; }),
            1);
    }

    // Follows the grade from administrator through pending to ordinary. The account name takes a
    // different course: it changes only when a login passes.
    void reLoginWithdrawsAuthorityUntilALoginPasses() {
        TestLibrary lib({10, 5, 60, 30}, Accounts());
        MessageRecorder rec;
        frmmain *main = StartAndLogin(u"administrator"_s, u"secret"_s);
        QVERIFY(main);
        Command(main, u"menu:mnurelongin"_s);
        QVERIFY(Shell::LoginWindow());
        QCOMPARE(gdeclar.gUserGrade, UserGrade::Pending);
        // At start-up the main window is disabled until a login passes; during a re-login it stays
        // usable and only the grade is withdrawn.
        QVERIFY(main->isEnabled());
        // Asking again only brings the open login window forward.
        Shell::LoginWindow()->txtUserName->setText(u"staff"_s);
        Command(main, u"menu:mnurelongin"_s);
        // The typed name is still there, so the second request has neither replaced the login
        // window nor emptied it.
        QCOMPARE(Shell::LoginWindow()->txtUserName->text(), u"staff"_s);

        // A wrong password keeps the account of the last login that passed.
        TypeLogin(u"staff"_s, u"wrong"_s);
        QCOMPARE(gdeclar.gUserName, u"administrator"_s);
        // Commands without a gate go on working while the login is pending.
        Command(main, u"menu:borrow"_s);
        QCOMPARE(ChildWindows(main), QStringList{u"frmborrow"_s});

        rec.clear();
        TypeLogin(u"staff"_s, u"pw"_s);
        QCOMPARE(gdeclar.gUserGrade, UserGrade::Ordinary);
        QCOMPARE(gdeclar.gUserName, u"staff"_s);
        QCOMPARE(Shell::LoginWindow(), nullptr);
        QVERIFY(main->isEnabled());
        // The window opened during the pending login survives the change of operator.
        QCOMPARE(ChildWindows(main), QStringList{u"frmborrow"_s});
    }

    void cancellingAReLoginEndsTheProgram() {
        TestLibrary lib({10, 5, 60, 30}, Accounts());
        MessageRecorder rec;
        // Guarded pointers to the main window and its child show after the run that both were
        // destroyed and not merely hidden.
        QPointer<frmmain> main = StartAndLogin(u"administrator"_s, u"secret"_s);
        QVERIFY(main);
        Command(main, u"menu:info"_s);
        QPointer<QWidget> child = ChildWindow(main, u"frmlendbook"_s)->widget();
        Command(main, u"menu:mnurelongin"_s);
        // The login window is fetched when the step runs. Cancelling it ends the whole program,
        // although the main window was enabled and had a child window open.
        const Ending ending = RunUntilProgramEnds({[] { Shell::LoginWindow()->cmdCancel->click(); }});
        QVERIFY(ending.ended);
        QCOMPARE(ending.visibleAtEnd, QStringList());
        QVERIFY(main.isNull());
        QVERIFY(child.isNull());
    }

    void loginAfterTheMainWindowClosedStartsItAfresh_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<UserGrade>("grade");
        QTest::newRow("administrator") << u"administrator"_s << u"secret"_s << UserGrade::Administrator;
        QTest::newRow("ordinary") << u"staff"_s << u"pw"_s << UserGrade::Ordinary;
    }
    void loginAfterTheMainWindowClosedStartsItAfresh() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(UserGrade, grade);
        TestLibrary lib({10, 5, 60, 30}, Accounts());
        MessageRecorder rec;
        QPointer<frmmain> first = StartAndLogin(u"administrator"_s, u"secret"_s);
        QVERIFY(first);
        Command(first, u"menu:mnurelongin"_s);
        QPointer<FrmLogin> login = Shell::LoginWindow();
        // The main window goes while the login window is open. The program lives on with that
        // window alone, which is the state this test starts from.
        Command(first, u"menu:exit"_s);
        FlushDeletes();
        QVERIFY(first.isNull());
        QCOMPARE(VisibleWindows(), QStringList{u"FrmLogin"_s});
        // The rules are changed while no main window exists. Neither 7 nor 14 is among the numbers
        // the library was built with, so finding them below proves that the rules were read again
        // and not kept from the first start.
        lib.exec(u"update rule set teacherbooks = 7, studentdays = 14"_s);

        TypeLogin(name, password);
        // The first main window has been destroyed, so the one that the login built is asked for
        // anew.
        frmmain *second = Shell::MainWindow();
        QVERIFY(second);
        QVERIFY(second->isVisible());
        QVERIFY(second->isEnabled());
        QVERIFY(login.isNull());
        QCOMPARE(gdeclar.gUserGrade, grade);
        // The cast gives both sides the same type, which QCOMPARE asks for.
        QCOMPARE(gdeclar.gMaxBooks[kTeacher], qint16(7));
        QCOMPARE(gdeclar.gLoanDays[kStudent], qint16(14));
        QCOMPARE(VisibleWindows(), QStringList{u"frmmain"_s});
    }

    // Opens two child windows and two separate ones, then closes things one step at a time. The
    // child windows go with the main window, and the program must run until the last separate
    // window is closed.
    void exitLeavesTheSeparateWindowsOpen() {
        TestLibrary lib({10, 5, 60, 30}, Accounts());
        MessageRecorder rec;
        QPointer<frmmain> main = StartAndLogin(u"administrator"_s, u"secret"_s);
        QVERIFY(main);
        Command(main, u"menu:borrow"_s);
        Command(main, u"menu:title"_s);
        QPointer<QWidget> borrow = ChildWindow(main, u"frmborrow"_s)->widget();
        Command(main, u"menu:changepwd"_s);
        Command(main, u"menu:addadmin"_s);
        QVERIFY(rec.messages.isEmpty());

        // The steps store what they see in these lists, which are compared once the run is over.
        QStringList afterExit;
        QStringList afterPasswordWindow;
        const Ending ending = RunUntilProgramEnds({
            [&] { Command(main, u"menu:exit"_s); },
            [&] {
                // The first step has closed the main window by now: it and its child must be
                // destroyed while both separate windows are still visible.
                afterExit = VisibleWindows();
                QVERIFY(main.isNull());
                QVERIFY(borrow.isNull());
                // The separate windows are found by name among the top-level widgets, since with
                // the main window gone there is nothing else here to reach them through.
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    if (w->objectName() == u"FrmEdit"_s)
                        w->close();
                }
            },
            [&] {
                // The password window is closed and the operator window alone keeps the program
                // running; closing it now must bring the end.
                afterPasswordWindow = VisibleWindows();
                for (QWidget *w : QApplication::topLevelWidgets()) {
                    if (w->objectName() == u"frmOperator"_s)
                        w->close();
                }
            },
        });
        QCOMPARE(afterExit, (QStringList{u"FrmEdit"_s, u"frmOperator"_s}));
        QCOMPARE(afterPasswordWindow, QStringList{u"frmOperator"_s});
        QVERIFY(ending.ended);
        // Had the program ended with the main window or with the first separate one, fewer than
        // three steps would have run.
        QCOMPARE(ending.stepsRun, 3);
        QCOMPARE(ending.visibleAtEnd, QStringList());
    }
};

QTEST_MAIN(tst_mainwindow)
#include "tst_mainwindow.moc"
