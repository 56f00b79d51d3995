/*
 * Imports books or readers from a file, with a preview, a check and the import proper. Choosing a
 * file, or changing the encoding or MARC format afterwards, runs setFile, which shows the first
 * rows as the import would store them. The check and import buttons both go through runImport,
 * which fills the problem table and the result text, and the table can then be saved as a
 * workbook. Reading and storing happen on the thread of the page's one CommandRun; widgets are
 * read before it starts and filled by calls posted back to the window's thread.
 */
#include "librarytools/ImportPage.h"

#include "core/Clock.h"
#include "core/OpenLibrary.h"
#include "librarytools/CommandRun.h"
#include "librarytools/FieldRow.h"
#include "librarytools/SavedFile.h"
#include "librarytools/WorkBar.h"
#include "notices/ShowMessage.h"
#include "setup/CatalogueCommands.h"
#include "setup/LibraryLocation.h"
#include "transfer/Export.h"
#include "transfer/FileReaders.h"
#include "transfer/Import.h"
#include "transfer/OutputFile.h"
#include "transfer/TransferError.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// Caps the rows kept for the preview and is also the count at which the preview stops the import.
constexpr int kPreviewRows = 20;

// Sets the object name and hands the widget back with its own type, so that the constructor can
// create and name a widget within its initialiser list.
template <class T>
T *Named(T *widget, const QString &name) {
    widget->setObjectName(name);
    return widget;
}

// The value is stored as a QVariant and not turned into text, so a number stays a number and sorts
// as one: 9 comes before 10. The flags leave out editing, so the cell can be selected but not
// changed.
QTableWidgetItem *Cell(const QVariant &value) {
    auto *item = new QTableWidgetItem;
    item->setData(Qt::DisplayRole, value);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

QString PageTitle(RecordKind kind) {
    return kind == RecordKind::Books ? u"导入图书"_s : u"导入读者"_s;
}

// The column a problem names: the first of the kind's columns its text mentions ("身份“老师”不对",
// "没有填写姓名（借书证号、姓名、班级都要填写）").
QString ColumnOf(const QString &problem, RecordKind kind) {
    // Compares positions in the text, not the order of the columns. In the second example 姓名 is
    // found at 4 and again later, and 借书证号 at 7, so 姓名 wins. A label counts like the column's own
    // name, but the column's name is what is returned. On equal positions the column listed first
    // stays, and a text that mentions none gives an empty string.
    QString found;
    qsizetype first = problem.size();
    for (const ImportColumn &column : ImportColumns(kind)) {
        for (const QString &name : QStringList{column.column} + column.labels) {
            const qsizetype at = problem.indexOf(name);
            if (at >= 0 && at < first) {
                first = at;
                found = column.column;
            }
        }
    }
    return found;
}

// The command's advice names its options; the page names its own controls instead.
QString InPageWords(QString text) {
    // The left side must match the command's wording exactly. A phrase that is worded differently
    // there is not found, and the text then reaches the page unchanged, still naming the option.
    static const std::pair<QString, QString> kWords[] = {
        {u"用 --skip-bad 只导入"_s, u"勾选“只导入没有问题的行”，只导入"_s},
        {u"加上 --encoding marc-8 再导入"_s, u"把“文字编码”选为 MARC-8 再导入"_s},
        {u"就加上 --encoding gb18030"_s, u"就把“文字编码”选为 GB18030（GBK）"_s},
        {u"就用 --encoding 说出来"_s, u"就在“文字编码”里选出来"_s},
        {u"用 --number-from 指出"_s, u"在“图书编号所在字段”里填上"_s},
    };
    for (const auto &[command, page] : kWords)
        text.replace(command, page);
    return text;
}

}  // namespace

