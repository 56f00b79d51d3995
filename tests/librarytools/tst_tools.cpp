// The tools' login gate, the window's messages from a worker, and the 备份与检查 page.

#include "MessageRecorder.h"
#include "TestLibrary.h"
#include "core/Clock.h"
#include "core/OpenLibrary.h"
#include "core/ServerAccounts.h"
#include "core/gdeclar.h"
#include "db/Dialect.h"
#include "db/Schema.h"
#include "db/Store.h"
#include "db/sqlite/LibraryFile.h"
#include "librarytools/BackupPage.h"
#include "librarytools/CommandRun.h"
#include "librarytools/ElidedLabel.h"
#include "librarytools/GuiThreadMessages.h"
#include "librarytools/ImportPage.h"
#include "librarytools/ToolsLogin.h"
#include "librarytools/ToolsWindow.h"
#include "platform/Platform.h"
#include "setup/Backup.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// This date is part of the file names expected below, as in libary-2027-01-02.mdb and the library
// kept before a restore.
const QDateTime kToday(QDate(2027, 1, 2), QTime(9, 30));

// Reads the numbers through a connection of its own, so the answer comes from the named file and
// not from anything a page holds. They are sorted, so callers can compare whole lists.
QStringList BookNumbers(const QString &file) {
    QStringList numbers;
    Recordset rs = Execute(OpenLibraryConnection(file), u"SELECT 图书编号 FROM book ORDER BY 1"_s);
    for (; !rs.Eof(); rs.MoveNext())
        numbers << rs.Field(0).toText();
    return numbers;
}

// Logs in through the tools' own login window.
bool LogIn(const QString &user, const QString &password) {
    // The window is never shown: click() runs the button's handler before it returns, so the
    // result can be read on the next line.
    ToolsLogin login;
    login.txtUserName->setText(user);
    login.txtPassword->setText(password);
    login.cmdOK->click();
    return login.result() == QDialog::Accepted;
}

// Clicks and waits for the page's command to end on its thread.
void ClickAndWait(QPushButton *button, CommandRun *run) {
    // Listening starts before the click, since a short command might end before a later spy was
    // connected.
    QSignalSpy ended(run, &CommandRun::finished);
    button->click();
    // Shows that the click really started a command. A failed check in a helper leaves the helper
    // alone: the test is marked failed but the caller goes on.
    QVERIFY(run->busy());
    QVERIFY(ended.wait(30000));
}

}  // namespace

// Each test gets a fresh library with two accounts and a recorder that stands in for message
// boxes. Commands run on a thread of their own, so their messages pass through GuiThreadMessages
// to the recorder, and tests wait for CommandRun's finished signal before they look at results.
// Some tests are for a library file and others for a library on the server; each of those skips
// itself where the other kind is in use.
class tst_tools : public QObject {
    Q_OBJECT

    std::unique_ptr<TestLibrary> lib_;
    // messages_ holds a bare pointer to this recorder, so the recorder has to outlive it.
    std::unique_ptr<MessageRecorder> recorder_;
    std::unique_ptr<GuiThreadMessages> messages_;
    // The presenter in place before the test, put back by cleanup.
    MessagePresenter *previous_ = nullptr;

  private Q_SLOTS:
    void init() {
        // The two accounts differ in their last value, the grade: "0" for the administrator, "1"
        // for the ordinary operator. Passwords are stored hashed, and the tests type the plain
        // ones.
        lib_ = std::make_unique<TestLibrary>(
            QList<qint64>{10, 5, 60, 30},
            QList<TestLibrary::Account>{{u"administrator"_s, TestLibrary::Hashed(u"secret"_s), u"0"_s},
                                        {u"staff"_s, TestLibrary::Hashed(u"pw"_s), u"1"_s}});
        recorder_ = std::make_unique<MessageRecorder>();
        messages_ = std::make_unique<GuiThreadMessages>(recorder_.get());
        // Installed once both objects exist, because from here on a message may arrive.
        previous_ = SetMessagePresenter(messages_.get());
        SetClockForTesting([] { return kToday; });
        // Tests that open a page directly pass no login window, so the user and grade a login
        // would leave are set by hand.
        gdeclar.gUserName = u"administrator"_s;
        gdeclar.gUserGrade = UserGrade::Administrator;
    }
    void cleanup() {
        SetClockForTesting({});
        // The old presenter goes back first, so that nothing points at messages_ when it is
        // destroyed; then the objects go in the reverse of the order they were made.
        SetMessagePresenter(previous_);
        messages_.reset();
        recorder_.reset();
        lib_.reset();
    }

