#pragma once
// A fast road to the Chinese (pinyin) order of the record sets' sort.
//
// The collator's own sort keys are slow to make and to compare for a large book table. For the
// characters a school library's texts are made of (ASCII, accented Latin letters, CJK ideographs
// and punctuation, full-width forms), each character stands for one collation element, so a text's
// place in the order follows from each character's rank, worked out once with the collator:
// first every character's primary class (letters that differ only by an accent share one), then,
// for texts equal in those, each character's accent rank. Letter case is ignored, as in the
// collator the sort uses. A text with any other character has no key here, and the sort then asks
// the collator itself.
//
// Working the ranks out takes the collator some 10 ms, too long for the first sort of a window:
// the program reads them from a table made with the same collator ahead of time
// (CollationTable.cpp, written by tools/collation-table), which a test holds to the collator.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CollationRanks {
  public:
    // From the table made ahead of time.
    static const CollationRanks &instance();
    // Worked out now with the Chinese collator.
    static CollationRanks fromCollator();

    // The ranked characters in code point order, each with its primary class and accent rank:
    // what the table holds.
    struct Entry {
        char16_t character;
        std::uint16_t primary;
        std::uint8_t accent;
        bool operator==(const Entry &) const = default;
    };
    std::vector<Entry> entries() const;

    // Appends the key of a UTF-8 text to `key`; keys compare byte for byte as the collator
    // compares the texts. False, with `key` in an unspecified state, when the text holds a
    // character outside the ranked ones.
    bool appendKey(std::string_view utf8, std::string &key) const;

    // The same key written to `out`, which has room for maxKeyBytes(utf8.size()); its length, or
    // nothing. A key holds one 0 byte, and sorts before its own continuations.
    std::optional<std::size_t> writeKey(std::string_view utf8, char *out) const;
    static constexpr std::size_t maxKeyBytes(std::size_t utf8Bytes) { return 4 * utf8Bytes + 1; }

  private:
    CollationRanks() : ranks_(0x10000) {}

    struct Rank {
        std::uint16_t primary = 0;  // 0: not ranked; at most 0x7fff
        std::uint8_t accent = 0;
    };
    std::vector<Rank> ranks_;  // by UTF-16 code unit
};
