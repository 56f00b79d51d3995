/*
 * Keeps a query's result in memory as encoded rows, lets a caller walk and edit it, and writes
 * changes back a row at a time. The opening functions run the SQL and hand the result to load(),
 * which fills the row store. SetField and AddNew gather values in `edits` under a mode, and Update
 * sends them as a single write and then brings the stored row in line; Delete works from the
 * stored values. `current` is a position, which stored() turns into a row index, and deleted rows
 * keep their place behind a flag.
 */
#include "db/RecordsetImpl.h"
#include "db/Schema.h"

#include <algorithm>

namespace {

// A value that is neither null nor an integer is kept as UTF-8 text, so the store holds just the
// three kinds that CellValue turns back.
void AddValue(RowStore::RowBuilder &row, const Value &value) {
    if (value.isNull())
        row.addNull();
    else if (value.isInteger())
        row.addInteger(value.toInteger());
    else
        row.addText(value.toText().toUtf8().toStdString());
}

Value CellValue(const RowStore::Cell &cell) {
    // There is no default label, so a compiler can warn when a kind is added; Text leaves the
    // switch to reach the final return.
    switch (cell.kind) {
        case RowStore::CellKind::Null:
            return Value();
        case RowStore::CellKind::Integer:
            return Value(cell.integer());
        case RowStore::CellKind::Text:
            break;
    }
    return Value(cell.text());
}

}  // namespace

// Checks a value against its column before it enters `edits`. Null passes first, so it is accepted
// here for integer and date columns too.
Value Recordset::Impl::convert(int column, const Value &value) const {
    if (value.isNull())
        return value;
    const QString &name = names[column];
    if (value.holdsNul())
        ThrowNulInText(name);
    if (integerColumn[std::size_t(column)]) {
        if (value.isInteger())
            return value;
        bool ok = false;
        // Text is accepted for an integer column if all of it is a number once trimmed: " 42 "
        // becomes 42, while "4x" and an empty text throw.
        const qint64 n = value.toText().trimmed().toLongLong(&ok);
        if (!ok)
            ThrowConversion(name, value.toText());
        return Value(n);
    }
    if (Schema::IsDateTimeColumn(name)) {
        // The parsed date serves only as a check; the text is kept exactly as given.
        if (!DateTimeFromStoreText(value.toText()))
            ThrowConversion(name, value.toText());
        return Value(value.toText());
    }
    return Value(value.toText());
}

// Reads every row of a statement's result into the set. Reads to the end at once: no read stays
// open between commands.
void Recordset::Impl::load(EngineRows &result) {
    // `updatable` must be set before this runs, because it decides both the layout of the store
    // and whether a row identity is read. The names are appended to, so the set has to be fresh.
    const QString identity = conn->dialect().rowIdentity();
    int identityColumn = -1;
    std::vector<int> sources;
    for (int c = 0; c < result.columnCount(); ++c) {
        const QString name = result.columnName(c);
        // The identity column is kept out of `names`, so set columns and result columns can differ
        // in number: for identity, A, B, `sources` is {1, 2} and A is column 0 of the set.
        if (name == identity) {
            if (identityColumn < 0)
                identityColumn = c;
            continue;
        }
        sources.push_back(c);
        names << name;
        integerColumn.push_back(result.isIntegerColumn(c));
    }
    const int columns = int(sources.size());
    rows = RowStore(columns, updatable);
    RowStore::RowBuilder row;
    while (result.next()) {
        row.clear();
        if (updatable)
            row.addRowId(result.integerAt(identityColumn));
        for (const int source : sources)
            result.addCell(row, source);
        rows.append(row.blob());
    }
    deleted.assign(std::size_t(rows.rowCount()), false);
    liveCount = rows.rowCount();
}

int Recordset::Impl::append(std::string_view row) {
    rows.append(row);
    const int at = rows.rowCount() - 1;
    // An empty `order` means the rows stand in store order; otherwise the new row must be listed
    // as well, and it goes last.
    if (!order.empty())
        order.push_back(at);
    deleted.push_back(false);
    ++liveCount;
    return at;
}

// Takes the row an insert gives back: column 0 is its identity and the set's columns follow in
// order, hence c + 1. A negative `at` appends the row, any other replaces the row at that store
// index. With no row returned it throws before the set changes.
int Recordset::Impl::storeReturned(int at, EngineRows &stored) {
    if (!stored.next())
        throw DbError(QStringLiteral("记录已被其他用户删除。"), StoreErrors::RowChanged);
    RowStore::RowBuilder row;
    row.addRowId(stored.integerAt(0));
    for (int c = 0; c < names.size(); ++c)
        stored.addCell(row, c + 1);
    while (stored.next()) {
    }
    if (at < 0)
        return append(row.blob());
    rows.replace(at, row.blob());
    return at;
}

// These are defined here because unique_ptr needs the complete Impl to destroy it.
Recordset::Recordset() : d(std::make_unique<Impl>()) {}
Recordset::~Recordset() = default;
Recordset::Recordset(Recordset &&) noexcept = default;
Recordset &Recordset::operator=(Recordset &&) noexcept = default;

