/*
 * Serves a borrowed record set to a table view and sizes the view's columns to its values. The
 * model owns no rows: it asks its source for a pointer on every reload or reorder and keeps its
 * own counts and column names, which tell it how much of the view must be rebuilt. When rows are
 * replaced it emits rowsReloaded, and a bound grid answers by queuing one column fit. That fit
 * measures a limited sample of rows, so its cost stays bounded for large sets.
 */
#include "queries/RecordsetModel.h"

#include "core/DataControl.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>

#include <algorithm>

RecordsetModel::RecordsetModel(QObject *parent) : QAbstractTableModel(parent) {}

void RecordsetModel::setSource(Source source) {
    source_ = std::move(source);
    reload();
}

void RecordsetModel::bindTo(DataControl *control) {
    connect(control, &DataControl::rowsChanged, this, &RecordsetModel::reload);
    connect(control, &DataControl::rowsReordered, this, &RecordsetModel::reorder);
    // The source keeps the bare pointer, so the control must still exist whenever the model
    // reloads or reorders.
    setSource([control]() -> const Recordset * { return control->rows(); });
}

// Compares the new set's columns with the remembered names to choose the cheaper path. A change in
// number, name or order of columns resets the whole model; otherwise the old rows are removed and
// the new ones inserted, which leaves the header and its sections alone. The owner must keep the
// old set alive until this returns, since views may still read it while the removal is announced.
void RecordsetModel::reload() {
    const Recordset *next = source_ ? source_() : nullptr;
    const int columns = next ? next->columnCount() : 0;
    bool sameColumns = columns == columnCount_;
    for (int c = 0; sameColumns && c < columns; ++c)
        sameColumns = next->columnName(c) == columnNames_[c];
    if (!sameColumns) {
        QStringList names;
        for (int c = 0; c < columns; ++c)
            names << next->columnName(c);
        beginResetModel();
        rows_ = next;
        rowCount_ = next ? next->RecordCount() : 0;
        columnCount_ = int(names.size());
        columnNames_ = names;
        endResetModel();
        Q_EMIT rowsReloaded();
        return;
    }
    // The same columns: only the rows are replaced.
    if (rowCount_ > 0) {
        beginRemoveRows({}, 0, rowCount_ - 1);
        rows_ = next;
        // The count must already be zero when endRemoveRows tells the views, because they ask for
        // rowCount again at that point.
        rowCount_ = 0;
        endRemoveRows();
    }
    rows_ = next;
    const int count = next ? next->RecordCount() : 0;
    // The last index is inclusive, so three rows are announced as 0 to 2. An empty set would give
    // 0 to -1, which is not a valid range, hence the check.
    if (count > 0) {
        beginInsertRows({}, 0, count - 1);
        rowCount_ = count;
        endInsertRows();
    }
    Q_EMIT rowsReloaded();
}

void RecordsetModel::reorder() {
    // Only the rows moved: the column header has nothing to redo.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The pointer is fetched again but the counts are not, so the source must hold exactly as many
    // rows and columns as at the last reload.
    rows_ = source_ ? source_() : nullptr;
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int RecordsetModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : rowCount_;
}

int RecordsetModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

QVariant RecordsetModel::data(const QModelIndex &index, int role) const {
    // The bounds are the model's own counts rather than the set's, so a view sees only rows that
    // have been announced to it.
    if (role != Qt::DisplayRole || !rows_ || !index.isValid() || index.row() >= rowCount_ ||
        index.column() >= columnCount_)
        return {};
    return rows_->cellText(index.row(), index.column());
}

QVariant RecordsetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return QString();  // a blank row selector, not a row number
    if (!rows_ || section < 0 || section >= columnCount_)
        return {};
    return rows_->columnName(section);
}

