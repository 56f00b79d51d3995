// Sorting a client-side record set: Chinese texts by their collation ranks, numbers and times by value.

#include "db/CollationRanks.h"
#include "db/RecordsetImpl.h"
#include "db/Schema.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>

#include <algorithm>
#include <numeric>

namespace {

// Orders the rows by a text column through the characters' ranks; false (order untouched) when a
// text holds a character without a rank. Empty texts have the smallest key, so they come first
// when ascending; equal keys keep the rows' present order.
bool SortByRanks(const RowStore &rows, int column, bool descending, std::vector<int> &order) {
    const CollationRanks &ranks = CollationRanks::instance();
    const int count = rows.rowCount();
    std::vector<int> position(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        position[std::size_t(order[std::size_t(i)])] = i;
    std::string keys;
    keys.reserve(static_cast<std::size_t>(count) * 32);
    std::vector<std::size_t> offsets(static_cast<std::size_t>(count) + 1);
    // Most comparisons end within a key's first sixteen bytes, held beside the row.
    struct Entry {
        std::uint64_t head[2];
        int row;
        int position;
    };
    std::vector<Entry> entries(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
        const std::size_t at = keys.size();
        offsets[std::size_t(r)] = at;
        if (!ranks.appendKey(rows.cell(r, column).bytes, keys))
            return false;
        Entry &entry = entries[std::size_t(r)];
        for (std::size_t half = 0; half < 2; ++half) {
            std::uint64_t head = 0;
            for (std::size_t i = half * 8; i < half * 8 + 8; ++i)
                head = (head << 8) | (at + i < keys.size() ? static_cast<unsigned char>(keys[at + i]) : 0u);
            entry.head[half] = head;
        }
        entry.row = r;
        entry.position = position[std::size_t(r)];
    }
    offsets[std::size_t(count)] = keys.size();
    const auto key = [&](int r) {
        return std::string_view(keys.data() + offsets[std::size_t(r)],
                                offsets[std::size_t(r) + 1] - offsets[std::size_t(r)]);
    };
    // First by the heads alone, which stay in the cache; then each run of equal heads (the same
    // title held in several copies, say) by the rest of its keys. Equal keys keep their order.
    const auto headFirst = [&](const Entry &a, const Entry &b) {
        for (std::size_t half = 0; half < 2; ++half) {
            if (a.head[half] != b.head[half])
                return descending ? a.head[half] > b.head[half] : a.head[half] < b.head[half];
        }
        return a.position < b.position;
    };
    std::sort(entries.begin(), entries.end(), headFirst);
    for (auto run = entries.begin(); run != entries.end();) {
        auto runEnd = std::find_if(run + 1, entries.end(), [&](const Entry &e) {
            return e.head[0] != run->head[0] || e.head[1] != run->head[1];
        });
        if (runEnd - run > 1) {
            // The heads hold the keys' first sixteen bytes, padded with 0 (never a key's last byte).
            std::sort(run, runEnd, [&](const Entry &a, const Entry &b) {
                const std::string_view ka = key(a.row), kb = key(b.row);
                const int byKey = ka.substr(std::min<std::size_t>(16, ka.size()))
                                      .compare(kb.substr(std::min<std::size_t>(16, kb.size())));
                if (byKey != 0)
                    return descending ? byKey > 0 : byKey < 0;
                return a.position < b.position;
            });
        }
        run = runEnd;
    }
    for (int i = 0; i < count; ++i)
        order[std::size_t(i)] = entries[std::size_t(i)].row;
    return true;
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

    // Keys are made row by row in memory order; `order` (rows in their present order) is what is
    // sorted, stably.
    const int count = s.rows.rowCount();
    std::vector<int> order = s.order;
    if (order.empty()) {
        order.resize(static_cast<std::size_t>(count));
        std::iota(order.begin(), order.end(), 0);
    }
    const bool numeric = s.integerColumn[std::size_t(c)];
    const bool dateTime = Schema::IsDateTimeColumn(s.names[c]);
    if (numeric || dateTime || !SortByRanks(s.rows, c, descending, order)) {
        // Empty values first when ascending; each row's key computed once.
        std::vector<char> empty(static_cast<std::size_t>(count));
        for (int r = 0; r < count; ++r) {
            const auto cell = s.rows.cell(r, c);
            empty[std::size_t(r)] = char(cell.kind == RowStore::CellKind::Null || cell.bytes.empty());
        }
        auto emptyFirst = [&](int a, int b, auto &&less) {
            const bool ea = empty[std::size_t(a)], eb = empty[std::size_t(b)];
            if (ea != eb)
                return descending ? eb : ea;
            if (ea)
                return false;
            return descending ? less(b, a) : less(a, b);
        };
        if (numeric) {
            std::vector<qint64> keys(static_cast<std::size_t>(count));
            for (int r = 0; r < count; ++r)
                keys[std::size_t(r)] = s.rows.cell(r, c).integer();
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                return emptyFirst(a, b,
                                  [&](int x, int y) { return keys[std::size_t(x)] < keys[std::size_t(y)]; });
            });
        } else if (dateTime) {
            // The stored form "YYYY-MM-DD HH:MM:SS" orders by time byte for byte.
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                return emptyFirst(
                    a, b, [&](int x, int y) { return s.rows.cell(x, c).bytes < s.rows.cell(y, c).bytes; });
            });
        } else {
            // A text outside the ranked characters: the collator's own keys.
            QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            std::vector<QCollatorSortKey> keys;
            keys.reserve(static_cast<std::size_t>(count));
            for (int r = 0; r < count; ++r)
                keys.push_back(collator.sortKey(s.rows.cell(r, c).text()));
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                return emptyFirst(a, b, [&](int x, int y) {
                    return keys[std::size_t(x)].compare(keys[std::size_t(y)]) < 0;
                });
            });
        }
    }

    s.order = std::move(order);
    MoveFirst();
}
