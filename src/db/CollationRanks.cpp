#include "db/CollationRanks.h"

#include "db/CollationTable.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <numeric>

namespace {

// Characters known to be one collation element each: no expansions (such as ß, æ or the
// ellipsis) and no contractions.
bool IsRanked(char16_t c) {
    if (c >= 0x20 && c <= 0x7e)
        return true;  // ASCII
    if (c >= 0xc0 && c <= 0xff)
        return c != 0xc6 && c != 0xd0 && c != 0xd7 && c != 0xde && c != 0xdf && c != 0xe6 && c != 0xf0 &&
               c != 0xf7 && c != 0xfe;  // accented Latin letters, but no Æ Ð × Þ ß æ ð ÷ þ
    if (c == 0xb7 || c == 0x2014 || (c >= 0x2018 && c <= 0x2019) || (c >= 0x201c && c <= 0x201d))
        return true;  // · — ‘ ’ “ ”
    if ((c >= 0x3001 && c <= 0x3003) || (c >= 0x3008 && c <= 0x3011) || (c >= 0x3014 && c <= 0x301f))
        return true;  // CJK punctuation and brackets
    if (c >= 0x4e00 && c <= 0x9fff)
        return true;                    // CJK ideographs
    return c >= 0xff01 && c <= 0xff5e;  // full-width forms of ASCII
}

QCollator ChineseCollator() {
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

}  // namespace

const CollationRanks &CollationRanks::instance() {
    static const CollationRanks ranks = [] {
        CollationRanks made;
        std::size_t at = 0;
        for (char32_t c = 0; c < 0x10000 && at < kCollationPrimaryCount; ++c) {
            if (IsRanked(char16_t(c)))
                made.ranks_[c] = Rank{kCollationPrimaries[at++], 1};
        }
        for (std::size_t i = 0; i < kCollationAccentCount; ++i)
            made.ranks_[kCollationAccents[i].character].accent = kCollationAccents[i].accent;
        return made;
    }();
    return ranks;
}

std::vector<CollationRanks::Entry> CollationRanks::entries() const {
    std::vector<Entry> all;
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (ranks_[c].primary != 0)
            all.push_back({char16_t(c), ranks_[c].primary, ranks_[c].accent});
    }
    return all;
}

CollationRanks CollationRanks::fromCollator() {
    CollationRanks made;
    const QCollator collator = ChineseCollator();
    std::vector<char16_t> chars;
    std::vector<QCollatorSortKey> keys;
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (!IsRanked(char16_t(c)))
            continue;
        chars.push_back(char16_t(c));
        keys.push_back(collator.sortKey(QString(QChar(char16_t(c)))));
    }
    std::vector<std::size_t> order(chars.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a].compare(keys[b]) < 0; });

    // Neighbours in that order share a primary class when only a later character can tell two
    // texts that start with them apart: "xb" after "ya" although x comes before y.
    std::uint16_t primary = 0;
    std::uint8_t accent = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::size_t at = order[i];
        if (i == 0) {
            primary = 1;
            accent = 1;
        } else {
            const std::size_t before = order[i - 1];
            if (keys[before].compare(keys[at]) != 0) {
                const QString x = QChar(chars[before]);
                const QString y = QChar(chars[at]);
                if (collator.compare(x + u'b', y + u'a') > 0) {
                    accent = accent < 255 ? accent + 1 : accent;
                } else {
                    ++primary;
                    accent = 1;
                }
            }
        }
        made.ranks_[chars[at]] = Rank{primary, accent};
    }
    return made;
}

bool CollationRanks::appendKey(std::string_view utf8, std::string &key) const {
    const std::size_t start = key.size();
    key.resize(start + maxKeyBytes(utf8.size()));
    const std::optional<std::size_t> length = writeKey(utf8, key.data() + start);
    key.resize(start + length.value_or(0));
    return length.has_value();
}

std::optional<std::size_t> CollationRanks::writeKey(std::string_view utf8, char *out) const {
    // The primary classes, each in one byte below 0x80 or two from 0x80 on, so that bytes compare
    // as the classes do; then a 0 byte, below every class, so that a text sorts before its own
    // continuations; then the accents, from 1 up. Texts equal in their classes have as many
    // accents, so the lowest, 1, at their end decides nothing and is left out (most keys then end
    // with the 0 byte). The accents wait at the end of `out`, backwards, beyond the reach of the
    // key (at most 3 bytes for each byte of the text, and 1).
    char *const begin = out;
    char *const accentsEnd = begin + maxKeyBytes(utf8.size());
    char *accents = accentsEnd;
    char *lastAccent = accentsEnd;  // the last character's accent above 1
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *end = p + utf8.size();
    while (p < end) {
        char32_t c;
        if (p[0] < 0x80) {
            c = p[0];
            p += 1;
        } else if ((p[0] & 0xf0) == 0xe0 && end - p >= 3) {
            c = (char32_t(p[0] & 0x0f) << 12) | (char32_t(p[1] & 0x3f) << 6) | (p[2] & 0x3f);
            p += 3;
        } else if ((p[0] & 0xe0) == 0xc0 && end - p >= 2) {
            c = (char32_t(p[0] & 0x1f) << 6) | (p[1] & 0x3f);
            p += 2;
        } else {
            return std::nullopt;  // beyond the basic plane, or not UTF-8
        }
        const Rank rank = ranks_[c];
        if (rank.primary < 0x80) {
            if (rank.primary == 0)
                return std::nullopt;
            *out++ = char(rank.primary);
        } else {
            *out++ = char(0x80 + (rank.primary >> 8));
            *out++ = char(rank.primary & 0xff);
        }
        *--accents = char(rank.accent);
        if (rank.accent != 1)
            lastAccent = accents;
    }
    *out++ = '\0';
    for (char *a = accentsEnd; a > lastAccent;)
        *out++ = *--a;
    return std::size_t(out - begin);
}