ImportPage::ImportPage(RecordKind kind, QWidget *parent)
    : QWidget(parent),
      importFile(Named(new QLineEdit(this), u"importFile"_s)),
      chooseImportFile(Named(new QPushButton(u"选择文件…"_s, this), u"chooseImportFile"_s)),
      importEncoding(Named(new QComboBox(this), u"importEncoding"_s)),
      marcFormat(Named(new QComboBox(this), u"marcFormat"_s)),
      numberFrom(Named(new QLineEdit(this), u"numberFrom"_s)),
      previewTable(Named(new QTableWidget(this), u"previewTable"_s)),
      previewNote(Named(new QLabel(this), u"previewNote"_s)),
      checkButton(Named(new QPushButton(u"检查"_s, this), u"checkButton"_s)),
      skipBad(Named(new QCheckBox(u"只导入没有问题的行"_s, this), u"skipBad"_s)),
      importButton(Named(new QPushButton(u"导入"_s, this), u"importButton"_s)),
      problemTable(Named(new QTableWidget(0, 3, this), u"problemTable"_s)),
      saveProblems(Named(new QPushButton(u"把问题存为 .xlsx…"_s, this), u"saveProblems"_s)),
      importResult(Named(new QPlainTextEdit(this), u"importResult"_s)),
      run(new CommandRun(this)),
      work(new WorkBar(run, this)),
      kind_(kind) {
    setObjectName(kind == RecordKind::Books ? u"ImportBooksPage"_s : u"ImportReadersPage"_s);
    importFile->setReadOnly(true);
    importEncoding->addItem(u"自动判断"_s);
    importEncoding->addItem(u"UTF-8"_s, u"utf-8"_s);
    importEncoding->addItem(u"GB18030（GBK）"_s, u"gb18030"_s);
    // Offered for books alone, as ReadOptions passes this choice on through the MARC options,
    // which it does not read for readers.
    if (kind == RecordKind::Books)
        importEncoding->addItem(u"MARC-8（MARC 记录）"_s, u"marc-8"_s);
    // The first entry of both boxes carries no data, so currentData() reads as an empty string and
    // ReadOptions takes that as no choice made.
    marcFormat->addItem(u"自动判断"_s);
    marcFormat->addItem(u"CNMARC"_s, u"cnmarc"_s);
    marcFormat->addItem(u"MARC 21"_s, u"marc21"_s);
    numberFrom->setPlaceholderText(u"不填：按分类号和流水号编号；或者如 905b"_s);
    previewNote->setWordWrap(true);
    previewTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    problemTable->setHorizontalHeaderLabels({u"行 / 单元格"_s, u"列"_s, u"问题"_s});
    problemTable->horizontalHeader()->setStretchLastSection(true);
    problemTable->verticalHeader()->hide();
    problemTable->setSortingEnabled(true);
    importResult->setReadOnly(true);
    saveProblems->setEnabled(false);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(FieldRow(this, u"文件："_s, importFile, {chooseImportFile}));
    auto *options = new QFormLayout;
    options->addRow(u"文字编码："_s, importEncoding);
    if (kind == RecordKind::Books) {
        options->addRow(u"MARC 格式："_s, marcFormat);
        options->addRow(u"图书编号所在字段："_s, numberFrom);
    } else {
        // Both widgets exist for readers too, because the connections below and ReadOptions'
        // callers use them whatever the kind. They are in no layout here, so without hiding they
        // would be drawn over the page's corner.
        marcFormat->hide();
        numberFrom->hide();
    }
    layout->addLayout(options);
    auto *split = new QSplitter(Qt::Vertical, this);
    auto *previewBox = new QWidget(split);
    auto *previewLayout = new QVBoxLayout(previewBox);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    previewLayout->addWidget(previewNote);
    previewLayout->addWidget(previewTable, 1);
    split->addWidget(previewBox);
    split->addWidget(problemTable);
    layout->addWidget(split, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(checkButton);
    buttons->addWidget(skipBad);
    buttons->addWidget(importButton);
    buttons->addStretch(1);
    buttons->addWidget(saveProblems);
    layout->addLayout(buttons);
    layout->addWidget(importResult);
    // Room for about six lines of text, so that the splitter above gets the remaining height.
    importResult->setMaximumHeight(importResult->fontMetrics().height() * 6);
    layout->addWidget(work);

    connect(chooseImportFile, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(
            this, kind_ == RecordKind::Books ? u"导入哪个图书文件"_s : u"导入哪个读者文件"_s, LastFolder(),
            kind_ == RecordKind::Books
                ? u"表格或 MARC 记录 (*.xlsx *.xls *.csv *.txt *.mrc *.iso *.marc *.xml);;所有文件 (*)"_s
                : u"表格 (*.xlsx *.xls *.csv *.txt);;所有文件 (*)"_s);
        if (!file.isEmpty()) {
            RememberFolderOf(file);
            setFile(file);
        }
    });
    connect(checkButton, &QPushButton::clicked, this, &ImportPage::check);
    connect(importButton, &QPushButton::clicked, this, &ImportPage::importRows);
    connect(saveProblems, &QPushButton::clicked, this, [this] {
        const QString file =
            AskSaveFile(this, u"问题存到"_s, u"导入的问题.xlsx"_s, u"Excel 工作簿 (*.xlsx)"_s);
        if (!file.isEmpty())
            saveProblemsTo(file);
    });
    // A different encoding or format changes how the file reads, so the preview is made again. The
    // field shows the path with the system's separators, and setFile expects Qt's, hence the
    // conversion. With no file chosen there is nothing to read.
    for (QComboBox *box : {importEncoding, marcFormat})
        connect(box, &QComboBox::currentIndexChanged, this, [this] {
            if (!importFile->text().isEmpty())
                setFile(QDir::fromNativeSeparators(importFile->text()));
        });
    // Reached after previews, checks and imports alike, and after failures too, so the buttons
    // come back however the run ended.
    connect(run, &CommandRun::finished, this, [this](bool cancelled) {
        for (QWidget *w : std::initializer_list<QWidget *>{chooseImportFile, checkButton, importButton})
            w->setEnabled(true);
        // Goes by the table and not by the run: after a preview the table still holds the problems
        // of an earlier check, and they can still be saved.
        saveProblems->setEnabled(problemTable->rowCount() > 0);
        // True only where the work called markCancelled(). If 取消 is pressed too late to stop the
        // import, this stays false and the import's own report remains on the page.
        if (cancelled)
            importResult->setPlainText(u"已取消导入，没有写入任何%1。"_s.arg(KindName(kind_)));
    });
}

