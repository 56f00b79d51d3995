/*
 * Builds the page that backs up, checks and restores the library, and starts those jobs. Each
 * button's method first settles what can be refused or asked, then locks the buttons, starts the
 * work bar and hands a lambda with copies of its values to `run`; the `finished` signal unlocks
 * the buttons. `onServer_`, set once when the page is built, decides the rest: on a server,
 * backing up and checking the library need the owner's service and restoring is refused, while
 * otherwise the jobs work on the library file.
 */
#include "librarytools/BackupPage.h"

#include "core/Clock.h"
#include "core/OpenLibrary.h"
#include "db/Schema.h"
#include "db/Store.h"
#include "db/pg/ServerStore.h"
#include "librarytools/CommandRun.h"
#include "librarytools/FieldRow.h"
#include "librarytools/WorkBar.h"
#include "notices/ShowMessage.h"
#include "setup/Backup.h"
#include "setup/LibraryCommands.h"
#include "setup/Restore.h"
#include "setup/ServerCommands.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kTitle = u"备份与检查"_s;

QPushButton *Button(QWidget *parent, const QString &name, const QString &text) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

QLineEdit *Field(QWidget *parent, const QString &name) {
    auto *field = new QLineEdit(parent);
    field->setObjectName(name);
    return field;
}

// Asked for anew at each call. The callers use it only when the library is not on a server.
QString LibraryFile() {
    return ProgramStoreLocation().filePath;
}

const QString kNoRestoreOnServer =
    u"服务器上的图书馆不在这里恢复：请用数据库服务器自己的备份，"
    "或者用 library-admin move 从备份文件搬过去。"_s;

}  // namespace

// Only picks a name; nothing is created. The first backup of a day has the plain name, the next
// ends in -2, then -3. The lowest free number wins, so once -2 is deleted it is given out again
// even if -3 exists.
QString BackupPage::BackupFileIn(const QString &folder) {
    const QString day = Now().date().toString(u"yyyy-MM-dd"_s);
    const QDir dir(folder);
    QString name = u"libary-%1.mdb"_s.arg(day);
    // A folder of that name counts as existing too and is passed over.
    for (int n = 2; QFileInfo::exists(dir.filePath(name)); ++n)
        name = u"libary-%1-%2.mdb"_s.arg(day).arg(n);
    return dir.filePath(name);
}