Qt::ItemFlags RecordsetModel::flags(const QModelIndex &index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

namespace {

// What the grid's delegate lays out around a value's text, and the grid line: the width a cell
// needs beyond its text's advance.
int CellMargins(const QTableView *grid) {
    const QAbstractItemModel *model = grid->model();
    const QModelIndex cell =
        model->rowCount() > 0 && model->columnCount() > 0 ? model->index(0, 0) : QModelIndex();
    const QString text = cell.data().toString();
    QStyleOptionViewItem option;
    option.initFrom(grid);
    option.font = grid->font();
    option.fontMetrics = grid->fontMetrics();
    const int hint = cell.isValid() ? grid->itemDelegate()->sizeHint(option, cell).width() : 0;
    // The delegate's width hint less the text's own advance leaves the padding. Without a cell
    // both are zero and the style's minimum below applies: a focus margin of 2 gives 4 * (2 + 1) +
    // 1 = 13 pixels.
    const int margins = hint - grid->fontMetrics().horizontalAdvance(text);
    return std::max(margins,
                    4 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1)) +
           1;
}

// Shows a value whole in its tool tip when the column is too narrow for it.
class WholeValueTips : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override {
        if (event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        // The delegate's full width hint is compared with the cell's actual width, so a value that
        // fits gets no tip and any tip left from another cell is hidden.
        if (sizeHint(option, index).width() > option.rect.width())
            QToolTip::showText(event->globalPos(), index.data().toString(), view->viewport(), option.rect);
        else
            QToolTip::hideText();
        return true;
    }
};

// Rows measured for the columns' widths: those at the top, which the operator sees first, and
// an even sample of the rest; never every row of a large set.
std::vector<int> MeasuredRows(int rowCount) {
    constexpr int kTop = 60;
    constexpr int kSample = 140;
    std::vector<int> rows;
    rows.reserve(kTop + kSample + 2);
    for (int r = 0; r < std::min(rowCount, kTop); ++r)
        rows.push_back(r);
    if (rowCount > kTop) {
        // For 1000 rows the step is 940 / 140 = 6, which takes rows 60, 66 and so on up to 996.
        // Integer division rounds the step down, so the sample can exceed kSample: 339 rows give a
        // step of 1 and 279 sampled rows.
        const int step = std::max(1, (rowCount - kTop) / kSample);
        for (int r = kTop; r < rowCount; r += step)
            rows.push_back(r);
        // The last row may already be in the sample; measuring it twice does not change a maximum.
        rows.push_back(rowCount - 1);
    }
    return rows;
}

}  // namespace

void FitColumnsToValues(QTableView *grid) {
    const QAbstractItemModel *model = grid->model();
    if (!model)
        return;
    const QFontMetrics cells = grid->fontMetrics();
    QHeaderView *header = grid->horizontalHeader();
    const QFontMetrics heads = header->fontMetrics();
    const int headMargins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 2;
    const int cellMargins = CellMargins(grid);
    const int cap = cells.horizontalAdvance(QString(MaxColumnCharacters, QChar(0x56fe))) + cellMargins;
    const std::vector<int> rows = MeasuredRows(model->rowCount());
    for (int c = 0; c < model->columnCount(); ++c) {
        // The header's width is the starting point and is not capped. With a header of 500 pixels,
        // a cap of 400 and a value of 700, the column becomes 500 wide.
        int widest = heads.horizontalAdvance(model->headerData(c, Qt::Horizontal).toString()) + headMargins;
        for (const int r : rows) {
            const int width = cells.horizontalAdvance(model->index(r, c).data().toString()) + cellMargins;
            widest = std::max(widest, std::min(width, cap));
        }
        header->resizeSection(c, widest);
    }
}

void BindRecordGrid(QTableView *grid, RecordsetModel *model) {
    grid->setModel(model);
    // At the next turn of the event loop, before the grid paints: the command that replaced the
    // rows (a search, say) returns at once, and several replacements in a row are fitted once.
    const auto fitSoon = [grid] {
        // The flag lives on the grid as a dynamic property, so further reloads before the queued
        // call runs add no second one. It is cleared before fitting so that a later reload can
        // queue again.
        if (grid->property("fitPending").toBool())
            return;
        grid->setProperty("fitPending", true);
        // The grid is the context object: if it is destroyed first, the queued call is dropped.
        QMetaObject::invokeMethod(
            grid,
            [grid] {
                grid->setProperty("fitPending", false);
                FitColumnsToValues(grid);
            },
            Qt::QueuedConnection);
    };
    QObject::connect(model, &RecordsetModel::rowsReloaded, grid, fitSoon);
    // Rows loaded before the binding sent their signal unheard, so the first fit is requested
    // here.
    fitSoon();
}

void SetUpRecordGrid(QTableView *grid, bool rowSelectors) {
    // A view does not take ownership of its delegate; the grid is passed as parent so that the
    // delegate is deleted with it.
    grid->setItemDelegate(new WholeValueTips(grid));
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSortingEnabled(false);
    grid->setWordWrap(false);
    QHeaderView *rows = grid->verticalHeader();
    // Fixed sections of one default height spare the view from asking for each row's size.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    rows->setVisible(rowSelectors);
    if (rowSelectors)
        rows->setFixedWidth(grid->fontMetrics().height());
    QHeaderView *columns = grid->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setHighlightSections(false);
}
