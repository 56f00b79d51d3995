// Sorting a client-side record set: Chinese texts by their collation ranks, numbers and times by value.
//
// A column's order is worked out once, at its first sort: every row gets its rank among the
// column's values (equal values share one). Each sort after that, of either direction and from any
// present order, is a counting sort of the rows by those ranks, which keeps rows of equal values in
// their present order.

#include "db/CollationRanks.h"
#include "db/RecordsetImpl.h"
#include "db/Schema.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>

#include <algorithm>
#include <numeric>
#include <optional>

namespace {

using Ranks = std::vector<int>;

// The ranks of rows listed in ascending order, where `same(a, b)` tells neighbours of equal value.
template <class Same>
Ranks RanksOf(const std::vector<int> &ascending, Same same) {
    Ranks ranks(ascending.size());
    int rank = 0;
    for (std::size_t i = 0; i < ascending.size(); ++i) {
        if (i > 0 && !same(ascending[i - 1], ascending[i]))
            ++rank;
        ranks[std::size_t(ascending[i])] = rank;
    }
    return ranks;
}

std::vector<int> AllRows(int count) {
    std::vector<int> rows(static_cast<std::size_t>(count));
    std::iota(rows.begin(), rows.end(), 0);
    return rows;
}

bool IsEmpty(const RowStore::Cell &cell) {
    return cell.kind == RowStore::CellKind::Null || cell.bytes.empty();
}

// By the characters' collation ranks; nothing when a text holds a character without a rank. Empty
// texts have the smallest key.
std::optional<Ranks> RanksByCollationKeys(const RowStore &rows, int column) {
    const CollationRanks &collation = CollationRanks::instance();
    const int count = rows.rowCount();
    std::string keys;
    keys.reserve(static_cast<std::size_t>(count) * 32);
    std::vector<std::size_t> offsets(static_cast<std::size_t>(count) + 1);
    // Most comparisons end within a key's first sixteen bytes, held beside the row.
    struct Entry {
        std::uint64_t head[2];
        int row;
    };
    std::vector<Entry> entries(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
        const std::size_t at = keys.size();
        offsets[std::size_t(r)] = at;
        if (!collation.appendKey(rows.cell(r, column).bytes, keys))
            return std::nullopt;
        Entry &entry = entries[std::size_t(r)];
        for (std::size_t half = 0; half < 2; ++half) {
            std::uint64_t head = 0;
            for (std::size_t i = half * 8; i < half * 8 + 8; ++i)
                head = (head << 8) | (at + i < keys.size() ? static_cast<unsigned char>(keys[at + i]) : 0u);
            entry.head[half] = head;
        }
        entry.row = r;
    }
    offsets[std::size_t(count)] = keys.size();
    // The heads hold the keys' first sixteen bytes, padded with 0 (never a key's last byte).
    const auto tail = [&](int r) {
        const std::size_t begin = std::min(offsets[std::size_t(r)] + 16, offsets[std::size_t(r) + 1]);
        return std::string_view(keys.data() + begin, offsets[std::size_t(r) + 1] - begin);
    };
    const auto sameHead = [](const Entry &a, const Entry &b) {
        return a.head[0] == b.head[0] && a.head[1] == b.head[1];
    };
    // First by the heads alone, which stay in the cache; then each run of equal heads (the same
    // title held in several copies, say) by the rest of its keys.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.head[0] != b.head[0] ? a.head[0] < b.head[0] : a.head[1] < b.head[1];
    });
    for (auto run = entries.begin(); run != entries.end();) {
        auto runEnd =
            std::find_if(run + 1, entries.end(), [&](const Entry &e) { return !sameHead(e, *run); });
        if (runEnd - run > 1)
            std::sort(run, runEnd, [&](const Entry &a, const Entry &b) { return tail(a.row) < tail(b.row); });
        run = runEnd;
    }
    std::vector<int> ascending(static_cast<std::size_t>(count));
    std::vector<const Entry *> byRow(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ascending[i] = entries[i].row;
        byRow[std::size_t(entries[i].row)] = &entries[i];
    }
    return RanksOf(ascending, [&](int a, int b) {
        return sameHead(*byRow[std::size_t(a)], *byRow[std::size_t(b)]) && tail(a) == tail(b);
    });
}

