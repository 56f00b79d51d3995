/*
 * Lets the user choose books or readers, shows the first page of labels or cards, and writes them
 * all to a PDF. Reading goes two ways. showPreview reads on the window's thread and keeps the
 * result in picked_, and paintPreview paints from that as long as havePicked_ holds. writeTo
 * copies what the widgets say and reads again on the command's thread, so the PDF never depends on
 * an earlier preview. arrange keeps the enabled fields and the range of startAt in step with the
 * choices.
 */
#include "librarytools/LabelsPage.h"

#include "core/Clock.h"
#include "core/OpenLibrary.h"
#include "librarytools/CommandRun.h"
#include "librarytools/SavedFile.h"
#include "librarytools/WorkBar.h"
#include "notices/ShowMessage.h"
#include "setup/LibraryLocation.h"
#include "transfer/OutputFile.h"
#include "transfer/TransferError.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kTitle = u"标签与借书证"_s;
constexpr int kPreviewWidth = 840;  // pixels of the A4 page, shown at half size

// Compared with selection's current index, so the order must be that of the texts the constructor
// adds: 0 is 全部图书, 3 is 编号列表.
enum Selection { All, Range, Since, List };

// Gives the widget back with its own type, so that a member can be made and named in one
// initializer.
template <class T>
T *Named(T *widget, const QString &name) {
    widget->setObjectName(name);
    return widget;
}

}  // namespace

