/*
 * Collects book records by scanned ISBN and stores the ones found. takeScan puts each scan in
 * waiting_, askNext sends one at a time through the targets on the command's thread, and
 * showFetched adds the answer to the list. store then takes the found rows, with the user's
 * corrections, into the library. Row i of bookList always belongs to fetched_[i], so whatever adds
 * or removes a row must do the same to both.
 */
#include "librarytools/OnlineCataloguePage.h"

#include "core/Clock.h"
#include "core/OpenLibrary.h"
#include "db/Errors.h"
#include "db/Schema.h"
#include "librarytools/CommandRun.h"
#include "librarytools/FieldRow.h"
#include "notices/ShowMessage.h"
#include "transfer/Records.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kTitle = u"联机编目"_s;
const QString kNotFound = u"没有找到"_s;
constexpr int kIsbnColumn = 0;
constexpr int kSourceColumn = 1;
// The import's columns begin after the two fixed ones: column c of BookColumns() is column 2 + c
// of the list.
constexpr int kFirstBookColumn = 2;

// A user's own INI file, opened anew at each call. QSettings cannot be copied; this works because
// the object is built directly in the caller's place. A change is written out at the latest when
// that temporary object goes.
QSettings ToolSettings() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, u"school-library"_s, u"library-tools"_s);
}

// The first field of that name. A missing field and an empty one both give an empty string.
QString FieldOf(const NamedRow &row, const QString &name) {
    for (const auto &[field, value] : row.fields) {
        if (field == name)
            return value;
    }
    return {};
}

// The caller must put the item into the table, which then owns it. Without the edit flag the text
// can still be selected.
QTableWidgetItem *Cell(const QString &text, bool editable) {
    auto *item = new QTableWidgetItem(text);
    item->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                            : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

}  // namespace

// The columns after ISBN and 来源, in the import's order. The headers, showFetched and store all
// count on the same names in the same order. ISBN is left out because it has its own fixed column.
QStringList OnlineCataloguePage::BookColumns() {
    QStringList names;
    for (const ImportColumn &column : ImportColumns(RecordKind::Books)) {
        // The day of stocking is the day of storing.
        if (column.column != Schema::Book::StockedTime && column.column != Schema::Book::Isbn)
            names << column.column;
    }
    return names;
}

OnlineCataloguePage::OnlineCataloguePage(QWidget *parent)
    : QWidget(parent),
      targets(new QPlainTextEdit(this)),
      isbnField(new QLineEdit(this)),
      lastResult(new QLabel(this)),
      bookList(new QTableWidget(0, int(kFirstBookColumn + BookColumns().size()), this)),
      storeButton(new QPushButton(u"存入图书馆"_s, this)),
      run(new CommandRun(this)) {
    setObjectName(u"OnlineCataloguePage"_s);
    targets->setObjectName(u"targets"_s);
    isbnField->setObjectName(u"isbnField"_s);
    lastResult->setObjectName(u"lastResult"_s);
    bookList->setObjectName(u"bookList"_s);
    storeButton->setObjectName(u"storeButton"_s);
    targets->setPlaceholderText(
        u"每行一个目标，按顺序查询：z3950:主机:端口/数据库 或 sru:http://主机:端口/路径"_s);
    // Loaded before textChanged is connected, so opening the page does not write the setting back.
    targets->setPlainText(ToolSettings().value(u"onlineCatalogue/targets"_s).toString());
    targets->setMaximumHeight(targets->fontMetrics().lineSpacing() * 5);
    QFont big = isbnField->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    isbnField->setFont(big);
    isbnField->setPlaceholderText(u"用扫描枪扫 ISBN 条码（或输入 ISBN，按回车）；ISBN=编号 指定图书编号"_s);
    // A QLabel left to itself guesses whether a text is rich; a record's title with something like
    // a tag in it must appear as it is.
    lastResult->setTextFormat(Qt::PlainText);
    lastResult->setWordWrap(true);
    bookList->setHorizontalHeaderLabels(QStringList{u"ISBN"_s, u"来源"_s} + BookColumns());
    bookList->verticalHeader()->hide();
    bookList->setSelectionBehavior(QAbstractItemView::SelectRows);
    bookList->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(u"目标（保存在本机的设置里）："_s, this));
    layout->addWidget(targets);
    layout->addLayout(FieldRow(this, u"ISBN："_s, isbnField));
    layout->addWidget(lastResult);
    layout->addWidget(bookList, 1);
    auto *storeRow = new QHBoxLayout;
    storeRow->addStretch(1);
    storeRow->addWidget(storeButton);
    layout->addLayout(storeRow);

    // Saved at every change, so there is no save button and nothing to lose on closing.
    connect(targets, &QPlainTextEdit::textChanged, this,
            [this] { ToolSettings().setValue(u"onlineCatalogue/targets"_s, targets->toPlainText()); });
    // The field is emptied before the scan is handled, so that the next scan does not run on from
    // this one.
    connect(isbnField, &QLineEdit::returnPressed, this, [this] {
        const QString typed = isbnField->text();
        isbnField->clear();
        takeScan(typed);
    });
    connect(storeButton, &QPushButton::clicked, this, &OnlineCataloguePage::store);
}

