/*
 * Orders texts as a Chinese collator does, in two ways that take the same input and both return
 * row indexes. The PinyinRanks constructor asks the collator about each single UTF-16 unit once
 * and keeps a small number per unit; after that, appendKey needs table lookups only, and
 * SortByRanks packs the keys of all rows into one buffer and compares slices of it. SortByCollator
 * asks the collator for a whole key per row instead.
 */
#include "PinyinRanks.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>

#include <algorithm>
#include <numeric>
#include <string_view>

namespace bench {
namespace {

QCollator ChineseCollator() {
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

bool IsSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

}  // namespace

PinyinRanks::PinyinRanks() : rank_(0x10000, 0) {
    const QCollator collator = ChineseCollator();
    // The key of the empty text stands for "ignored": a unit whose key compares equal to it keeps
    // rank 0, which appendKey skips.
    const QCollatorSortKey ignorable = collator.sortKey(QString());
    std::vector<char16_t> units;
    std::vector<QCollatorSortKey> keys;
    for (char32_t u = 1; u < 0x10000; ++u) {
        if (IsSurrogate(char16_t(u)))
            continue;
        QCollatorSortKey key = collator.sortKey(QString(QChar(char16_t(u))));
        if (key.compare(ignorable) == 0)
            continue;
        units.push_back(char16_t(u));
        keys.push_back(std::move(key));
    }
    std::vector<std::size_t> order(units.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return keys[a].compare(keys[b]) < 0; });
    std::uint16_t rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // The rank grows only where the key differs from the one before, so units that collate
        // equal share a rank: keys A, A, B get 1, 1, 2. Counting starts at 1 because 0 means
        // ignored.
        if (i == 0 || keys[order[i - 1]].compare(keys[order[i]]) != 0)
            ++rank;
        rank_[units[order[i]]] = rank;
    }
    // Characters beyond the first plane come after all others, in code order.
    for (char32_t u = 0xD800; u <= 0xDFFF; ++u)
        rank_[u] = std::uint16_t(0xF000 + (u - 0xD800) / 2);
}

void PinyinRanks::appendKey(QStringView text, std::string &key) const {
    for (const QChar c : text) {
        const std::uint16_t r = rank_[c.unicode()];
        if (r == 0)
            continue;
        // The high byte goes first so that comparing bytes gives the order of the ranks: 0x00FF
        // sorts before 0x0100.
        key.push_back(char(r >> 8));
        key.push_back(char(r & 0xff));
    }
}

std::vector<int> SortByRanks(const std::vector<QString> &texts, const PinyinRanks &ranks) {
    std::string keys;
    keys.reserve(texts.size() * 24);
    std::vector<std::uint32_t> offsets;
    offsets.reserve(texts.size() + 1);
    for (const QString &t : texts) {
        offsets.push_back(std::uint32_t(keys.size()));
        ranks.appendKey(t, keys);
    }
    // One more offset closes the last row, so a key's length is the next offset minus its own; an
    // empty text gives length 0 and sorts first.
    offsets.push_back(std::uint32_t(keys.size()));
    const auto key = [&](int row) {
        return std::string_view(keys.data() + offsets[std::size_t(row)],
                                offsets[std::size_t(row) + 1] - offsets[std::size_t(row)]);
    };
    std::vector<int> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
    return order;
}

std::vector<int> SortByCollator(const std::vector<QString> &texts) {
    const QCollator collator = ChineseCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(texts.size());
    for (const QString &t : texts)
        keys.push_back(collator.sortKey(t));
    std::vector<int> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return keys[std::size_t(a)].compare(keys[std::size_t(b)]) < 0; });
    return order;
}

}  // namespace bench