Recordset OpenRecords(const ConnectionPtr &conn, const Sql::Query &query, const Params &params,
                      CursorLocation cursor, LockType lock) {
    Recordset rs;
    Recordset::Impl &d = *rs.d;
    d.conn = conn;
    // The location is only recorded; the rows are loaded into memory either way.
    d.clientSide = cursor == CursorLocation::Client;
    // The row identity is read with every row so that Update and Delete find it again.
    d.updatable = lock == LockType::Optimistic && !query.table().isEmpty();
    if (d.updatable)
        d.table = query.table();
    const auto result = conn->engine().run(query.text(conn->dialect(), d.updatable), params);
    d.load(*result);
    return rs;
}

// Takes no lock type: a set is updatable whenever its query names a table. Each set is prepared
// before the reads run, since load() depends on `updatable`, and the index handed to the callback
// pairs a result with its set.
std::vector<Recordset> OpenRecordsTogether(const ConnectionPtr &conn,
                                           const std::vector<std::pair<Sql::Query, Params>> &queries) {
    std::vector<Recordset> sets(queries.size());
    std::vector<EngineStatement> reads;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        Recordset::Impl &d = *sets[i].d;
        d.conn = conn;
        d.updatable = !queries[i].first.table().isEmpty();
        if (d.updatable)
            d.table = queries[i].first.table();
        reads.push_back({queries[i].first.text(conn->dialect(), d.updatable), queries[i].second});
    }
    conn->engine().runReads(reads, [&](std::size_t i, EngineRows &rows) { sets[i].d->load(rows); });
    return sets;
}

Recordset Execute(const ConnectionPtr &conn, const Sql::Query &statement, const Params &params) {
    const auto result = conn->engine().run(statement.text(conn->dialect()), params);
    Recordset rs;
    rs.d->conn = conn;
    // Columns, not rows, tell a command from a query: a SELECT that matches nothing still has
    // columns and is loaded as an empty set.
    if (result->columnCount() == 0) {
        rs.d->affected = result->rowsAffected();
        return rs;
    }
    // A query: its rows, read-only.
    rs.d->load(*result);
    return rs;
}

int Recordset::RecordCount() const {
    return d->liveCount;
}

bool Recordset::Eof() const {
    // Positions count deleted rows too, so the limit is the stored count and not RecordCount().
    // With three rows and one deleted, position 2 is still a row.
    return d->current >= d->rows.rowCount();
}

void Recordset::MoveNext() {
    if (Eof())
        ThrowNoCurrentRow();
    // Pending edits are stored before moving; if that throws, the position stays. After AddNew,
    // Update makes the new last row current, so the step then leads to the end.
    if (d->mode != Impl::Mode::None)
        Update();
    // Steps at least once, then over deleted rows; hasRow() is tested first so that the flag is
    // not read past the end.
    do {
        ++d->current;
    } while (d->hasRow() && d->currentDeleted());
}

void Recordset::MoveFirst() {
    if (d->mode != Impl::Mode::None)
        Update();
    d->current = 0;
    // If every row is deleted, this stops at Eof.
    while (d->hasRow() && d->currentDeleted())
        ++d->current;
}

Value Recordset::Field(const QString &name) const {
    return Field(d->indexOf(name));
}

Value Recordset::Field(int index) const {
    if (index < 0 || index >= d->names.size())
        throw DbError(QStringLiteral("记录集中没有第 %1 个字段。").arg(index), StoreErrors::NoSuchColumn);
    // Unsaved values win over stored ones, so a caller reads back what it has just set.
    for (const auto &[column, value] : d->edits) {
        if (column == index)
            return value;
    }
    // A new row has no stored cells yet: a column not set reads as null, and defaults from the
    // table can show only after Update.
    if (d->mode == Impl::Mode::Adding)
        return Value();
    d->requireRow();
    return CellValue(d->rows.cell(d->stored(d->current), index));
}

void Recordset::SetField(const QString &name, const Value &value) {
    const int column = d->indexOf(name);
    d->requireUpdatable();
    if (d->mode == Impl::Mode::None) {
        d->requireRow();
        d->mode = Impl::Mode::Editing;
    }
    // This may throw with the mode already at Editing and no edit recorded; Update handles that
    // case by writing nothing.
    const Value converted = d->convert(column, value);
    // Setting a column again replaces its value, so each column appears once in the SQL built from
    // `edits`.
    for (auto &[c, v] : d->edits) {
        if (c == column) {
            v = converted;
            return;
        }
    }
    d->edits.emplace_back(column, converted);
}

void Recordset::AddNew() {
    d->requireUpdatable();
    if (d->mode != Impl::Mode::None)
        Update();
    d->mode = Impl::Mode::Adding;
    d->edits.clear();
}

void Recordset::CancelUpdate() {
    d->mode = Impl::Mode::None;
    d->edits.clear();
}

