#pragma once
// A cheaper way to the pinyin order of the book grid's sort, measured here as the proposed change
// to the record set's sort: each UTF-16 unit's rank under the Chinese collator is looked up once
// per process, and a text's key is the sequence of its units' ranks, compared byte for byte.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

class PinyinRanks {
  public:
    // Ranks every unit under QCollator(zh_CN), ignoring letter case; units the collator ignores
    // get no rank and are left out of keys.
    PinyinRanks();
    // Appends the key of `text`: its ranks as big-endian 16-bit numbers.
    void appendKey(QStringView text, std::string &key) const;

  private:
    std::vector<std::uint16_t> rank_;
};

// The rows' order by `texts` under the ranks, stable for equal keys.
std::vector<int> SortByRanks(const std::vector<QString> &texts, const PinyinRanks &ranks);
// The same order by QCollator's sort keys, as the record set sorts now.
std::vector<int> SortByCollator(const std::vector<QString> &texts);

}  // namespace bench
