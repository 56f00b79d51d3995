#pragma once
// The collation ranks made ahead of time (see CollationRanks.h).

#include <cstddef>
#include <cstdint>

// The primary class of every ranked character, in code point order.
extern const std::uint16_t kCollationPrimaries[];
extern const std::size_t kCollationPrimaryCount;

// The characters whose accent rank is above 1.
struct CollationAccent {
    char16_t character;
    std::uint8_t accent;
};
extern const CollationAccent kCollationAccents[];
extern const std::size_t kCollationAccentCount;