// `work` is given `run`, so `run` has to be initialised first; members are initialised in the
// order the class declares them, whatever the order of this list. The controls start as children
// of the page, and the group boxes' layouts later move them under their own box.
BackupPage::BackupPage(QWidget *parent)
    : QWidget(parent),
      backupFolder(Field(this, u"backupFolder"_s)),
      chooseBackupFolder(Button(this, u"chooseBackupFolder"_s, u"选择…"_s)),
      backupButton(Button(this, u"backupButton"_s, u"备份"_s)),
      ownerService(Field(this, u"ownerService"_s)),
      checkButton(Button(this, u"checkButton"_s, u"检查图书馆"_s)),
      checkBackupButton(Button(this, u"checkBackupButton"_s, u"检查备份文件…"_s)),
      checkResults(new QPlainTextEdit(this)),
      restoreFile(Field(this, u"restoreFile"_s)),
      chooseRestoreFile(Button(this, u"chooseRestoreFile"_s, u"选择…"_s)),
      restoreButton(Button(this, u"restoreButton"_s, u"恢复"_s)),
      run(new CommandRun(this)),
      work(new WorkBar(run, this)),
      onServer_(ProgramStoreLocation().onServer()) {
    setObjectName(u"BackupPage"_s);
    checkResults->setObjectName(u"checkResults"_s);
    checkResults->setReadOnly(true);

    auto *layout = new QVBoxLayout(this);
    if (onServer_) {
        auto *server = new QGroupBox(u"服务器"_s, this);
        server->setObjectName(u"serverBox"_s);
        auto *form = new QFormLayout(server);
        form->addRow(u"图书馆所有者的服务："_s, ownerService);
        auto *hint = new QLabel(
            u"服务器上的备份和检查以图书馆所有者的身份进行，和 library-admin 一样："
            "填写 pg_service.conf 里所有者的服务名（密码在所有者的 .pgpass 里）。"_s,
            server);
        hint->setObjectName(u"serverHint"_s);
        hint->setWordWrap(true);
        form->addRow(hint);
        layout->addWidget(server);
    } else {
        // The field exists in both cases but has no layout here; left visible, it would sit loose
        // in the page's corner.
        ownerService->hide();
    }

    auto *backup = new QGroupBox(u"备份"_s, this);
    backup->setObjectName(u"backupBox"_s);
    auto *backupRow = new QHBoxLayout(backup);
    backupRow->addWidget(new QLabel(u"备份到文件夹（比如 U 盘）："_s, backup));
    backupRow->addWidget(backupFolder, 1);
    backupRow->addWidget(chooseBackupFolder);
    backupRow->addWidget(backupButton);
    layout->addWidget(backup);

    auto *check = new QGroupBox(u"检查"_s, this);
    check->setObjectName(u"checkBox"_s);
    auto *checkLayout = new QVBoxLayout(check);
    // Has no parent yet: adding it to checkLayout below puts its buttons under the group box.
    auto *checkRow = new QHBoxLayout;
    checkRow->addWidget(checkButton);
    checkRow->addWidget(checkBackupButton);
    checkRow->addStretch(1);
    checkLayout->addLayout(checkRow);
    checkLayout->addWidget(checkResults, 1);
    // The one box with a stretch, so the report gets the spare height when the window grows.
    layout->addWidget(check, 1);

    auto *restoreBox = new QGroupBox(u"恢复"_s, this);
    restoreBox->setObjectName(u"restoreBox"_s);
    auto *restoreLayout = new QVBoxLayout(restoreBox);
    restoreLayout->addLayout(
        FieldRow(restoreBox, u"备份文件："_s, restoreFile, {chooseRestoreFile, restoreButton}));
    auto *restoreHint =
        new QLabel(onServer_ ? kNoRestoreOnServer
                             : u"恢复之前先检查备份；每一台电脑上的图书管理系统都要先退出。"
                               "原来的图书馆保留在它旁边（libary.mdb.before-restore-日期）。"_s,
                   restoreBox);
    restoreHint->setObjectName(u"restoreHint"_s);
    restoreHint->setWordWrap(true);
    restoreLayout->addWidget(restoreHint);
    // setBusy does not touch this field, so its state stays as set here. The two buttons are
    // different: setBusy sets them again after each job and has to repeat the server rule.
    restoreFile->setEnabled(!onServer_);
    chooseRestoreFile->setEnabled(!onServer_);
    restoreButton->setEnabled(!onServer_);
    layout->addWidget(restoreBox);
    layout->addWidget(work);

    connect(chooseBackupFolder, &QPushButton::clicked, this, [this] {
        // The dialog opens at the folder already in the field. Cancelling gives an empty string,
        // which leaves the field as it was.
        const QString folder =
            QFileDialog::getExistingDirectory(this, u"备份到哪个文件夹"_s, backupFolder->text());
        if (!folder.isEmpty())
            backupFolder->setText(QDir::toNativeSeparators(folder));
    });
    connect(chooseRestoreFile, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, u"选择备份文件"_s, restoreFile->text(),
                                                          u"图书馆文件 (*.mdb);;所有文件 (*)"_s);
        if (!file.isEmpty())
            restoreFile->setText(QDir::toNativeSeparators(file));
    });
    connect(checkBackupButton, &QPushButton::clicked, this, [this] {
        // The chosen file goes straight to the check and is not written into the restore field.
        const QString file = QFileDialog::getOpenFileName(this, u"检查哪个备份文件"_s, QString(),
                                                          u"图书馆文件 (*.mdb);;所有文件 (*)"_s);
        if (!file.isEmpty())
            checkBackupFile(file);
    });
    connect(backupButton, &QPushButton::clicked, this, &BackupPage::backUp);
    connect(checkButton, &QPushButton::clicked, this, &BackupPage::checkLibrary);
    connect(restoreButton, &QPushButton::clicked, this, &BackupPage::restore);
    // The one place that unlocks the buttons, so a method that calls setBusy(true) must go on to
    // start a run; one that returned in between would leave the page locked.
    connect(run, &CommandRun::finished, this, [this] { setBusy(false); });
}