Ranks RanksByInteger(const RowStore &rows, int column) {
    const int count = rows.rowCount();
    // Empty values first, then by value.
    std::vector<std::pair<bool, qint64>> keys(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
        const auto cell = rows.cell(r, column);
        keys[std::size_t(r)] = IsEmpty(cell) ? std::pair{false, qint64(0)} : std::pair{true, cell.integer()};
    }
    std::vector<int> ascending = AllRows(count);
    std::sort(ascending.begin(), ascending.end(),
              [&](int a, int b) { return keys[std::size_t(a)] < keys[std::size_t(b)]; });
    return RanksOf(ascending, [&](int a, int b) { return keys[std::size_t(a)] == keys[std::size_t(b)]; });
}

// The stored form "YYYY-MM-DD HH:MM:SS" orders by time byte for byte, and an empty value (no
// bytes) comes first.
Ranks RanksByBytes(const RowStore &rows, int column) {
    std::vector<int> ascending = AllRows(rows.rowCount());
    const auto bytes = [&](int r) { return rows.cell(r, column).bytes; };
    std::sort(ascending.begin(), ascending.end(), [&](int a, int b) { return bytes(a) < bytes(b); });
    return RanksOf(ascending, [&](int a, int b) { return bytes(a) == bytes(b); });
}

// A text outside the ranked characters: the collator's own keys, empty texts first.
Ranks RanksByCollator(const RowStore &rows, int column) {
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const int count = rows.rowCount();
    std::vector<char> empty(static_cast<std::size_t>(count));
    std::vector<QCollatorSortKey> keys;
    keys.reserve(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
        const auto cell = rows.cell(r, column);
        empty[std::size_t(r)] = char(IsEmpty(cell));
        keys.push_back(collator.sortKey(cell.text()));
    }
    const auto compare = [&](int a, int b) {
        if (empty[std::size_t(a)] != empty[std::size_t(b)])
            return empty[std::size_t(a)] ? -1 : 1;
        return empty[std::size_t(a)] ? 0 : keys[std::size_t(a)].compare(keys[std::size_t(b)]);
    };
    std::vector<int> ascending = AllRows(count);
    std::sort(ascending.begin(), ascending.end(), [&](int a, int b) { return compare(a, b) < 0; });
    return RanksOf(ascending, [&](int a, int b) { return compare(a, b) == 0; });
}

Ranks ColumnRanks(const Recordset::Impl &s, int column) {
    if (s.integerColumn[std::size_t(column)])
        return RanksByInteger(s.rows, column);
    if (Schema::IsDateTimeColumn(s.names[column]))
        return RanksByBytes(s.rows, column);
    if (std::optional<Ranks> ranks = RanksByCollationKeys(s.rows, column))
        return std::move(*ranks);
    return RanksByCollator(s.rows, column);
}

}  // namespace

void Recordset::Sort(const QString &sortSpec) {
    Impl &s = *d;
    if (!s.clientSide)
        throw DbError(QStringLiteral("只有客户端记录集可以排序。"), StoreErrors::NotUpdatable);
    QString column = sortSpec.trimmed();
    bool descending = false;
    if (column.endsWith(QStringLiteral(" DESC"), Qt::CaseInsensitive)) {
        descending = true;
        column.chop(5);
        column = column.trimmed();
    } else if (column.endsWith(QStringLiteral(" ASC"), Qt::CaseInsensitive)) {
        column.chop(4);
        column = column.trimmed();
    }
    const int c = s.indexOf(column);
    if (s.mode != Impl::Mode::None)
        Update();

    const int count = s.rows.rowCount();
    if (s.sortRanks.size() != std::size_t(s.names.size()))
        s.sortRanks.assign(std::size_t(s.names.size()), {});
    Ranks &ranks = s.sortRanks[std::size_t(c)];
    if (int(ranks.size()) != count)
        ranks = ColumnRanks(s, c);

    // A counting sort of the present order: rows of one rank keep their order, in either direction.
    const int distinct = count > 0 ? *std::max_element(ranks.begin(), ranks.end()) + 1 : 0;
    const auto slot = [&](int row) {
        const int rank = ranks[std::size_t(row)];
        return std::size_t(descending ? distinct - 1 - rank : rank);
    };
    std::vector<int> start(std::size_t(distinct) + 1, 0);
    for (int r = 0; r < count; ++r)
        ++start[slot(r) + 1];
    std::partial_sum(start.begin(), start.end(), start.begin());
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int position = 0; position < count; ++position) {
        const int row = s.stored(position);
        order[std::size_t(start[slot(row)]++)] = row;
    }
    s.order = std::move(order);
    MoveFirst();
}