// Puts the scan at the end of the queue. While a query is running askNext returns at once, and the
// scan gets its turn when that query finishes.
void OnlineCataloguePage::takeScan(const QString &typed) {
    if (typed.trimmed().isEmpty())
        return;
    waiting_ << typed.trimmed();
    askNext();
}

// One ISBN at a time, each on a thread of its own with connections of its own: the window keeps
// taking scans while a slow target answers.
void OnlineCataloguePage::askNext() {
    if (waiting_.isEmpty() || run->busy())
        return;
    // The targets are read from the field for every ISBN, so a change counts from the next query
    // on. Their order in the field is their order in the request.
    std::vector<FetchTarget> chosen;
    for (const QString &line : targets->toPlainText().split(u'\n')) {
        if (line.trimmed().isEmpty())
            continue;
        QString why;
        const std::optional<FetchTarget> target = ParseFetchTarget(line.trimmed(), why);
        if (!target) {
            // One line that cannot be read stops everything, even if the other lines are good. The
            // queue is dropped too, so those ISBNs have to be scanned again once the line is
            // corrected.
            waiting_.clear();
            ShowMessage(why, MessageIcon::Exclamation, MessageButtons::Ok, kTitle);
            return;
        }
        chosen.push_back(*target);
    }
    if (chosen.empty()) {
        waiting_.clear();
        ShowMessage(u"请先在“目标”里写上要查询的联合目录。"_s, MessageIcon::Information, MessageButtons::Ok,
                    kTitle);
        return;
    }
    // The second value is the place the answer will get in the list: with 4 rows there, it is 5.
    // store numbers the lines afresh, since rows may have left the list by then.
    const FetchRequest request = FetchRequestOf(waiting_.takeFirst(), int(fetched_.size()) + 1);
    lastResult->setText(u"正在查询 %1……"_s.arg(request.isbn));
    // Shared by the run, which fills it, and the finished handler, which reads it after the run;
    // it lives until both have let go of it.
    auto answer = std::make_shared<std::vector<FetchedBook>>();
    const QDate today = Now().date();
    // Holds the handler's own connection, so that it can disconnect itself when called. Otherwise
    // the handlers of earlier ISBNs would answer every later finish and add their books again. It
    // is connected before the start, so that even a quick end is not missed.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(run, &CommandRun::finished, this, [this, answer, connection](bool) {
        disconnect(*connection);
        // A run that brought no answer adds no row. The queue goes on either way, and after the
        // row is added, so that the next request counts it.
        if (!answer->empty())
            showFetched(answer->front());
        askNext();
    });
    // Works on copies and touches no widget, since it runs on the command's thread.
    run->start([answer, request, chosen, today](CommandRun &) {
        RecordFetcher fetcher(chosen);
        *answer = FetchBooks(fetcher, {request}, today);
    });
}

// Adds one row at the end, for a book found or not. A row without a record shows the scanned ISBN
// and 没有找到, and its cells cannot be edited because store passes it over.
void OnlineCataloguePage::showFetched(const FetchedBook &fetched) {
    lastResult->setText(fetched.line);
    const int row = bookList->rowCount();
    bookList->insertRow(row);
    // The ISBN as it will be stored: the record's, else the one scanned.
    const QString isbn = fetched.row ? FieldOf(*fetched.row, Schema::Book::Isbn) : QString();
    bookList->setItem(row, kIsbnColumn,
                      Cell(isbn.isEmpty() ? fetched.request.isbn : isbn, fetched.row.has_value()));
    auto *source = Cell(fetched.row ? fetched.target : kNotFound, false);
    // lastResult is overwritten by the next scan; the tooltip keeps this row's answer readable.
    source->setToolTip(fetched.line);
    bookList->setItem(row, kSourceColumn, source);
    const QStringList columns = BookColumns();
    for (int c = 0; c < columns.size(); ++c) {
        QString value;
        // The book number comes from the request, not from the record fetched, so it is shown for
        // a book not found as well.
        if (columns[c] == Schema::Book::Number)
            value = fetched.request.number;
        else if (fetched.row)
            value = FieldOf(*fetched.row, columns[c]);
        bookList->setItem(row, kFirstBookColumn + c, Cell(value, fetched.row.has_value()));
    }
    // Keeps fetched_ as long as the list; store looks up the record by the row's number.
    fetched_.push_back(fetched);
    bookList->scrollToBottom();
}

