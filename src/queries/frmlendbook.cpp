/*
 * Shows the loans in a grid and replaces them with the result of a search. The window owns up to
 * two record sets, the one read at load and the latest search's, and the model asks shownRows
 * which to show. Because the model only borrows the set, every change follows one order: put the
 * new state in place, reload the model, then let the old set go.
 */
#include "queries/frmlendbook.h"

#include "core/OpenLibrary.h"
#include "db/Schema.h"
#include "db/Statements.h"
#include "forms/FormSupport.h"
#include "notices/ShowMessage.h"
#include "queries/QueryCommands.h"
#include "queries/QueryForms.h"
#include "queries/RecordsetModel.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

using namespace Qt::Literals::StringLiterals;

frmlendbook::frmlendbook(QWidget *parent) : WorkingWindow(parent) {
    setObjectName(u"frmlendbook"_s);
    setWindowTitle(u"借阅情况"_s);

    Frame1 = new QGroupBox(u"查询方式"_s, this);
    Frame1->setObjectName(u"Frame1"_s);
    PlaceInTwips(Frame1, 240, 120, 7800, 855);
    Text1 = PlacedField(Frame1, u"Text1"_s, QRect(240, 360, 3200, 360));
    Combo1 = PromptCombo(u"Combo1"_s, u"请选择查找方式"_s, Queries::LoanSearchColumns, Frame1);
    PlaceInTwips(Combo1, 3600, 360, 2400, 360);
    NameField(Text1, u"查找内容"_s);
    NameField(Combo1, Frame1->title());
    Command1 = PlainButton(Frame1, u"Command1"_s, u"查找"_s, QRect(6240, 330, 1300, 420));
    connect(Command1, &QPushButton::clicked, this, &frmlendbook::Command1_Click);

    dg = new QTableView(this);
    dg->setObjectName(u"dg"_s);
    PlaceInTwips(dg, 240, 1200, 7800, 3000);
    SetUpRecordGrid(dg, false);
    model_ = new RecordsetModel(this);
    // Setting the source reloads at once; no set is open yet, so the grid starts empty.
    model_->setSource([this] { return shownRows(); });
    BindRecordGrid(dg, model_);
}

frmlendbook::~frmlendbook() {
    // The grid must not outlive the rows it shows.
    model_->setSource({});
}

const Recordset *frmlendbook::shownRows() const {
    // A search result takes precedence even when it has no rows, so an empty result shows an empty
    // grid, not the full list.
    return searchSet_ ? searchSet_.get() : rowSet_.get();
}

void frmlendbook::Form_Load() {
    try {
        conn_ = OpenLibraryConnection();
        rowSet_ = std::make_unique<Recordset>(OpenRecords(conn_, Sql::AllRows(Schema::Table::Loan), {},
                                                          CursorLocation::Client, LockType::ReadOnly));
    } catch (const DbError &failure) {
        FatalFailureReport(failure);
    }
    model_->reload();
}

void frmlendbook::Command1_Click() {
    std::optional<Recordset> found = Queries::SearchLoans(conn_, Combo1->currentText(), Text1->text());
    // Without a result set the grid keeps what it showed before.
    if (!found)
        return;
    // The grid moves to the new set before the old one goes.
    std::unique_ptr<Recordset> previous = std::move(searchSet_);
    searchSet_ = std::make_unique<Recordset>(std::move(*found));
    model_->reload();
}

void frmlendbook::Form_Resize() {
    FitGridToWindow(this, dg, 1700, 3000);
}

void frmlendbook::Form_QueryUnload() {
    conn_.reset();
    // Moving both sets into locals makes shownRows return null, so the reload empties the grid
    // while the rows still exist. They are freed when the function ends.
    std::unique_ptr<Recordset> rows = std::move(rowSet_);
    std::unique_ptr<Recordset> found = std::move(searchSet_);
    model_->reload();
}

void frmlendbook::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    Form_Resize();
}

void frmlendbook::closeEvent(QCloseEvent *event) {
    Form_QueryUnload();
    event->accept();
}
