#pragma once
// The inside of a record set, shared by its files (reading and writing, sorting).

#include "db/Engine.h"
#include "db/Errors.h"
#include "db/Recordset.h"
#include "db/RowStore.h"

#include <QStringList>

#include <memory>

#include <vector>

struct Recordset::Impl {
    ConnectionPtr conn;
    QString table;  // the base table of an updatable set
    bool updatable = false;
    bool clientSide = false;
    int affected = 0;
    QStringList names;
    std::vector<bool> integerColumn;
    RowStore rows{0, false};    // in the order they were read, so a pass over them runs through memory
    std::vector<int> order;     // the set's present order: position -> row; empty while unsorted
    std::vector<bool> deleted;  // by row
    int current = 0;            // a position
    int liveCount = 0;
    // Each column's place in the sort order, by row (equal values share one), made at the column's
    // first sort and kept until a row is stored; empty while not made.
    std::vector<std::vector<int>> sortRanks;

    // Lives as long as the set: a change held back until the commit fills in its row only while
    // the set is still there.
    std::shared_ptr<int> alive = std::make_shared<int>();

    enum class Mode { None, Editing, Adding } mode = Mode::None;
    std::vector<std::pair<int, Value>> edits;  // in the order they were set

    int stored(int position) const { return order.empty() ? position : order[std::size_t(position)]; }
    bool hasRow() const { return current >= 0 && current < rows.rowCount(); }
    bool currentDeleted() const { return deleted[std::size_t(stored(current))]; }
    void requireRow() const {
        if (!hasRow() || currentDeleted())
            ThrowNoCurrentRow();
    }
    void requireUpdatable() const {
        if (!updatable)
            throw DbError(QStringLiteral("该记录集是只读的，不能修改。"), StoreErrors::NotUpdatable);
    }
    int indexOf(const QString &name) const {
        const int i = int(names.indexOf(name));
        if (i < 0)
            throw DbError(QStringLiteral("记录集中没有字段 %1。").arg(name), StoreErrors::NoSuchColumn);
        return i;
    }
    Value convert(int column, const Value &value) const;
    void load(EngineRows &result);
    // Adds a row at the end; its place.
    int append(std::string_view row);
    // The row an INSERT gave back (its identity, then every column), in place of the row `at`, or
    // added when `at` is negative; its place.
    int storeReturned(int at, EngineRows &stored);
};