// On a server the two restore buttons stay disabled whether busy or not; the other four simply
// follow `busy`. The text fields remain open to typing during a job, which does no harm to it
// because the job holds copies of what it needs from them.
void BackupPage::setBusy(bool busy) {
    for (QPushButton *button :
         {chooseBackupFolder, backupButton, checkButton, checkBackupButton, chooseRestoreFile, restoreButton})
        button->setEnabled(!busy && (!onServer_ || (button != restoreButton && button != chooseRestoreFile)));
}

// Replaces the whole text, including the line that says the check is under way.
void BackupPage::showReport(const QStringList &lines) {
    checkResults->setPlainText(lines.join(u'\n'));
}

void BackupPage::backUp() {
    // The pickers write native separators into the field; they are turned back into Qt's here.
    const QString folder = QDir::fromNativeSeparators(backupFolder->text().trimmed());
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        ShowMessage(u"请选择一个已有的文件夹来放备份。"_s, MessageIcon::Information, MessageButtons::Ok,
                    kTitle);
        return;
    }
    std::optional<LibraryLocation> owner;
    // For a library file the second half is not evaluated and `owner` stays empty. On a server an
    // empty result has already been explained to the user by ownerLocation, so returning without a
    // word is enough.
    if (onServer_ && !(owner = ownerLocation()))
        return;
    // Fixed before the job starts, so the file written and the file named in the closing message
    // are the same.
    const QString target = BackupFileIn(folder);
    setBusy(true);
    work->begin(u"正在备份"_s, QString());
    // Captured by value: these locals may be gone by the time the job uses them.
    run->start([target, owner](CommandRun &) {
        try {
            // An owner is present only for a server library, so it also serves as the choice
            // between the two kinds of backup.
            if (owner) {
                BackupServerLibrary(*owner, target);
            } else {
                BackupLibrary(LibraryFile(), target);
            }
            ShowMessage(u"已备份到 %1，备份通过了完整性检查。"_s.arg(QDir::toNativeSeparators(target)),
                        MessageIcon::Information, MessageButtons::Ok, kTitle);
        } catch (const DbError &e) {
            // Takes the place of the success message: a DbError from either backup call skips the
            // lines after it.
            ShowMessage(e.description(), MessageIcon::Stop, MessageButtons::Ok, kTitle);
        }
    });
}

namespace {

// A refusal stands alone, without any count. Otherwise warnings come first, then problems, then a
// closing line that counts problems only: two warnings and no problem give three lines ending in
// "没有发现问题", one warning and three problems give five ending in "发现 3 个问题".
QStringList ReportLines(const LibraryCheckReport &report) {
    if (!report.groupRefusal.isEmpty())
        return {report.groupRefusal};
    QStringList lines = report.warnings + report.problems;
    if (report.problems.isEmpty())
        lines << u"%1：没有发现问题。"_s.arg(report.shownName);
    else
        lines << u"发现 %1 个问题。"_s.arg(report.problems.size());
    return lines;
}

}  // namespace

// Shows its own message whenever it returns nothing, so callers just stop. The result carries the
// trimmed service name and otherwise the defaults of LibraryLocation. An empty database name is
// taken to mean that this computer does not know the service.
std::optional<LibraryLocation> BackupPage::ownerLocation() const {
    LibraryLocation owner;
    owner.service = ownerService->text().trimmed();
    if (owner.service.isEmpty()) {
        ShowMessage(
            u"请填写图书馆所有者的服务名：借还书电脑的设置里没有这个服务，它只在管理图书馆的电脑上。"_s,
            MessageIcon::Information, MessageButtons::Ok, kTitle);
        return std::nullopt;
    }
    // Where library-admin would look for it: the settings beside the library, then libpq's own files.
    if (ServerDatabaseName(owner.service, owner.serviceDirectory()).isEmpty()) {
        ShowMessage(
            u"这台电脑上没有服务“%1”：所有者的服务写在管理图书馆的那台电脑的 pg_service.conf 里。"
            "请在那台电脑上备份和检查，或者把这个服务加到这台电脑上。"_s.arg(owner.service),
            MessageIcon::Information, MessageButtons::Ok, kTitle);
        return std::nullopt;
    }
    return owner;
}