namespace {

// The options as library-admin import takes them from its command line, read by its own reader.
std::optional<FileReadOptions> ReadOptions(const QComboBox *encoding, const QComboBox *marc,
                                           const QString &numberFrom, RecordKind kind) {
    // Built as a command line would be, option then value: 905b typed in the field gives
    // --number-from and 905b. TakeMarcOptions judges them, and its refusal comes back as nullopt,
    // which both callers answer with the advice on how to write the field.
    QStringList args;
    FileReadOptions options;
    options.stocked = Now().date();
    // Empty for the automatic choice, which leaves options.encoding at its default. The marc-8
    // choice has no branch here either; it travels through args alone.
    const QString chosen = encoding->currentData().toString();
    if (chosen == u"utf-8")
        options.encoding = TextEncoding::Utf8;
    else if (chosen == u"gb18030")
        options.encoding = TextEncoding::Gb18030;
    if (kind == RecordKind::Books) {
        if (!chosen.isEmpty())
            args << u"--encoding"_s << chosen;
        if (!marc->currentData().toString().isEmpty())
            args << u"--marc"_s << marc->currentData().toString();
        if (!numberFrom.trimmed().isEmpty())
            args << u"--number-from"_s << numberFrom.trimmed();
        if (!TakeMarcOptions(args, options.marc))
            return std::nullopt;
    }
    return options;
}

}  // namespace

