/*
 * Judges each scan against a books list held in memory and keeps the scans in a plain text file.
 * begin() must succeed first: it loads live_, opens file_ and replays earlier scans, after which
 * takeScan() judges, appends and shows each new one. live_ holds the running counts, file_ the
 * lasting record, and categoryRows_ leads from a category to its table row. finish() does not use
 * the running counts: it reads the file again and takes the stock against the library as it is
 * then.
 */
#include "librarytools/StocktakePage.h"

#include "core/Clock.h"
#include "core/OpenLibrary.h"
#include "db/Store.h"
#include "librarytools/FieldRow.h"
#include "notices/ShowMessage.h"
#include "platform/FileKinds.h"
#include "platform/Platform.h"
#include "setup/LibraryLocation.h"
#include "transfer/FileErrors.h"
#include "transfer/OutputFile.h"
#include "transfer/TransferError.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cerrno>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kTitle = u"盘点"_s;
// The latest scans are listed (all of them are in the file): each scan costs the same however long
// the stocktake has run.
constexpr int kScansListed = 300;

QPushButton *Button(QWidget *parent, const QString &name, const QString &text) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

// The flags leave out ItemIsEditable, so a cell can be selected and copied from but not changed.
QTableWidgetItem *Cell(const QString &text) {
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

// For display only: categoryRows_ and byCategory() are keyed by the category itself, which may be
// empty.
QString CategoryShown(const QString &category) {
    return category.isEmpty() ? u"（未分类）"_s : category;
}

// Green, orange and red for the three verdicts with a case of their own; a repeated scan leaves
// the switch and gets the grey at the end. A new verdict would fall through to that grey as well,
// so give it a case here and in VerdictText().
QColor VerdictColour(LiveStocktake::Verdict verdict) {
    switch (verdict) {
        case LiveStocktake::Verdict::Counted:
            return QColor(0x1b, 0x7f, 0x3b);
        case LiveStocktake::Verdict::Lent:
            return QColor(0xb3, 0x5c, 0x00);
        case LiveStocktake::Verdict::Unknown:
            return QColor(0xc0, 0x1c, 0x28);
        case LiveStocktake::Verdict::AlreadyScanned:
            break;
    }
    return QColor(0x5e, 0x5c, 0x64);
}

}  // namespace

QString StocktakePage::VerdictText(LiveStocktake::Verdict verdict) {
    switch (verdict) {
        case LiveStocktake::Verdict::Counted:
            return u"在馆"_s;
        case LiveStocktake::Verdict::Lent:
            return u"借出"_s;
        case LiveStocktake::Verdict::Unknown:
            return u"不认识的编号"_s;
        case LiveStocktake::Verdict::AlreadyScanned:
            break;
    }
    return u"已扫过"_s;
}