    void loginLetsOnlyAdministratorsIn_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QString>("said");
        // The spaces around the name are part of the case: they must not keep an administrator
        // out.
        QTest::newRow("an administrator") << u" administrator "_s << u"secret"_s << true << QString();
        // The password is right here, so it is the grade that refuses the login.
        QTest::newRow("an ordinary operator")
            << u"staff"_s << u"pw"_s << false
            << u"[图书馆工具只给管理员使用。请用管理员的帐号登录。|icon 16|buttons 0|图书馆工具]"_s;
        QTest::newRow("a wrong password")
            << u"administrator"_s << u"nope"_s << false << u"[密码错误，请重新输入|icon 16|buttons 0|提示]"_s;
        // The server does not tell an unknown role from a wrong password, nor does its login.
        QTest::newRow("nobody") << u"someone"_s << u"x"_s << false
                                << (TestLibrary::OnServer()
                                        ? u"[密码错误，请重新输入|icon 16|buttons 0|提示]"_s
                                        : u"[没有该用户，请重新输入|icon 16|buttons 0|提示]"_s);
    }
    void loginLetsOnlyAdministratorsIn() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, passes);
        QFETCH(QString, said);
        // Init has set the administrator's grade; starting from Pending shows that the grade found
        // afterwards came from this login.
        gdeclar.gUserGrade = UserGrade::Pending;
        ToolsLogin login;
        login.show();
        login.findChild<QLineEdit *>(u"txtUserName"_s)->setText(user);
        login.findChild<QLineEdit *>(u"txtPassword"_s)->setText(password);
        login.findChild<QPushButton *>(u"cmdOK"_s)->click();
        QCOMPARE(login.result() == QDialog::Accepted, passes);
        // A refused login leaves the window open for another try; an accepted one closes it.
        QCOMPARE(login.isVisible(), !passes);
        // A refusal must leave the grade untouched, also for staff, whose name and password are
        // right.
        QCOMPARE(gdeclar.gUserGrade, passes ? UserGrade::Administrator : UserGrade::Pending);
        if (passes) {
            QVERIFY(recorder_->messages.isEmpty());
            // The login leaves no open connection behind in the shared globals.
            QVERIFY(!gdeclar.gConn);
        } else {
            QCOMPARE(recorder_->messages.size(), 1);
            QCOMPARE(Describe(recorder_->messages.last()), said);
        }
    }

    // A command's question, asked on its thread, is answered in a box of the window's thread, and
    // the answer goes back to the command.
    void aWorkersMessageIsShownOnTheWindowsThread() {
        QThread *shownOn = nullptr;
        // Called as the message is shown, so it notes the thread the box would appear on.
        recorder_->onShow = [&](const Message &) { shownOn = QThread::currentThread(); };
        recorder_->answer({MessageAnswer::No});
        CommandRun run;
        // Starts as an answer that a yes-or-no question does not give, so the No found at the end
        // must have come back through the worker.
        MessageAnswer answer = MessageAnswer::Ok;
        QThread *askedOn = nullptr;
        QSignalSpy ended(&run, &CommandRun::finished);
        // The command writes into this function's variables by reference; they are read after
        // finished has arrived, when the worker is done with them.
        run.start([&](CommandRun &) {
            askedOn = QThread::currentThread();
            answer = ShowMessage(u"继续吗？"_s, MessageIcon::Question, MessageButtons::YesNo);
        });
        // Waiting here runs the event loop, and the worker's question needs that loop to be shown
        // on this thread. A plain blocking wait would leave both threads standing.
        QVERIFY(ended.wait(10000));
        QCOMPARE(shownOn, QThread::currentThread());
        // Without this the test would also pass if the command ran on the window's own thread.
        QVERIFY(askedOn && askedOn != QThread::currentThread());
        QCOMPARE(answer, MessageAnswer::No);
        QCOMPARE(recorder_->problems(), QStringList());
    }

    void theWindowListsItsPagesAndNamesTheLibrary() {
        ToolsWindow window;
        window.show();
        QVERIFY(window.pageList->count() >= 1);
        // A library on the server has no path to show, so there the label names the service
        // instead.
        QVERIFY(window.libraryLabel->text().contains(TestLibrary::OnServer()
                                                         ? u"服务 %1"_s.arg(TestLibrary::ServiceName)
                                                         : QDir::toNativeSeparators(lib_->filePath())));
        QVERIFY(window.libraryLabel->text().contains(u"administrator"_s));
        QVERIFY(qobject_cast<BackupPage *>(window.showPage(u"备份与检查"_s)));
        // A title that no page has gives null rather than some other page.
        QCOMPARE(window.showPage(u"没有这一页"_s), nullptr);
    }

    void backupGoesIntoTheFolderWithTheDate() {
        if (TestLibrary::OnServer())
            QSKIP("the library file's");
        lib_->addBook(u"A1"_s);
        QTemporaryDir usb;
        BackupPage page;
        page.backupFolder->setText(QDir::toNativeSeparators(usb.path()));
        ClickAndWait(page.backupButton, page.run);
        // The second backup of the same day finds its name taken and gets "-2" before the
        // extension instead of writing over the first.
        ClickAndWait(page.backupButton, page.run);
        const QString first = usb.filePath(u"libary-2027-01-02.mdb"_s),
                      second = usb.filePath(u"libary-2027-01-02-2.mdb"_s);
        QCOMPARE(recorder_->messages.size(), 2);
        QCOMPARE(Describe(recorder_->messages[1]),
                 u"[已备份到 %1，备份通过了完整性检查。|icon 64|buttons 0|备份与检查]"_s.arg(
                     QDir::toNativeSeparators(second)));
        // Opening both files and reading the book back shows that each is a whole library, not
        // just a file of the right name.
        QCOMPARE(BookNumbers(first), QStringList{u"A1"_s});
        QCOMPARE(BookNumbers(second), QStringList{u"A1"_s});
        // The page is ready for another backup once the command has ended.
        QVERIFY(page.backupButton->isEnabled());
    }

    void checkShowsEachProblem_data() {
        // The two columns give the four cases: which file is checked, and whether a bad loan is
        // put into it first.
        QTest::addColumn<bool>("ofABackup");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("the library, sound") << false << false;
        QTest::newRow("the library, a loan of nothing") << false << true;
        QTest::newRow("a backup file, sound") << true << false;
        QTest::newRow("a backup file, a loan of nothing") << true << true;
    }
    void checkShowsEachProblem() {
        if (TestLibrary::OnServer())
            QSKIP("the library file's");
        QFETCH(bool, ofABackup);
        QFETCH(bool, damaged);
        QTemporaryDir usb;
        const QString backup = usb.filePath(u"周五.mdb"_s);
        // The backup is made while the library is still sound, so the bad loan added below is in
        // the checked file alone.
        BackupLibrary(lib_->filePath(), backup);
        const QString checked = ofABackup ? backup : lib_->filePath();
        if (damaged)
            Execute(OpenLibraryConnection(checked),
                    u"INSERT INTO lendbook (图书编号, 借书者) VALUES ('X9', 'R9')"_s);
        BackupPage page;
        QSignalSpy ended(page.run, &CommandRun::finished);
        // The backup's path is handed over directly, while the library is checked through the
        // button; both go through the same command and end with the same signal.
        if (ofABackup)
            page.checkBackupFile(backup);
        else
            page.checkButton->click();
        QVERIFY(ended.wait(30000));
        const QStringList lines = page.checkResults->toPlainText().split(u'\n');
        if (damaged) {
            // The loan names a book and a reader that were never added: a line for each of the two
            // problems and a closing line with the count make three.
            QCOMPARE(lines.size(), 3);
            QCOMPARE(lines[0], u"图书 “X9” 借给 “R9” 的借阅记录所指的图书不存在。"_s);
            QCOMPARE(lines.last(), u"发现 2 个问题。"_s);
        } else {
            // A sound file gives a single line, and its path shows that the file asked for was the
            // one checked.
            QCOMPARE(lines, QStringList{u"%1：没有发现问题。"_s.arg(QDir::toNativeSeparators(checked))});
        }
    }

    void restore_data() {
        QTest::addColumn<QString>("situation");
        // The book numbers the library must hold once the case is over.
        QTest::addColumn<QStringList>("library");
        QTest::newRow("confirmed") << u"yes"_s << QStringList{u"A1"_s};
        QTest::newRow("not confirmed") << u"no"_s << QStringList({u"A1"_s, u"B2"_s});
        QTest::newRow("a desk is open") << u"desk"_s << QStringList({u"A1"_s, u"B2"_s});
    }
    void restore() {
        if (TestLibrary::OnServer())
            QSKIP("the library file's");
        QFETCH(QString, situation);
        QFETCH(QStringList, library);
        lib_->addBook(u"A1"_s);
        QTemporaryDir usb;
        const QString backup = usb.filePath(u"libary-2027-01-01.mdb"_s);
        // The backup is taken between the two books: it holds A1 alone, so B2 disappears exactly
        // when the restore goes through.
        BackupLibrary(lib_->filePath(), backup);
        lib_->addBook(u"B2"_s);
        // Stands for a desk with the library open. The shared hold lasts until the test returns,
        // so it covers the whole restore attempt.
        std::optional<platform::LibraryHold> desk;
        if (situation == u"desk")
            desk.emplace(lib_->directory(), platform::LibraryHold::Kind::Shared);
        // The answer is given in advance because the question is asked during the click below.
        recorder_->answer({situation == u"no" ? MessageAnswer::No : MessageAnswer::Yes});
        BackupPage page;
        page.restoreFile->setText(QDir::toNativeSeparators(backup));
        QSignalSpy ended(page.run, &CommandRun::finished);
        page.restoreButton->click();
        // After a No no command starts, so there would be no finished signal to wait for.
        if (situation != u"no")
            QVERIFY(ended.wait(30000));
        QCOMPARE(BookNumbers(lib_->filePath()), library);
        const QString kept = QDir(lib_->directory()).filePath(u"libary.mdb.before-restore-2027-01-02"_s);
        // The library as it was is set aside under this name when it is replaced, and not when the
        // restore is declined or refused.
        QCOMPARE(QFileInfo::exists(kept), situation == u"yes");
        // The question comes in each case; the second message is the report of success or, with a
        // desk open, the refusal. A No ends the matter without one.
        QCOMPARE(recorder_->messages.size(), situation == u"no" ? 1 : 2);
        QCOMPARE(recorder_->messages[0].icon, MessageIcon::Question);
        if (situation == u"yes")
            QCOMPARE(recorder_->messages[1].prompt,
                     u"已把备份 %1 恢复为图书馆 %2。\r\n原来的图书馆保留为 %3。"_s.arg(
                         QDir::toNativeSeparators(backup), QDir::toNativeSeparators(lib_->filePath()),
                         QDir::toNativeSeparators(kept)));
        if (situation == u"desk")
            QVERIFY2(recorder_->messages[1].prompt.contains(u"正在使用"_s),
                     qPrintable(recorder_->messages[1].prompt));
        QCOMPARE(recorder_->problems(), QStringList());
    }

    // On the server the tools log in as the account's own role: what the import page stores is what
    // that role may store, not the owner's.
    void onTheServerAnImportIsTheOperatorsOwn_data() {
        QTest::addColumn<bool>("rightTaken");
        QTest::newRow("the administrator's role") << false;
        QTest::newRow("the groups' right to add books taken") << true;
    }
    void onTheServerAnImportIsTheOperatorsOwn() {
        QFETCH(bool, rightTaken);
        if (!TestLibrary::OnServer())
            QSKIP("the server's roles");
        // A real login is needed here: the grade set by init alone would not make the tools
        // connect under the administrator's role.
        QVERIFY(LogIn(u"administrator"_s, u"secret"_s));
        if (rightTaken) {
            const QString database = lib_->scalar(u"select current_database()"_s).toText();
            // The right is taken from both groups, so that the administrator's role cannot still
            // have it through the other one. The groups' names are derived from the database's
            // name and quoted as identifiers.
            lib_->exec(u"REVOKE INSERT ON book FROM %1, %2"_s.arg(
                QuotedName(ServerAccounts::OperatorsGroup(database)),
                QuotedName(ServerAccounts::AdministratorsGroup(database))));
        }
        QTemporaryDir dir;
        const QString file = dir.filePath(u"新书.csv"_s);
        QFile csv(file);
        QVERIFY(csv.open(QIODevice::WriteOnly));
        // Both rows carry the same ISBN but different numbers; the number is what tells books
        // apart, so both are to be imported.
        csv.write(
            "图书编号,ISBN,书名,作者\nN1,978-7-0000-0000-0,书一,作者\nN2,978-7-0000-0000-0,书二,作者\n");
        csv.close();
        ImportPage page(RecordKind::Books);
        // One spy serves two runs: setting the file starts the first, which reads it, and the
        // import button starts the second. Each wait is for the next finished signal.
        QSignalSpy ended(page.run, &CommandRun::finished);
        page.setFile(file);
        QVERIFY(ended.wait(30000));
        page.importButton->click();
        QVERIFY(ended.wait(30000));
        if (rightTaken) {
            QCOMPARE(recorder_->messages.size(), 1);
            QVERIFY2(recorder_->messages[0].prompt.startsWith(u"没有导入任何图书："_s),
                     qPrintable(recorder_->messages[0].prompt));
            // The library is counted as well as the message read, since a refusal part of the way
            // must leave no rows behind.
            QCOMPARE(lib_->count(u"book"_s), 0);
        } else {
            QCOMPARE(page.importResult->toPlainText(), u"已导入 2 本图书"_s);
            QCOMPARE(lib_->rows(u"SELECT 图书编号, 书名 FROM book ORDER BY 1"_s),
                     QStringList({u"N1|书一"_s, u"N2|书二"_s}));
            QVERIFY(recorder_->messages.isEmpty());
        }
    }

    // Backups and checks on the server are the owner's, as library-admin's are: the page asks for
    // the owner's service, and says so when none is named or this computer has no such service.
    void onTheServerBackupAndCheckAreTheOwners_data() {
        QTest::addColumn<QString>("service");
        // Empty where the service is right and the commands run; otherwise the text with which
        // both buttons refuse.
        QTest::addColumn<QString>("said");
        QTest::newRow("none named")
            << QString()
            << u"请填写图书馆所有者的服务名：借还书电脑的设置里没有这个服务，它只在管理图书馆的电脑上。"_s;
        QTest::newRow("one this computer lacks")
            << u"library_owner"_s
            << u"这台电脑上没有服务“library_owner”：所有者的服务写在管理图书馆的那台电脑的 pg_service.conf "
               u"里。"
               "请在那台电脑上备份和检查，或者把这个服务加到这台电脑上。"_s;
        QTest::newRow("the owner's") << TestLibrary::ServiceName << QString();
    }
    void onTheServerBackupAndCheckAreTheOwners() {
        QFETCH(QString, service);
        QFETCH(QString, said);
        if (!TestLibrary::OnServer())
            QSKIP("the server's owner");
        lib_->addBook(u"A1"_s);
        QVERIFY(LogIn(u"administrator"_s, u"secret"_s));
        QTemporaryDir usb;
        BackupPage page;
        // The page itself is never shown, so isVisible() would be false whatever the field's
        // state; isVisibleTo asks whether it would appear along with the page.
        QVERIFY(page.ownerService->isVisibleTo(&page));
        page.ownerService->setText(service);
        page.backupFolder->setText(QDir::toNativeSeparators(usb.path()));
        QSignalSpy ended(page.run, &CommandRun::finished);
        page.backupButton->click();
        // A refused service is told during the click and starts no command, so waiting would just
        // run into the time limit.
        if (said.isEmpty())
            QVERIFY(ended.wait(60000));
        page.checkButton->click();
        if (said.isEmpty())
            QVERIFY(ended.wait(60000));
        if (!said.isEmpty()) {
            QVERIFY(!page.run->busy());
            // One message for the backup button and one for the check button, with the same words.
            QCOMPARE(recorder_->messages.size(), 2);
            for (const Message &message : recorder_->messages)
                QCOMPARE(Describe(message), u"[%1|icon 64|buttons 0|备份与检查]"_s.arg(said));
            // The refusal comes before anything is written to the backup folder.
            QVERIFY(QDir(usb.path()).isEmpty());
            return;
        }
        const QString backup = usb.filePath(u"libary-2027-01-02.mdb"_s);
        // A backup that worked reports in a message, while the check writes into the page's
        // results, so two commands leave one message.
        QCOMPARE(recorder_->messages.size(), 1);
        QCOMPARE(Describe(recorder_->messages[0]),
                 u"[已备份到 %1，备份通过了完整性检查。|icon 64|buttons 0|备份与检查]"_s.arg(
                     QDir::toNativeSeparators(backup)));
        // The server's backup is a library file like any other and can be opened without the
        // server.
        QCOMPARE(BookNumbers(backup), QStringList{u"A1"_s});
        const QStringList lines = page.checkResults->toPlainText().split(u'\n');
        // Only the end of the last line is compared, as what stands before the colon is not this
        // test's concern; the whole text is printed on failure.
        QVERIFY2(lines.last().endsWith(u"：没有发现问题。"_s), qPrintable(lines.join(u'\n')));
    }

    // A library on the server is put back by the server's own backup, not here: the page says so
    // and changes nothing.
    void onTheServerRestoreIsRefusedAndSaysWhy() {
        if (!TestLibrary::OnServer())
            QSKIP("the server's library");
        lib_->addBook(u"A1"_s);
        QTemporaryDir usb;
        const QString backup = usb.filePath(u"libary-2027-01-01.mdb"_s);
        // A real library file, so the refusal cannot be put down to a missing or broken backup.
        Schema::CreateLibraryFile(backup);
        BackupPage page;
        // The field and both buttons are off from the start, before anything is chosen.
        for (QWidget *w :
             std::initializer_list<QWidget *>{page.restoreFile, page.chooseRestoreFile, page.restoreButton})
            QVERIFY(!w->isEnabled());
        const QString why =
            u"服务器上的图书馆不在这里恢复：请用数据库服务器自己的备份，"
            "或者用 library-admin move 从备份文件搬过去。"_s;
        QCOMPARE(page.findChild<QLabel *>(u"restoreHint"_s)->text(), why);
        page.restoreFile->setText(QDir::toNativeSeparators(backup));
        // Called directly, because a click on a disabled button does nothing: the method has to
        // refuse by itself too.
        page.restore();
        QVERIFY(!page.run->busy());
        QCOMPARE(recorder_->messages.size(), 1);
        // The message uses the same words as the hint on the page.
        QCOMPARE(Describe(recorder_->messages[0]), u"[%1|icon 64|buttons 0|备份与检查]"_s.arg(why));
        // The backup is empty, so A1 still being there shows that nothing was put in the library's
        // place.
        QCOMPARE(lib_->rows(u"SELECT 图书编号 FROM book"_s), QStringList{u"A1"_s});
    }
};

// Each slot runs with init and cleanup around it, and once for each row where a function of the
// same name ending in _data supplies them.
QTEST_MAIN(tst_tools)
#include "tst_tools.moc"