// run must be made before work, which is given it; the header declares them in that order. The
// signals are connected after the widgets are filled, so filling them does not call the handlers,
// and arrange() at the end sets the first state.
LabelsPage::LabelsPage(QWidget *parent)
    : QWidget(parent),
      forBooks(Named(new QRadioButton(u"图书条码标签"_s, this), u"forBooks"_s)),
      forCards(Named(new QRadioButton(u"读者借书证"_s, this), u"forCards"_s)),
      selection(Named(new QComboBox(this), u"selection"_s)),
      fromNumber(Named(new QLineEdit(this), u"fromNumber"_s)),
      toNumber(Named(new QLineEdit(this), u"toNumber"_s)),
      addedSince(Named(new QDateEdit(this), u"addedSince"_s)),
      numberList(Named(new QPlainTextEdit(this), u"numberList"_s)),
      sheetLayout(Named(new QComboBox(this), u"sheetLayout"_s)),
      startAt(Named(new QSpinBox(this), u"startAt"_s)),
      className(Named(new QLineEdit(this), u"className"_s)),
      previewButton(Named(new QPushButton(u"预览"_s, this), u"previewButton"_s)),
      writePdf(Named(new QPushButton(u"写出 PDF…"_s, this), u"writePdf"_s)),
      preview(Named(new QLabel(this), u"preview"_s)),
      previewText(Named(new QLabel(this), u"previewText"_s)),
      saved(new SavedFile(this)),
      run(new CommandRun(this)),
      work(new WorkBar(run, this)) {
    setObjectName(u"LabelsPage"_s);
    forBooks->setChecked(true);
    auto *kinds = new QButtonGroup(this);
    kinds->addButton(forBooks);
    kinds->addButton(forCards);
    selection->addItems({u"全部图书"_s, u"编号范围"_s, u"某天以后入库的"_s, u"编号列表"_s});
    addedSince->setCalendarPopup(true);
    addedSince->setDisplayFormat(u"yyyy-MM-dd"_s);
    // One month back; where that month is shorter the day moves to its end, so 31 May gives 30
    // April.
    addedSince->setDate(Now().date().addMonths(-1));
    numberList->setPlaceholderText(u"每行一个图书编号（可以用扫描枪扫）"_s);
    // The text is for reading only. The sheet's name goes along as the item's data, and sheet()
    // finds the layout again by it.
    for (const LabelSheet &sheet : LabelSheets())
        sheetLayout->addItem(u"%1 × %2（每张 %3 × %4 毫米）"_s.arg(sheet.columns)
                                 .arg(sheet.rows)
                                 .arg(sheet.width)
                                 .arg(sheet.height),
                             sheet.name);
    className->setPlaceholderText(u"不填：所有读者"_s);
    preview->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // Half the page's pixels where there is room, a third at the least (a large desk font takes
    // the width for the choices).
    preview->setMinimumSize(kPreviewWidth / 3, int(kPreviewWidth / 3.0 * 297.0 / 210));
    previewText->setWordWrap(true);

    auto *books = new QGroupBox(u"图书"_s, this);
    books->setObjectName(u"booksBox"_s);
    auto *bookForm = new QFormLayout(books);
    bookForm->addRow(u"哪些图书："_s, selection);
    auto *range = new QHBoxLayout;
    range->addWidget(fromNumber);
    range->addWidget(new QLabel(u"到"_s, books));
    range->addWidget(toNumber);
    bookForm->addRow(u"编号从："_s, range);
    bookForm->addRow(u"入库日期从："_s, addedSince);
    bookForm->addRow(u"编号列表："_s, numberList);
    bookForm->addRow(u"标签纸："_s, sheetLayout);
    bookForm->addRow(u"从第几张标签开始："_s, startAt);
    auto *cards = new QGroupBox(u"借书证"_s, this);
    cards->setObjectName(u"cardsBox"_s);
    auto *cardForm = new QFormLayout(cards);
    cardForm->addRow(u"班级："_s, className);

    auto *left = new QVBoxLayout;
    auto *kindRow = new QHBoxLayout;
    kindRow->addWidget(forBooks);
    kindRow->addWidget(forCards);
    kindRow->addStretch(1);
    left->addLayout(kindRow);
    left->addWidget(books);
    left->addWidget(cards);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(previewButton);
    buttons->addWidget(writePdf);
    buttons->addWidget(saved, 1);
    left->addLayout(buttons);
    left->addWidget(work);
    left->addStretch(1);
    auto *right = new QVBoxLayout;
    right->addWidget(previewText);
    right->addWidget(preview, 1);
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(left, 3);
    layout->addLayout(right, 2);

    // The two buttons exclude each other, so this one signal covers a switch either way. picked_
    // holds books or cards, not both, so after a switch it must not be painted until 预览 has read
    // again.
    connect(forBooks, &QRadioButton::toggled, this, [this] {
        havePicked_ = false;
        arrange();
    });
    // Another way of choosing makes the books read before out of date. The text fields and the
    // date have no handler: what they hold is taken when 预览 or 写出 PDF is pressed.
    connect(selection, &QComboBox::currentIndexChanged, this, [this] {
        havePicked_ = false;
        arrange();
    });
    // arrange comes first, so that startAt fits the new sheet before the painting. From a sheet of
    // 24 labels to one of 10, a start at 20 becomes 10. The books themselves stay as read; no new
    // reading is needed.
    connect(sheetLayout, &QComboBox::currentIndexChanged, this, [this] {
        arrange();
        paintPreview();
    });
    connect(startAt, &QSpinBox::valueChanged, this, &LabelsPage::paintPreview);
    connect(previewButton, &QPushButton::clicked, this, &LabelsPage::showPreview);
    connect(writePdf, &QPushButton::clicked, this, [this] {
        const QString name = forBooks->isChecked() ? u"图书标签-%1.pdf"_s : u"借书证-%1.pdf"_s;
        const QString file = AskSaveFile(this, u"PDF 存到"_s,
                                         name.arg(Now().date().toString(u"yyyy-MM-dd"_s)), u"PDF (*.pdf)"_s);
        // An empty name means that no file was chosen, and nothing is started.
        if (!file.isEmpty())
            writeTo(file);
    });
    // Gives back the buttons that writeTo disabled. The text of a finished PDF is not set here but
    // by the run itself, since this signal tells only whether it was cancelled.
    connect(run, &CommandRun::finished, this, [this](bool cancelled) {
        writePdf->setEnabled(true);
        previewButton->setEnabled(true);
        if (cancelled)
            saved->said->setText(u"已取消，没有写出 PDF。"_s);
    });
    // Without this first call startAt would keep the spin box's own range, 0 to 99, and fields the
    // choice does not use would be open.
    arrange();
}

// Opens the fields that the present choice reads and closes the others, which keep their text for
// a later switch back. The first label can be any place on the sheet: 3 columns by 8 rows allow 1
// to 24. A start beyond the new range is pulled in by the spin box, and its signal then calls
// paintPreview.
void LabelsPage::arrange() {
    const bool books = forBooks->isChecked();
    const int way = selection->currentIndex();
    // The list's type is written out because the three pointers have different types and none
    // could be deduced.
    for (QWidget *w : std::initializer_list<QWidget *>{selection, sheetLayout, startAt})
        w->setEnabled(books);
    fromNumber->setEnabled(books && way == Range);
    toNumber->setEnabled(books && way == Range);
    addedSince->setEnabled(books && way == Since);
    numberList->setEnabled(books && way == List);
    className->setEnabled(!books);
    const LabelSheet s = sheet();
    startAt->setRange(1, s.columns * s.rows);
}