// Scanning and finishing stay disabled until begin() has succeeded once. The alert starts as the
// system beep and may be replaced, or emptied for silence.
StocktakePage::StocktakePage(QWidget *parent)
    : QWidget(parent),
      scanFile(new QLineEdit(this)),
      newStocktake(Button(this, u"newStocktake"_s, u"新的盘点…"_s)),
      openStocktake(Button(this, u"openStocktake"_s, u"继续盘点…"_s)),
      scanField(new QLineEdit(this)),
      lastVerdict(new QLabel(this)),
      totals(new QLabel(this)),
      scanList(new QTableWidget(0, 3, this)),
      categoryTable(new QTableWidget(0, 4, this)),
      reportFile(new QLineEdit(this)),
      chooseReportFile(Button(this, u"chooseReportFile"_s, u"选择…"_s)),
      finishButton(Button(this, u"finishButton"_s, u"完成"_s)),
      results(new QPlainTextEdit(this)),
      alert(&QApplication::beep) {
    setObjectName(u"StocktakePage"_s);
    scanFile->setObjectName(u"scanFile"_s);
    scanField->setObjectName(u"scanField"_s);
    lastVerdict->setObjectName(u"lastVerdict"_s);
    totals->setObjectName(u"totals"_s);
    scanList->setObjectName(u"scanList"_s);
    categoryTable->setObjectName(u"categoryTable"_s);
    reportFile->setObjectName(u"reportFile"_s);
    results->setObjectName(u"results"_s);
    scanFile->setReadOnly(true);
    scanFile->setPlaceholderText(u"先新建一个盘点文件，或者打开上次的继续"_s);
    results->setReadOnly(true);
    reportFile->setPlaceholderText(u"盘点报告（.pdf、.xlsx 或 .csv），可以不写"_s);
    QFont big = scanField->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    scanField->setFont(big);
    scanField->setPlaceholderText(u"用扫描枪扫条码（或输入图书编号，按回车）"_s);
    lastVerdict->setFont(big);
    // Titles come from the library's data, so one containing markup such as <b> is shown as
    // written and not as formatting.
    lastVerdict->setTextFormat(Qt::PlainText);

    scanList->setHorizontalHeaderLabels({u"图书编号"_s, u"书名"_s, u"结果"_s});
    categoryTable->setHorizontalHeaderLabels({u"分类"_s, u"书目（不含借出）"_s, u"已扫到"_s, u"还差"_s});
    for (QTableWidget *table : {scanList, categoryTable}) {
        table->verticalHeader()->hide();
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->horizontalHeader()->setStretchLastSection(true);
    }
    // The title column takes the spare width, as numbers and verdicts are short.
    scanList->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    categoryTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(FieldRow(this, u"盘点文件："_s, scanFile, {newStocktake, openStocktake}));
    layout->addLayout(FieldRow(this, u"扫描："_s, scanField));
    layout->addWidget(lastVerdict);
    layout->addWidget(totals);
    auto *split = new QSplitter(this);
    split->addWidget(scanList);
    split->addWidget(categoryTable);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 3);
    layout->addLayout(FieldRow(this, u"报告："_s, reportFile, {chooseReportFile, finishButton}));
    layout->addWidget(results, 2);

    scanField->setEnabled(false);
    finishButton->setEnabled(false);
    // A scanner ends each number with Enter. The text is copied and the field emptied before the
    // scan is judged, so the next number starts in an empty field even if judging brings up a
    // message.
    connect(scanField, &QLineEdit::returnPressed, this, [this] {
        const QString typed = scanField->text();
        scanField->clear();
        takeScan(typed);
    });
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    connect(newStocktake, &QPushButton::clicked, this, [this, documents] {
        const QString path = QFileDialog::getSaveFileName(
            this, u"新的盘点：扫描记录存到哪个文件"_s,
            QDir(documents).filePath(u"盘点-%1.txt"_s.arg(Now().date().toString(u"yyyy-MM-dd"_s))),
            u"文本文件 (*.txt)"_s);
        if (!path.isEmpty())
            startNew(path);
    });
    connect(openStocktake, &QPushButton::clicked, this, [this, documents] {
        const QString path = QFileDialog::getOpenFileName(this, u"继续哪一次盘点"_s, documents,
                                                          u"文本文件 (*.txt);;所有文件 (*)"_s);
        if (!path.isEmpty())
            resume(path);
    });
    connect(chooseReportFile, &QPushButton::clicked, this, [this, documents] {
        const QString path = QFileDialog::getSaveFileName(
            this, u"盘点报告存到哪里"_s, QDir(documents).filePath(u"盘点报告.pdf"_s),
            u"PDF (*.pdf);;Excel 工作簿 (*.xlsx);;CSV (*.csv)"_s);
        if (!path.isEmpty())
            reportFile->setText(QDir::toNativeSeparators(path));
    });
    connect(finishButton, &QPushButton::clicked, this, &StocktakePage::finish);
}

bool StocktakePage::startNew(const QString &path) {
    return begin(path, false);
}