// Shows the file's name at once and its first rows when the run has read them. The old preview is
// removed first, so rows of the previous file never stand under the new name.
void ImportPage::setFile(const QString &path) {
    importFile->setText(QDir::toNativeSeparators(path));
    previewTable->clear();
    previewTable->setRowCount(0);
    previewTable->setColumnCount(0);
    previewNote->setText(u"正在读取……"_s);
    // Taken on the window's thread, as it reads the boxes. The work below receives the finished
    // options by value.
    const std::optional<FileReadOptions> options =
        ReadOptions(importEncoding, marcFormat, numberFrom->text(), kind_);
    if (!options) {
        previewNote->setText(u"图书编号所在的字段要写成字段号和子字段，如 905b。"_s);
        return;
    }
    const RecordKind kind = kind_;
    run->start([this, path, options, kind](CommandRun &) {
        // The import itself, checking only, tells the rows it would store, mapped to the library's
        // columns with their made numbers; it stops once the first ones are seen.
        struct Accepted {
            std::vector<std::pair<int, QStringList>> rows;
            std::vector<RowProblem> notes;
            qint64 problems = 0;
            QString format;
        };
        // Shared because three parties hold it: the two callbacks given to the import and the call
        // posted to the window, which may run after this work has returned. The worker fills it
        // before posting and leaves it alone afterwards.
        auto seen = std::make_shared<Accepted>();
        try {
            const std::unique_ptr<RowReader> reader = OpenImportFile(path, kind, *options);
            seen->format = reader->formatName();
            ImportOptions preview;
            preview.checkOnly = true;
            preview.accepted = [seen](int line, const QStringList &values) {
                // Keeps the limit even if the import hands over further rows before it next asks
                // whether to stop.
                if (seen->rows.size() < std::size_t(kPreviewRows))
                    seen->rows.emplace_back(line, values);
            };
            // Uses the import's cancelling to end early: it turns true at the twentieth accepted
            // row. A file with 7 acceptable rows never reaches that, so it is read to its end and
            // shows 7. The run is not marked as cancelled, so finished() does not announce a
            // cancelled import.
            preview.cancelled = [seen] { return seen->rows.size() >= std::size_t(kPreviewRows); };
            const ImportOutcome outcome = ImportFile(OpenLibraryConnection(), kind, *reader, preview);
            seen->notes = outcome.notes;
            seen->problems = outcome.problemCount;
            // With the header refused, the first problem is put among the notes, so that the
            // reason appears above the table.
            if (outcome.headerRefused && !outcome.problems.empty())
                seen->notes.push_back(outcome.problems.front());
        } catch (const TransferError &e) {
            // A failed preview is told in the note, without a message box. The text is copied into
            // the call because the exception is gone once this handler ends.
            QMetaObject::invokeMethod(this, [this, failure = e.message()] { previewNote->setText(failure); });
            return;
        } catch (const DbError &e) {
            QMetaObject::invokeMethod(this,
                                      [this, failure = e.description()] { previewNote->setText(failure); });
            return;
        }
        QMetaObject::invokeMethod(this, [this, seen, kind] {
            QStringList note{u"%1：前 %2 行，照导入后的样子。"_s.arg(seen->format).arg(seen->rows.size())};
            for (const RowProblem &skipped : seen->notes)
                note << skipped.text;
            if (seen->problems > 0)
                note << u"有问题的行不在这里，“检查”会一一列出。"_s;
            // One text for the wrapping label, its parts set apart by a full-width space.
            previewNote->setText(note.join(u'　'));
            QStringList columns;
            for (const ImportColumn &column : ImportColumns(kind))
                columns << column.column;
            previewTable->setColumnCount(int(columns.size()));
            // Needed again for every preview, since clear() removed the headers along with the
            // cells.
            previewTable->setHorizontalHeaderLabels(columns);
            previewTable->setRowCount(int(seen->rows.size()));
            QStringList lines;
            for (std::size_t r = 0; r < seen->rows.size(); ++r) {
                lines << QString::number(seen->rows[r].first);
                const QStringList &values = seen->rows[r].second;
                // Bounded by both counts: values beyond the known columns are left out, and a
                // short row leaves its last cells empty.
                for (int c = 0; c < values.size() && c < previewTable->columnCount(); ++c)
                    previewTable->setItem(int(r), c, Cell(values[c]));
            }
            previewTable->setVerticalHeaderLabels(lines);
        });
    });
}

void ImportPage::check() {
    runImport(true);
}

void ImportPage::importRows() {
    runImport(false);
}

