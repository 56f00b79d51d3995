#include "queries/RecordsetModel.h"

#include "db/DataControl.h"

#include <QHeaderView>
#include <QTableView>

RecordsetModel::RecordsetModel(QObject *parent) : QAbstractTableModel(parent) {}

void RecordsetModel::setSource(Source source) {
    source_ = std::move(source);
    reload();
}

void RecordsetModel::bindTo(DataControl *control) {
    connect(control, &DataControl::rowsChanged, this, &RecordsetModel::reload);
    connect(control, &DataControl::rowsReordered, this, &RecordsetModel::reorder);
    setSource([control]() -> const Recordset * { return control->rows(); });
}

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
        return;
    }
    // The same columns: only the rows are replaced.
    if (rowCount_ > 0) {
        beginRemoveRows({}, 0, rowCount_ - 1);
        rows_ = next;
        rowCount_ = 0;
        endRemoveRows();
    }
    rows_ = next;
    const int count = next ? next->RecordCount() : 0;
    if (count > 0) {
        beginInsertRows({}, 0, count - 1);
        rowCount_ = count;
        endInsertRows();
    }
}

void RecordsetModel::reorder() {
    // Only the rows moved: the column header has nothing to redo.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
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

void SetUpRecordGrid(QTableView *grid, bool rowSelectors) {
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSortingEnabled(false);
    grid->setWordWrap(false);
    QHeaderView *rows = grid->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    rows->setVisible(rowSelectors);
    if (rowSelectors)
        rows->setFixedWidth(grid->fontMetrics().height());
    QHeaderView *columns = grid->horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setHighlightSections(false);
}