bool StocktakePage::resume(const QString &path) {
    return begin(path, true);
}

// Sets up a new or continued stocktake in steps that can each fail: the name, the books list, the
// earlier scans, then the scans file. Whatever ran before is given up at the start, so after a
// failure live_ is null and file_ closed, and takeScan() and finish() do nothing even if their
// controls are still enabled from an earlier stocktake.
bool StocktakePage::begin(const QString &path, bool continuing) {
    file_.close();
    live_.reset();
    scanList->setRowCount(0);
    categoryTable->setRowCount(0);
    categoryRows_.clear();
    results->clear();
    lastVerdict->clear();
    // The scans are written in place, so the name gets the refusals of every output: never the
    // library's own files, never a folder, pipe or device.
    try {
        CheckOutputName(path, LibraryLocation().ownFiles());
    } catch (const TransferError &e) {
        ShowMessage(e.message(), MessageIcon::Stop, MessageButtons::Ok, kTitle);
        return false;
    }
    QByteArray earlier;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The books list is read once, on a connection that closes again: the stocktake holds
        // nothing of the library open.
        live_ = std::make_unique<LiveStocktake>(OpenLibraryConnection());
        // The wait cursor is a stack in QApplication: each set needs one restore on both ways out,
        // and it comes before the message so that the box has a normal pointer.
        QApplication::restoreOverrideCursor();
    } catch (const DbError &e) {
        QApplication::restoreOverrideCursor();
        ShowMessage(e.description(), MessageIcon::Stop, MessageButtons::Ok, kTitle);
        return false;
    }
    // The earlier scans are read whole before the file is opened for appending. A missing file
    // fails here, which matters because opening for Append would create an empty one.
    if (continuing) {
        QFile before;
        if (!platform::OpenRegularFileForReading(before, path)) {
            ShowMessage(
                u"无法读取盘点文件 %1（%2）。"_s.arg(QDir::toNativeSeparators(path),
                                                     FileErrorText(before.error(), before.errorString())),
                MessageIcon::Stop, MessageButtons::Ok, kTitle);
            live_.reset();
            return false;
        }
        earlier = before.readAll();
    }
    file_.setFileName(path);
    // A new stocktake empties a file of that name at this point, so this comes after the books
    // list has been read: a library that cannot be opened leaves the old file as it was.
    if (!file_.open(continuing ? QIODevice::Append : (QIODevice::WriteOnly | QIODevice::Truncate))) {
        ShowMessage(u"无法写入盘点文件 %1（%2）。"_s.arg(QDir::toNativeSeparators(path),
                                                         FileErrorText(file_.error(), file_.errorString())),
                    MessageIcon::Stop, MessageButtons::Ok, kTitle);
        live_.reset();
        return false;
    }
    // A line cut short by a crash is ended, so that the next scan starts a line of its own; a new
    // file's name is on the disk before its first scan.
    if (!earlier.isEmpty() && !earlier.endsWith('\n'))
        append("\n");
    else if (!continuing)
        platform::SyncToDisk(QFileInfo(path).absolutePath());
    // One row for each category. The two count cells are made empty now because the code below and
    // showScan() call setText() on them without checking that they exist.
    for (const auto &[category, count] : live_->byCategory()) {
        const int row = categoryTable->rowCount();
        categoryTable->insertRow(row);
        categoryTable->setItem(row, 0, Cell(CategoryShown(category)));
        categoryTable->setItem(row, 1, Cell(QString::number(count.books)));
        categoryTable->setItem(row, 2, Cell(QString()));
        categoryTable->setItem(row, 3, Cell(QString()));
        categoryRows_.insert(category, row);
    }
    // Besides sparing the repaints, this tells showScan() to leave the category table alone during
    // the replay; the loop after it fills in the counts once.
    scanList->setUpdatesEnabled(false);
    // Earlier scans are judged again in file order, so the counts and repeats build up as they did
    // when scanned, against today's books list. Lines that scan() gives no verdict for are
    // skipped. With 1000 scans, the list ends up holding the last 300, the newest on top.
    for (const QString &line : ScanText(earlier).split(u'\n')) {
        if (const std::optional<LiveStocktake::Judged> judged = live_->scan(line))
            showScan(*judged);
    }
    scanList->setUpdatesEnabled(true);
    for (int row = 0; row < categoryTable->rowCount(); ++row) {
        // The row is turned back into its category through the hash, not through the cell's text,
        // since an empty category is shown under another name.
        const auto &count = live_->byCategory().at(categoryRows_.key(row));
        categoryTable->item(row, 2)->setText(QString::number(count.scanned));
        categoryTable->item(row, 3)->setText(QString::number(count.books - count.scanned));
    }
    scanFile->setText(QDir::toNativeSeparators(path));
    showCounts();
    scanField->setEnabled(true);
    finishButton->setEnabled(true);
    scanField->setFocus();
    return true;
}

