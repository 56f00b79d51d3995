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
#include <bit>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>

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

// A row's collation key: its first 24 bytes (a title of twelve Chinese characters) as three
// numbers, padded with 0 (never a key's last byte, so equal heads of keys no longer than that mean
// equal keys); the rest, its tail, kept apart.
constexpr std::size_t kHeadWords = 3;
constexpr std::size_t kHeadBytes = 8 * kHeadWords;

struct KeyEntry {
    std::uint64_t head[kHeadWords];
    int row;
    std::uint32_t tailLength;
};

class KeyOrder {
  public:
    explicit KeyOrder(const std::vector<std::size_t> &tailAt, const std::string &tails)
        : tailAt_(tailAt), tails_(tails) {}
    std::string_view tail(int row) const {
        const std::size_t begin = tailAt_[std::size_t(row)];
        return {tails_.data() + begin, tailAt_[std::size_t(row) + 1] - begin};
    }
    bool less(const KeyEntry &a, const KeyEntry &b) const {
        for (std::size_t w = 0; w < kHeadWords; ++w) {
            if (a.head[w] != b.head[w])
                return a.head[w] < b.head[w];
        }
        return b.tailLength != 0 && (a.tailLength == 0 || tail(a.row) < tail(b.row));
    }
    bool same(const KeyEntry &a, const KeyEntry &b) const {
        return std::equal(std::begin(a.head), std::end(a.head), std::begin(b.head)) &&
               a.tailLength == b.tailLength && (a.tailLength == 0 || tail(a.row) == tail(b.row));
    }

    // Most significant byte first, in place: a counting pass a byte of the heads from `depth` on
    // (every byte before it the same) and the entries swapped into their bytes' places, until a
    // run is short enough for comparisons.
    void sort(KeyEntry *entries, std::size_t count, std::size_t depth) const {
        if (count < 2)
            return;
        if (count >= 48) {
            // Past the bytes every head shares (many rows are copies of one title).
            std::uint64_t differ[kHeadWords] = {};
            for (std::size_t i = 1; i < count; ++i) {
                for (std::size_t w = 0; w < kHeadWords; ++w)
                    differ[w] |= entries[i].head[w] ^ entries[0].head[w];
            }
            std::size_t shared = 0;
            while (shared < kHeadWords && differ[shared] == 0)
                ++shared;
            shared = shared == kHeadWords ? kHeadBytes
                                          : 8 * shared + std::size_t(std::countl_zero(differ[shared])) / 8;
            depth = std::max(depth, shared);
        }
        if (count < 48 || depth == kHeadBytes) {
            std::sort(entries, entries + count,
                      [this](const KeyEntry &a, const KeyEntry &b) { return less(a, b); });
            return;
        }
        std::size_t start[257] = {};
        for (std::size_t i = 0; i < count; ++i)
            ++start[ByteOf(entries[i], depth) + 1];
        std::partial_sum(std::begin(start), std::end(start), std::begin(start));
        std::size_t next[256];
        std::copy(std::begin(start), std::begin(start) + 256, std::begin(next));
        for (std::size_t b = 0; b < 256; ++b) {
            while (next[b] < start[b + 1]) {
                KeyEntry moving = entries[next[b]];
                for (std::size_t to = ByteOf(moving, depth); to != b; to = ByteOf(moving, depth))
                    std::swap(moving, entries[next[to]++]);
                entries[next[b]++] = moving;
            }
        }
        for (std::size_t b = 0; b < 256; ++b)
            sort(entries + start[b], start[b + 1] - start[b], depth + 1);
    }

  private:
    static std::size_t ByteOf(const KeyEntry &e, std::size_t depth) {
        return std::size_t((e.head[depth / 8] >> (56 - 8 * (depth % 8))) & 0xff);
    }
    const std::vector<std::size_t> &tailAt_;
    const std::string &tails_;
};

std::uint64_t BigEndian(const unsigned char *bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// By the characters' collation ranks; nothing when a text holds a character without a rank. Empty
// texts have the smallest key.
std::optional<Ranks> RanksByCollationKeys(const RowStore &rows, int column) {
    const CollationRanks &collation = CollationRanks::instance();
    const int count = rows.rowCount();
    std::vector<KeyEntry> entries(static_cast<std::size_t>(count));
    std::vector<std::size_t> tailAt(static_cast<std::size_t>(count) + 1);
    std::string tails;
    std::vector<char> key;
    for (int r = 0; r < count; ++r) {
        const std::string_view text = rows.cell(r, column).bytes;
        if (key.size() < CollationRanks::maxKeyBytes(text.size()) + kHeadBytes)
            key.resize(CollationRanks::maxKeyBytes(text.size()) + kHeadBytes);
        const std::optional<std::size_t> length = collation.writeKey(text, key.data());
        if (!length)
            return std::nullopt;
        unsigned char head[kHeadBytes] = {};
        std::memcpy(head, key.data(), std::min(*length, kHeadBytes));
        KeyEntry &entry = entries[std::size_t(r)];
        for (std::size_t w = 0; w < kHeadWords; ++w)
            entry.head[w] = BigEndian(head + 8 * w);
        entry.row = r;
        entry.tailLength = std::uint32_t(*length > kHeadBytes ? *length - kHeadBytes : 0);
        tailAt[std::size_t(r)] = tails.size();
        if (*length > kHeadBytes)
            tails.append(key.data() + kHeadBytes, *length - kHeadBytes);
    }
    tailAt[std::size_t(count)] = tails.size();
    const KeyOrder order(tailAt, tails);
    order.sort(entries.data(), entries.size(), 0);
    Ranks ranks(static_cast<std::size_t>(count));
    int rank = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0 && !order.same(entries[i - 1], entries[i]))
            ++rank;
        ranks[std::size_t(entries[i].row)] = rank;
    }
    return ranks;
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
