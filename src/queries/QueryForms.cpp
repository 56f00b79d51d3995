/*
 * Builds the shared search window and keeps its layout in step with its size. The constructor lays
 * out the search frame, the sort frame and the grid in twips, then creates a data control and the
 * model that will show its rows. Form_Load joins the two and opens the table; after that the
 * search and sort buttons act on the data control alone, and the grid follows through the model.
 * Each resize refits the grid and moves the stored place of the data control with it.
 */
#include "queries/QueryForms.h"

#include "core/DataControl.h"
#include "db/Schema.h"
#include "forms/FormSupport.h"
#include "notices/ShowMessage.h"
#include "queries/QueryCommands.h"
#include "queries/RecordsetModel.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

int NonNegativeTwips(double twips) {
    return std::max(0, int(std::lround(twips)));
}

// The returned size is the one computed in twips, before the conversion back to pixels, so
// positions derived from it don't pick up that second rounding. With margins of 700 and 3000, an
// outer size of 8700 by 6000 twips gives 8000 by 3000; an outer width of 600 gives 0.
std::optional<QSize> FitGridToWindow(const QWidget *form, QTableView *grid, int widthMargin,
                                     int heightMargin) {
    if (IsMinimized(form))
        return std::nullopt;
    const QSize outer = OuterSize(form);
    const int width = NonNegativeTwips(PixelsToTwipsX(outer.width()) - widthMargin);
    const int height = NonNegativeTwips(PixelsToTwipsY(outer.height()) - heightMargin);
    grid->resize(TwipsToPixelsX(width), TwipsToPixelsY(height));
    return QSize(width, height);
}

QComboBox *PromptCombo(const QString &name, const QString &prompt, const QStringList &entries,
                       QWidget *parent) {
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(true);
    // Typed texts never join the list: only the entries name a column.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(entries);
    // Adding entries to an empty combo box selects the first one. Dropping the selection also
    // clears the edit text, so the prompt has to be set after this call.
    combo->setCurrentIndex(-1);
    combo->setEditText(prompt);
    return combo;
}

SearchForm::SearchForm(const Texts &texts, SearchCommand search, QWidget *parent)
    : WorkingWindow(parent), sortColumns_(texts.sortColumns), search_(std::move(search)) {
    setObjectName(texts.objectName);
    setWindowTitle(texts.caption);

    Frame1 = new QGroupBox(texts.searchFrame, this);
    Frame1->setObjectName(u"Frame1"_s);
    PlaceInTwips(Frame1, 240, 120, 7800, 855);
    Text1 = PlacedField(Frame1, u"Text1"_s, QRect(240, 360, 3200, 360));
    Combo1 = PromptCombo(u"Combo1"_s, texts.searchPrompt, texts.searchColumns, Frame1);
    PlaceInTwips(Combo1, 3600, 360, 2400, 360);
    Command1 = new QPushButton(texts.searchButton, Frame1);
    Command1->setObjectName(u"Command1"_s);
    Command1->setDefault(true);
    PlaceInTwips(Command1, 6240, 330, 1300, 420);

    Frame2 = new QGroupBox(u"排序方式"_s, this);
    Frame2->setObjectName(u"Frame2"_s);
    PlaceInTwips(Frame2, 240, 1080, 7800, 855);
    Option1 = new QRadioButton(u"升序"_s, Frame2);
    Option1->setObjectName(u"Option1"_s);
    PlaceInTwips(Option1, 240, 390, 1000, 300);
    Option2 = new QRadioButton(u"降序"_s, Frame2);
    Option2->setObjectName(u"Option2"_s);
    PlaceInTwips(Option2, 1300, 390, 1000, 300);
    Combo2 = PromptCombo(u"Combo2"_s, u"请选择排序方式"_s, texts.sortColumns, Frame2);
    PlaceInTwips(Combo2, 2400, 360, 3600, 360);
    // The fields have no labels: a screen reader names them after their frames.
    NameField(Text1, u"查找内容"_s);
    NameField(Combo1, texts.searchFrame);
    NameField(Combo2, Frame2->title());
    Command2 = new QPushButton(u"排序"_s, Frame2);
    Command2->setObjectName(u"Command2"_s);
    // A focused button takes Enter itself; elsewhere Enter presses the default button.
    Command2->setAutoDefault(true);
    PlaceInTwips(Command2, 6240, 330, 1300, 420);

    dg = new QTableView(this);
    dg->setObjectName(u"dg"_s);
    PlaceInTwips(dg, 240, 2040, 7800, 3000);
    SetUpRecordGrid(dg, true);

    Adodc1 = new DataControl(this);
    Adodc1->setObjectName(u"Adodc1"_s);
    Adodc1->setCommandType(DataControl::CommandType::Table);
    Adodc1->setLockType(LockType::ReadOnly);  // the search windows never write
    Adodc1->setRecordSource(texts.table);

    connect(Command1, &QPushButton::clicked, this, &SearchForm::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &SearchForm::Command2_Click);

    model_ = new RecordsetModel(this);
}

// The connection string must be set before Refresh, and the model is bound first so that it is
// already listening when the rows arrive.
void SearchForm::Form_Load() {
    Adodc1->setConnectionString(LibraryFilePath());
    model_->bindTo(Adodc1);
    BindRecordGrid(dg, model_);
    // Binding the grid opens the data control's record source.
    try {
        Adodc1->Refresh();
    } catch (const DbError &failure) {
        // The window stays open with an empty grid, as the data control itself would leave it.
        BareErrorNotice(failure);
    }
}

// The combo's text is handed over as it stands: if nothing was chosen it is still the prompt,
// which the search command receives as the column.
void SearchForm::Command1_Click() {
    search_(*Adodc1, Combo1->currentText(), Text1->text());
}

void SearchForm::Command2_Click() {
    // Neither option button is checked at the start, and only Option2 is read, so no choice counts
    // the same as Option1.
    Queries::SortRows(*Adodc1, sortColumns_, Combo2->currentText(), Option2->isChecked());
}

void SearchForm::Form_Resize() {
    const std::optional<QSize> grid = FitGridToWindow(this, dg, 700, 3000);
    if (!grid)
        return;
    // The hidden data control stands centred under the grid.
    dataControlPlace_.moveTo((grid->width() - DataControlWidth) / 2,
                             NonNegativeTwips(PixelsToTwipsY(dg->y())) + grid->height() + 40);
}

void SearchForm::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    Form_Resize();
}

void SearchForm::keyPressEvent(QKeyEvent *event) {
    // Only a key that PressOnEnter did not take for Command1 goes on to the default handling.
    if (!PressOnEnter(event, Command1))
        QWidget::keyPressEvent(event);
}