// Takes one scan from judgement to screen. Without a stocktake, or when scan() finds nothing to
// judge in the text, nothing is written, shown or counted.
void StocktakePage::takeScan(const QString &typed) {
    if (!live_)
        return;
    const std::optional<LiveStocktake::Judged> judged = live_->scan(typed);
    if (!judged)
        return;
    // On the disk before it is shown: what the librarian saw judged survives a crash or a power cut.
    if (const QString failure = append(judged->number.toUtf8() + '\n'); !failure.isEmpty())
        ShowMessage(u"无法写入盘点文件 %1（%2）：这次扫描没有记下来。"_s.arg(
                        QDir::toNativeSeparators(file_.fileName()), failure),
                    MessageIcon::Stop, MessageButtons::Ok, kTitle);
    showScan(*judged);
    showCounts();
    // The librarian looks at the shelf and not the screen, so only the two verdicts that need a
    // look make a sound; a lent book is marked by colour and tooltip alone.
    if (judged->verdict == LiveStocktake::Verdict::Unknown ||
        judged->verdict == LiveStocktake::Verdict::AlreadyScanned) {
        if (alert)
            alert();
    }
}

QString StocktakePage::append(const QByteArray &line) {
    // write() may only fill QFile's own buffer; flush() hands it to the system, which also lets
    // finish() see every scan through a second handle on the same file.
    if (file_.write(line) != line.size() || !file_.flush())
        return FileErrorText(file_.error(), file_.errorString());
    // The system may still hold the data in memory, so it is forced to the disk. This call goes
    // past QFile, so its failure is in errno, which has to be read before anything else can change
    // it.
    if (!platform::SyncOpenFileData(file_.handle()))
        return ErrnoText(errno);
    return {};
}

// Puts one judged scan at the top of the list and in the large line. It serves both the replay in
// begin() and live scans, and expects live_ to be set and its counts to include this scan already.
void StocktakePage::showScan(const LiveStocktake::Judged &judged) {
    const QString verdict = VerdictText(judged.verdict);
    // The oldest row goes before the new one comes in, so the list never grows past its limit: at
    // 300 rows the bottom one is removed and the insertion makes 300 again.
    if (scanList->rowCount() >= kScansListed)
        scanList->removeRow(scanList->rowCount() - 1);
    scanList->insertRow(0);
    scanList->setItem(0, 0, Cell(judged.number));
    scanList->setItem(0, 1, Cell(judged.title));
    QTableWidgetItem *said = Cell(verdict);
    said->setForeground(VerdictColour(judged.verdict));
    if (judged.verdict == LiveStocktake::Verdict::Lent)
        said->setToolTip(u"登记为借出，却在架上：还回来了却没有办还书？"_s);
    scanList->setItem(0, 2, said);
    // The arguments are given in one call, which fills the places in a single pass, so a title
    // containing %1 is not taken for a place to fill. A scan without a title gets the shorter
    // form.
    lastVerdict->setText(judged.title.isEmpty() ? u"%1　%2"_s.arg(verdict, judged.number)
                                                : u"%1　%2　%3"_s.arg(verdict, judged.number, judged.title));
    QPalette palette = lastVerdict->palette();
    palette.setColor(QPalette::WindowText, VerdictColour(judged.verdict));
    lastVerdict->setPalette(palette);
    // Only a counted scan updates its category's row. With 120 books and 45 scanned the last
    // column shows 75. A category without a row gives -1 and is passed over.
    if (judged.verdict == LiveStocktake::Verdict::Counted && scanList->updatesEnabled()) {
        const int row = categoryRows_.value(judged.category, -1);
        if (row >= 0) {
            const auto &count = live_->byCategory().at(judged.category);
            categoryTable->item(row, 2)->setText(QString::number(count.scanned));
            categoryTable->item(row, 3)->setText(QString::number(count.books - count.scanned));
        }
    }
}