// A name that is not known, or no current item, gives the first sheet. That fallback is worked out
// on every call, even when the name is found, so LabelSheets() must never be empty.
LabelSheet LabelsPage::sheet() const {
    return LabelSheetNamed(sheetLayout->currentData().toString()).value_or(LabelSheets().front());
}

// Fills in only what the chosen way uses; the rest keeps its defaults, even when the closed fields
// still hold text. 全部图书 leaves the whole selection at its defaults.
BookSelection LabelsPage::bookSelection() const {
    BookSelection chosen;
    switch (selection->currentIndex()) {
        case Range:
            chosen.from = fromNumber->text().trimmed();
            chosen.to = toNumber->text().trimmed();
            break;
        case Since:
            chosen.addedSince = addedSince->date();
            break;
        case List: {
            QStringList numbers;
            // Blank lines are dropped, such as the one left by the Enter after the last scan:
            // "1001", "", " 1002 " gives 1001 and 1002. A number entered twice stays twice.
            for (const QString &line : numberList->toPlainText().split(u'\n')) {
                if (!line.trimmed().isEmpty())
                    numbers << line.trimmed();
            }
            chosen.numbers = numbers;
            break;
        }
        default:
            break;
    }
    return chosen;
}

// Fills one of the two lists and leaves the other empty, so whoever uses the result must go by the
// same radio button. Numbers that the library does not have are gathered in unknown, for books
// alone.
LabelsPage::Picked LabelsPage::read() const {
    Picked picked;
    const ConnectionPtr conn = OpenLibraryConnection();
    if (forBooks->isChecked())
        picked.books = ReadBookLabels(conn, bookSelection(), picked.unknown);
    else
        picked.cards = ReadReaderCards(conn, className->text().trimmed());
    return picked;
}

// Reads on the window's thread, so the window waits for the library. When the reading fails,
// picked_ and havePicked_ are as they were, because read() throws before anything is assigned, and
// the earlier picture stays.
void LabelsPage::showPreview() {
    if (forBooks->isChecked() && selection->currentIndex() == Range &&
        (fromNumber->text().trimmed().isEmpty() || toNumber->text().trimmed().isEmpty())) {
        ShowMessage(u"请填写编号范围的两头。"_s, MessageIcon::Information, MessageButtons::Ok, kTitle);
        return;
    }
    try {
        picked_ = read();
        havePicked_ = true;
    } catch (const DbError &e) {
        ShowMessage(e.description(), MessageIcon::Stop, MessageButtons::Ok, kTitle);
        return;
    }
    paintPreview();
}

// Shows the kept picture smaller by giving a copy a higher pixel ratio, with no new painting. The
// ratio is 840 over the width of its place, held between 2 and 3: a place of 420 or more shows it
// 420 wide, one of 300 gives 2.8 and 300 wide, one of 280 or less shows it 280 wide. The copy
// leaves previewImage_ at its full 840 pixels for callers. A width of 0 counts as 1, against
// dividing by zero.
void LabelsPage::fitPreview() {
    if (previewImage_.isNull())
        return;
    QImage shown = previewImage_;
    shown.setDevicePixelRatio(std::clamp(double(kPreviewWidth) / std::max(preview->width(), 1), 2.0, 3.0));
    preview->setPixmap(QPixmap::fromImage(shown));
}

void LabelsPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fitPreview();
}

// Paints from picked_ without reading the library, so it can run at every change of the sheet or
// the start. Before the first 预览, and after a switch that dropped the data, it does nothing.
void LabelsPage::paintPreview() {
    if (!havePicked_)
        return;
    // 840 by 1188 pixels, the proportions of A4 (210 by 297 mm). The page is painted apart and
    // kept only on success, so a TransferError leaves the former picture and text in place.
    QImage page(kPreviewWidth, int(kPreviewWidth * 297.0 / 210), QImage::Format_RGB32);
    int shown = 0;
    try {
        shown = forBooks->isChecked() ? PaintBookLabelsPreview(picked_.books, sheet(), startAt->value(), page)
                                      : PaintReaderCardsPreview(picked_.cards, page);
    } catch (const TransferError &e) {
        ShowMessage(e.message(), MessageIcon::Stop, MessageButtons::Ok, kTitle);
        return;
    }
    previewImage_ = page;
    fitPreview();
    const qint64 all = forBooks->isChecked() ? qint64(picked_.books.size()) : qint64(picked_.cards.size());
    QString text = u"第一页：%1 张，一共 %2 张。"_s.arg(shown).arg(all);
    // Unknown numbers are only named here and the found books are still shown; writeTo writes
    // nothing when there are some.
    if (!picked_.unknown.isEmpty())
        text += u"图书馆里没有的编号：%1。"_s.arg(picked_.unknown.join(u'、'));
    previewText->setText(text);
}