// The shared path of both buttons. A check and an import differ in checkOnly, in whether skipBad
// counts and in the caption of the work bar; reading, reporting and error handling are the same. A
// missing file or a badly written number field is told before anything on the page is cleared or
// disabled.
void ImportPage::runImport(bool checkOnly) {
    const QString path = QDir::fromNativeSeparators(importFile->text());
    if (path.isEmpty()) {
        ShowMessage(u"请先选择要导入的文件。"_s, MessageIcon::Information, MessageButtons::Ok,
                    PageTitle(kind_));
        return;
    }
    const std::optional<FileReadOptions> readOptions =
        ReadOptions(importEncoding, marcFormat, numberFrom->text(), kind_);
    if (!readOptions) {
        ShowMessage(u"图书编号所在的字段要写成字段号和子字段，如 905b。"_s, MessageIcon::Information,
                    MessageButtons::Ok, PageTitle(kind_));
        return;
    }
    ImportOptions options;
    options.checkOnly = checkOnly;
    // Asked from the worker's thread, which is allowed because the flag behind it is atomic. The
    // pointer to the run is copied, so the callback does not depend on the page's this.
    options.cancelled = [run = run] { return run->cancelRequested(); };
    // The tick has no effect on a check.
    options.skipBad = !checkOnly && skipBad->isChecked();
    for (QWidget *w :
         std::initializer_list<QWidget *>{chooseImportFile, checkButton, importButton, saveProblems})
        w->setEnabled(false);
    // Sorting must be off while the table is filled. With it on, setting the first cell could move
    // the row at once, and the next two cells would then land in a different row.
    problemTable->setSortingEnabled(false);
    problemTable->setRowCount(0);
    importResult->clear();
    work->begin(checkOnly ? u"正在检查"_s : u"正在导入"_s, QString());
    const RecordKind kind = kind_;
    const QString title = PageTitle(kind_);
    run->start([this, path, readOptions, options, kind, title](CommandRun &command) {
        try {
            const std::unique_ptr<RowReader> reader = OpenImportFile(path, kind, *readOptions);
            // The connection is this thread's: opened, used and closed here.
            const ConnectionPtr conn = OpenLibraryConnection();
            // 取消 is asked by the import itself, which then stores nothing.
            const ImportOutcome outcome =
                ImportFile(conn, kind, *reader, options,
                           [&](qint64 done, qint64 total) { command.report(done, total); });
            if (outcome.cancelled) {
                // Makes finished() report the cancelling, and its handler writes the text.
                // Returning here skips the report, so the table stays empty.
                command.markCancelled();
                return;
            }
            QStringList lines = ReportOfImport(outcome, kind, options).lines;
            // The report must have at least one line, as last() may not be called on an empty
            // list. This line is the one the page shows as the result; the problems go to the
            // table, so earlier lines are not used.
            lines.last() = InPageWords(lines.last());
            const std::vector<RowProblem> problems = outcome.problems;
            // Queued ahead of the run's own end, so in the window's event loop the table is filled
            // before the finished handler looks at its row count to enable saving.
            QMetaObject::invokeMethod(this, [this, lines, problems, kind] {
                problemTable->setRowCount(int(problems.size()));
                for (std::size_t i = 0; i < problems.size(); ++i) {
                    problemTable->setItem(int(i), 0, Cell(problems[i].line));
                    // The column is worked out from the original text, before InPageWords puts
                    // control names into it that could be taken for a column.
                    problemTable->setItem(int(i), 1, Cell(ColumnOf(problems[i].text, kind)));
                    problemTable->setItem(int(i), 2, Cell(InPageWords(problems[i].text)));
                }
                // In the file's order until the librarian sorts otherwise.
                problemTable->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
                problemTable->setSortingEnabled(true);
                importResult->setPlainText(lines.mid(lines.size() - 1).join(u'\n'));
            });
        } catch (const TransferError &e) {
            ShowMessage(e.message(), MessageIcon::Stop, MessageButtons::Ok, title);
        } catch (const DbError &e) {
            ShowMessage(ImportStoreFailure(kind, e.description()), MessageIcon::Stop, MessageButtons::Ok,
                        title);
        }
    });
}

// Writes the table as it stands, in the librarian's current sorting and with the page's wording.
// It runs on the window's thread, since it reads the cells directly. A failure to write is shown
// in a message and returned as false.
bool ImportPage::saveProblemsTo(const QString &path) {
    ExportSheet sheet;
    sheet.name = u"问题"_s;
    sheet.header = {u"行 / 单元格"_s, u"列"_s, u"问题"_s};
    // These two lists run parallel to the header, one flag for each of its three columns, and must
    // grow with it.
    sheet.numberColumn = {true, false, false};
    sheet.amountColumn = {false, false, false};
    // item() returns null for a cell never set, so this relies on runImport setting three cells in
    // every row it adds.
    for (int row = 0; row < problemTable->rowCount(); ++row)
        sheet.rows.push_back({problemTable->item(row, 0)->text(), problemTable->item(row, 1)->text(),
                              problemTable->item(row, 2)->text()});
    try {
        // Given the library's own files, as the export is, so that the chosen path is checked
        // against them.
        OutputFile out(path, LibraryLocation().ownFiles());
        WriteXlsx(sheet, out);
        return true;
    } catch (const TransferError &e) {
        ShowMessage(e.message(), MessageIcon::Stop, MessageButtons::Ok, PageTitle(kind_));
        return false;
    }
}