void StocktakePage::showCounts() {
    using V = LiveStocktake::Verdict;
    totals->setText(u"书目 %1 册：已扫到在馆 %2 册，借出却扫到 %3 册，不认识的编号 %4 个，已扫过 %5 次。"_s
                        .arg(live_->bookCount())
                        .arg(live_->count(V::Counted))
                        .arg(live_->count(V::Lent))
                        .arg(live_->count(V::Unknown))
                        .arg(live_->count(V::AlreadyScanned)));
}

// Takes the stock and, if a name is given, writes the report. The stocktake stays open afterwards,
// so scanning can go on and this can be run again.
bool StocktakePage::finish() {
    if (!file_.isOpen())
        return false;
    const QString report = QDir::fromNativeSeparators(reportFile->text().trimmed());
    // The ending is checked before any work, so that a mistyped name costs no wait. An empty name
    // is allowed and means that the results are only shown.
    if (!report.isEmpty() && !IsStocktakeReportName(report)) {
        ShowMessage(u"盘点报告的文件名要以 .pdf、.xlsx 或 .csv 结尾。"_s, MessageIcon::Information,
                    MessageButtons::Ok, kTitle);
        return false;
    }
    QFile scans(file_.fileName());
    if (!scans.open(QIODevice::ReadOnly)) {
        ShowMessage(u"无法读取盘点文件 %1（%2）。"_s.arg(QDir::toNativeSeparators(scans.fileName()),
                                                         scans.errorString()),
                    MessageIcon::Stop, MessageButtons::Ok, kTitle);
        return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // A fresh connection is used, so loans and returns made since the stocktake began count
        // here, and the results may differ from the live totals.
        const StocktakeResult result = TakeStock(
            OpenLibraryConnection(), {ScanFile{QFileInfo(scans.fileName()).fileName(), scans.readAll()}});
        QStringList lines = StocktakeLines(result);
        lines << StocktakeSummary(result);
        // The results are shown before the report is written: if the report then fails, they can
        // still be read, though the method returns false.
        results->setPlainText(lines.join(u'\n'));
        if (!report.isEmpty()) {
            OutputFile out(report, LibraryLocation().ownFiles());
            WriteStocktakeReport(result, Now(), out);
        }
        QApplication::restoreOverrideCursor();
        if (!report.isEmpty())
            ShowMessage(u"已写出盘点报告 %1。"_s.arg(QDir::toNativeSeparators(report)),
                        MessageIcon::Information, MessageButtons::Ok, kTitle);
        return true;
    } catch (const DbError &e) {
        QApplication::restoreOverrideCursor();
        ShowMessage(e.description(), MessageIcon::Stop, MessageButtons::Ok, kTitle);
    } catch (const TransferError &e) {
        QApplication::restoreOverrideCursor();
        ShowMessage(e.message(), MessageIcon::Stop, MessageButtons::Ok, kTitle);
    }
    return false;
}