void BackupPage::checkLibrary() {
    LibraryLocation location;
    if (onServer_) {
        // Asked before the report is cleared, so a refusal leaves the previous report on the page.
        const std::optional<LibraryLocation> owner = ownerLocation();
        if (!owner)
            return;
        location = *owner;
    } else {
        // The folder that holds the library file, not the file itself.
        location.directory = QFileInfo(LibraryFile()).absolutePath();
    }
    checkResults->setPlainText(u"正在检查……"_s);
    setBusy(true);
    work->begin(u"正在检查图书馆"_s, QString());
    run->start([this, location](CommandRun &) {
        const QStringList lines = ReportLines(CheckLibraryAt(location));
        // The report is not written from inside the job: invokeMethod with the page as context
        // runs showReport in the page's own thread, as widgets require. `lines` is copied into the
        // inner lambda, since the outer one may have ended by then.
        QMetaObject::invokeMethod(this, [this, lines] { showReport(lines); });
    });
}

// Needs no owner's service even when the library is on a server, because the backup is a file by
// itself; its button therefore stays usable there.
void BackupPage::checkBackupFile(const QString &path) {
    LibraryLocation location;
    // `directory` holds the path of the backup file here, whereas checkLibrary puts a folder in
    // it; CheckLibraryAt is given both forms.
    location.directory = QDir::fromNativeSeparators(path);
    checkResults->setPlainText(u"正在检查……"_s);
    setBusy(true);
    work->begin(u"正在检查备份文件"_s, QString());
    run->start([this, location](CommandRun &) {
        const QStringList lines = ReportLines(CheckLibraryAt(location));
        QMetaObject::invokeMethod(this, [this, lines] { showReport(lines); });
    });
}

void BackupPage::restore() {
    // The button is already disabled on a server; this holds for a call that comes another way,
    // and gives the same text as the hint in the box.
    if (onServer_) {
        ShowMessage(kNoRestoreOnServer, MessageIcon::Information, MessageButtons::Ok, kTitle);
        return;
    }
    const QString backup = QDir::fromNativeSeparators(restoreFile->text().trimmed());
    if (backup.isEmpty()) {
        ShowMessage(u"请选择要恢复的备份文件。"_s, MessageIcon::Information, MessageButtons::Ok, kTitle);
        return;
    }
    // Read once, so that the library named in the question is the one the job replaces.
    const QString library = LibraryFile();
    // Asked before anything is locked or started, so answering No leaves the page as it was.
    if (ShowMessage(u"要用备份 %1 替换图书馆 %2 吗？"_s.arg(QDir::toNativeSeparators(backup),
                                                            QDir::toNativeSeparators(library)) +
                        CrLf + u"原来的图书馆会保留在它旁边。"_s,
                    MessageIcon::Question, MessageButtons::YesNo, kTitle) == MessageAnswer::No)
        return;
    setBusy(true);
    work->begin(u"正在恢复"_s, QString());
    run->start([backup, library](CommandRun &) {
        try {
            // Takes the library's folder rather than its file: for /data/libary.mdb it is given
            // /data.
            const RestoreOutcome outcome = RestoreLibrary(backup, QFileInfo(library).absolutePath());
            // The outcome's lines are joined into one message box.
            ShowMessage(RestoreLines(backup, outcome).join(CrLf), MessageIcon::Information,
                        MessageButtons::Ok, kTitle);
        } catch (const DbError &e) {
            ShowMessage(e.description(), MessageIcon::Stop, MessageButtons::Ok, kTitle);
        }
    });
}
