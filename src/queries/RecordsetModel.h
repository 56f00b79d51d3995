#pragma once
// The table model behind every query grid: one row per record of a held record set, one column per
// column in the set's own order, headed by the column name. Read-only. Cells are turned into text
// only when the view asks for them, so a large set costs nothing until it is drawn.

#include "db/Store.h"

#include <QAbstractTableModel>

#include <functional>

class DataControl;
class QTableView;

class RecordsetModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // Where the rows come from: asked again after every reload, so the model never keeps a set
    // that its owner has let go.
    using Source = std::function<const Recordset *()>;

    explicit RecordsetModel(QObject *parent = nullptr);

    void setSource(Source source);
    // Shows the rows a data control holds and follows each change of them.
    void bindTo(DataControl *control);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

  Q_SIGNALS:
    // The rows were replaced or let go (not only re-ordered).
    void rowsReloaded();

  public Q_SLOTS:
    // The source's rows were replaced or let go. With the same columns as before, the header
    // stays (a bound grid fits its columns to the new rows).
    void reload();
    // The source holds the same rows in another order.
    void reorder();

  private:
    Source source_;
    const Recordset *rows_ = nullptr;
    int rowCount_ = 0;
    int columnCount_ = 0;
    QStringList columnNames_;
};

// Sets up a grid for large sets: read-only, uniform row heights, no sizing that visits the rows.
// `rowSelectors` shows the blank selector column on the left. A value cut off by its column's
// width shows whole in the cell's tool tip.
void SetUpRecordGrid(QTableView *grid, bool rowSelectors);

// Shows the model's rows in the grid; each time they are replaced, every column becomes as wide as
// its header and its widest value among the rows at the top and a sample of the rest, up to
// MaxColumnCharacters full-width characters (at the next turn of the event loop, before it paints).
void BindRecordGrid(QTableView *grid, RecordsetModel *model);
void FitColumnsToValues(QTableView *grid);
constexpr int MaxColumnCharacters = 24;
