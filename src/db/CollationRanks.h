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

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CollationRanks {
  public:
    static const CollationRanks &instance();

    // Appends the key of a UTF-8 text to `key`; keys compare byte for byte as the collator
    // compares the texts. False, with `key` in an unspecified state, when the text holds a
    // character outside the ranked ones.
    bool appendKey(std::string_view utf8, std::string &key) const;

  private:
    CollationRanks();

    struct Rank {
        std::uint16_t primary = 0;  // 0: not ranked; at most 0x7fff
        std::uint8_t accent = 0;
    };
    std::vector<Rank> ranks_;  // by UTF-16 code unit
};