// True when the books were stored and their rows removed. With a problem in any row nothing is
// stored, and the list stays as it is, to be corrected and stored again.
bool OnlineCataloguePage::store() {
    // The books found, each with the list's cells over its record's fields; an empty 图书编号 is
    // made as the import makes it.
    std::vector<FetchedBook> books;
    // The list row of each entry in books, needed because rows without a record are skipped:
    // found, not found, found gives 0 and 2.
    std::vector<int> rows;
    const QStringList columns = BookColumns();
    for (int row = 0; row < bookList->rowCount(); ++row) {
        const FetchedBook &fetched = fetched_[std::size_t(row)];
        if (!fetched.row)
            continue;
        // The cells are laid over a copy, so a failed store leaves fetched_ with the records as
        // they came.
        FetchedBook book = fetched;
        // Counted from 1 as the user sees the rows. A problem comes back with this number, and
        // line - 1 is the row again.
        book.request.line = row + 1;
        book.request.isbn = bookList->item(row, kIsbnColumn)->text().trimmed();
        for (int c = 0; c < columns.size(); ++c) {
            const QString value = bookList->item(row, kFirstBookColumn + c)->text().trimmed();
            // The number belongs to the request and is not a field of the record, so it takes no
            // part in the search below.
            if (columns[c] == Schema::Book::Number) {
                book.request.number = value;
                continue;
            }
            // A cell replaces its field even when it has been emptied. A column that the record
            // did not bring is added, and fields that have no column stay as fetched.
            bool set = false;
            for (auto &[field, old] : book.row->fields) {
                if (field == columns[c]) {
                    old = value;
                    set = true;
                }
            }
            if (!set)
                book.row->fields.emplace_back(columns[c], value);
        }
        // ISBN is not among BookColumns(), so its cell is laid over the record here. A record
        // without such a field gets none; the cell's ISBN then goes along in the request alone.
        for (auto &[field, old] : book.row->fields) {
            if (field == Schema::Book::Isbn)
                old = book.request.isbn;
        }
        books.push_back(std::move(book));
        rows.push_back(row);
    }
    if (books.empty()) {
        ShowMessage(u"列表里还没有找到的图书。"_s, MessageIcon::Information, MessageButtons::Ok, kTitle);
        return false;
    }
    try {
        const ImportOutcome outcome = StoreFetchedBooks(OpenLibraryConnection(), books, ImportOptions{});
        if (outcome.problemCount > 0) {
            QStringList lines;
            // The ISBN and the text are filled in by one arg() call, so a "%" sign and digit in
            // the first cannot be taken as the place for the second.
            for (const RowProblem &problem : outcome.problems)
                lines << u"第 %1 行（ISBN %2）：%3"_s.arg(problem.line)
                             .arg(bookList->item(problem.line - 1, kIsbnColumn)->text(), problem.text);
            ShowMessage(lines.join(u'\n') + u"\n\n没有存入任何图书。改正后再存。"_s, MessageIcon::Exclamation,
                        MessageButtons::Ok, kTitle);
            return false;
        }
        // What was stored leaves the list; the ISBNs not found stay, to be looked at.
        // The last first, so that the rows before keep their places.
        for (std::size_t i = rows.size(); i-- > 0;) {
            // The same index leaves both the list and fetched_. With rows 0 and 2 stored, 2 goes
            // first and then 0, and the ISBN not found, once row 1, is row 0 in both.
            bookList->removeRow(rows[i]);
            fetched_.erase(fetched_.begin() + rows[i]);
        }
        ShowMessage(u"已存入 %1 本图书。"_s.arg(outcome.stored), MessageIcon::Information, MessageButtons::Ok,
                    kTitle);
        return true;
    } catch (const DbError &e) {
        ShowMessage(u"没有存入任何图书：%1"_s.arg(e.description()), MessageIcon::Stop, MessageButtons::Ok,
                    kTitle);
        return false;
    }
}