// Takes everything it needs from the widgets before the run starts, because widgets may be used on
// the window's thread only. Later changes in the window therefore do not reach a PDF being
// written. Both buttons stay disabled until finished, so that no second run is started from them.
void LabelsPage::writeTo(const QString &file) {
    saved->clear();
    writePdf->setEnabled(false);
    previewButton->setEnabled(false);
    const bool books = forBooks->isChecked();
    work->begin(books ? u"正在写图书标签"_s : u"正在写借书证"_s, u"张"_s);
    // What to print is read on the command's thread, on a connection of its own.
    const BookSelection chosen = bookSelection();
    const QString chosenClass = className->text().trimmed();
    const LabelSheet layout = sheet();
    const int first = startAt->value();
    // Captured by value, books too: this function returns while the run goes on, and the user may
    // switch the radio button meanwhile.
    run->start([this, file, books, chosen, chosenClass, layout, first](CommandRun &command) {
        // Hands the command's answer back to the writer, which reports an early end as
        // written.stopped.
        const auto progress = [&](qint64 done, qint64 total) { return command.progress(done, total); };
        try {
            const ConnectionPtr conn = OpenLibraryConnection();
            QString said;
            if (books) {
                QStringList unknown;
                const std::vector<BookLabel> labels = ReadBookLabels(conn, chosen, unknown);
                // Asked before the empty list, so that a list of nothing but wrong numbers names
                // them instead of saying that there are no books.
                if (!unknown.isEmpty()) {
                    ShowMessage(u"图书馆里没有这些编号：%1。没有写出标签。"_s.arg(unknown.join(u'、')),
                                MessageIcon::Exclamation, MessageButtons::Ok, kTitle);
                    return;
                }
                // Settled before the OutputFile is made, so that an empty choice never gets as far
                // as the file.
                if (labels.empty()) {
                    ShowMessage(u"没有要印标签的图书。"_s, MessageIcon::Information, MessageButtons::Ok,
                                kTitle);
                    return;
                }
                OutputFile out(file, LibraryLocation().ownFiles());
                const LabelsWritten written = WriteBookLabels(labels, layout, first, out, progress);
                // Returning here skips saved->written, so that a stopped run is not announced as a
                // PDF written.
                if (written.stopped) {
                    command.markCancelled();
                    return;
                }
                // The path is put in last: a "%1" in a file name would be taken for a place by any
                // arg() after it.
                said = u"已写出 %1 张图书标签（%2 页，每页 %3 × %4）到 %5。"_s.arg(written.labels)
                           .arg(written.pages)
                           .arg(layout.columns)
                           .arg(layout.rows)
                           .arg(QDir::toNativeSeparators(file));
            } else {
                // An empty class stands for all readers, which is why the message for no cards has
                // two forms.
                const std::vector<ReaderCard> cards = ReadReaderCards(conn, chosenClass);
                if (cards.empty()) {
                    ShowMessage(chosenClass.isEmpty() ? u"图书馆里还没有读者。"_s
                                                      : u"班级“%1”没有读者。"_s.arg(chosenClass),
                                MessageIcon::Information, MessageButtons::Ok, kTitle);
                    return;
                }
                OutputFile out(file, LibraryLocation().ownFiles());
                const LabelsWritten written = WriteReaderCards(cards, out, progress);
                if (written.stopped) {
                    command.markCancelled();
                    return;
                }
                said = u"已写出 %1 张借书证（%2 页）到 %3。"_s.arg(written.labels)
                           .arg(written.pages)
                           .arg(QDir::toNativeSeparators(file));
            }
            // The run is on another thread and saved belongs to the window, so the call is passed
            // to the page's thread. It holds copies of the text and the path, since it may run
            // after this function has ended.
            QMetaObject::invokeMethod(this, [this, said, file] { saved->written(said, file); });
        } catch (const DbError &e) {
            ShowMessage(e.description(), MessageIcon::Stop, MessageButtons::Ok, kTitle);
        } catch (const TransferError &e) {
            ShowMessage(e.message(), MessageIcon::Stop, MessageButtons::Ok, kTitle);
        }
    });
}