// The mode and edits are cleared only at the end, so when a write throws they remain, for another
// Update or for CancelUpdate.
void Recordset::Update() {
    Impl &s = *d;
    if (s.mode == Impl::Mode::None)
        return;
    Engine &engine = s.conn->engine();
    const Dialect &sql = s.conn->dialect();
    if (s.mode == Impl::Mode::Adding) {
        QStringList set;
        Params values;
        for (const auto &edit : s.edits) {
            set << s.names[edit.first];
            values << edit.second;
        }
        // The stored row (with its identity and the table's defaults) is taken as it comes back; a
        // change held until the commit leaves the values set standing in for it until then.
        const auto at = std::make_shared<int>(-1);
        const std::weak_ptr<int> alive = s.alive;
        Impl *owner = &s;
        engine.write({{sql.insertReturningRow(s.table, set, s.names), values},
                      std::nullopt,
                      [owner, alive, at](EngineRows &stored) {
                          if (!alive.expired())
                              *at = owner->storeReturned(*at, stored);
                      }});
        if (*at < 0) {
            RowStore::RowBuilder row;
            // The real identity is not known yet, so 0 holds its place until the returned row
            // replaces this one.
            row.addRowId(0);
            for (int c = 0; c < s.names.size(); ++c) {
                auto edit =
                    std::find_if(s.edits.begin(), s.edits.end(), [c](const auto &e) { return e.first == c; });
                if (edit != s.edits.end())
                    AddValue(row, edit->second);
                else
                    row.addNull();
            }
            *at = s.append(row.blob());
        }
        s.current = *at;
    } else if (s.edits.empty()) {
        // A row put in edit mode by a value that was refused: nothing to store.
        s.requireRow();
    } else {
        s.requireRow();
        // Optimistic: store only while the row still holds every value that was read.
        QStringList set;
        // The order must match the statement's marks: new values, then the identity, then every
        // value as read. One edit in a set of three columns gives 1 + 1 + 3 = 5 values.
        Params values;
        for (const auto &edit : s.edits) {
            set << s.names[edit.first];
            values << edit.second;
        }
        const qint64 rowid = s.rows.rowId(s.stored(s.current));
        values << Value(rowid);
        for (int c = 0; c < s.names.size(); ++c)
            values << CellValue(s.rows.cell(s.stored(s.current), c));
        engine.write({{sql.updateIfUnchanged(s.table, set, s.names), values},
                      DbError(QStringLiteral("记录已被其他用户更改或删除，您的修改没有保存。"),
                              StoreErrors::RowChanged),
                      {}});
        // The store replaces whole rows, so the unedited cells are copied from the old row before
        // it is overwritten.
        RowStore::RowBuilder row;
        row.addRowId(rowid);
        for (int c = 0; c < s.names.size(); ++c) {
            auto edit =
                std::find_if(s.edits.begin(), s.edits.end(), [c](const auto &e) { return e.first == c; });
            if (edit != s.edits.end())
                AddValue(row, edit->second);
            else
                AddValue(row, CellValue(s.rows.cell(s.stored(s.current), c)));
        }
        s.rows.replace(s.stored(s.current), row.blob());
    }
    s.sortRanks.clear();  // a stored row may change any column's order
    s.mode = Impl::Mode::None;
    s.edits.clear();
}

void Recordset::Delete() {
    Impl &s = *d;
    s.requireUpdatable();
    // A row still being added was never stored, so dropping its edits is enough.
    if (s.mode == Impl::Mode::Adding) {
        CancelUpdate();
        return;
    }
    s.requireRow();
    Params values{Value(s.rows.rowId(s.stored(s.current)))};
    // The comparison uses the values as read, not pending edits, which are discarded once the
    // delete succeeds.
    for (int c = 0; c < s.names.size(); ++c)
        values << CellValue(s.rows.cell(s.stored(s.current), c));
    s.conn->engine().write(
        {{s.conn->dialect().deleteIfUnchanged(s.table, s.names), values},
         DbError(QStringLiteral("记录已被其他用户更改或删除，不能删除。"), StoreErrors::RowChanged),
         {}});
    // The row is only flagged, which keeps the indexes of the others valid; `current` stays on it
    // until the next move.
    s.deleted[std::size_t(s.stored(s.current))] = true;
    --s.liveCount;
    s.mode = Impl::Mode::None;
    s.edits.clear();
}

int Recordset::columnCount() const {
    return int(d->names.size());
}

QString Recordset::columnName(int column) const {
    // An index out of range gives an empty string.
    return d->names.value(column);
}

int Recordset::columnIndex(const QString &name) const {
    // Gives -1 for an unknown name; the match is case-sensitive.
    return int(d->names.indexOf(name));
}

// `row` is a position like `current`, so deleted rows count. Pending edits are not seen here,
// unlike in Field().
Value Recordset::cell(int row, int column) const {
    return CellValue(d->rows.cell(d->stored(row), column));
}

QString Recordset::cellText(int row, int column) const {
    return d->rows.cell(d->stored(row), column).text();
}

bool Recordset::isClientSide() const {
    return d->clientSide;
}

const QString &Recordset::tableName() const {
    return d->table;
}

int Recordset::RecordsAffected() const {
    // Set by Execute for a statement without columns; Update and Delete do not change it.
    return d->affected;
}
