// Writes src/db/CollationTable.cpp: the ranks CollationRanks works out with the Chinese collator,
// for the program to read instead of working them out at its first sort.
//   build/library-collation-table > src/db/CollationTable.cpp && clang-format -i src/db/CollationTable.cpp

#include "db/CollationRanks.h"

#include <cstdio>

int main() {
    const std::vector<CollationRanks::Entry> entries = CollationRanks::fromCollator().entries();
    std::printf(
        "// Made by tools/collation-table from Qt's Chinese collator (ICU): do not edit. The test\n"
        "// tst_store::collationTableIsTheCollators says when it must be made again.\n\n"
        "#include \"db/CollationTable.h\"\n\n"
        "const std::uint16_t kCollationPrimaries[] = {\n");
    for (std::size_t i = 0; i < entries.size(); ++i)
        std::printf("%u,%s", unsigned(entries[i].primary), i % 16 == 15 ? "\n" : " ");
    std::printf("};\nconst std::size_t kCollationPrimaryCount = %zu;\n\n", entries.size());
    std::printf("const CollationAccent kCollationAccents[] = {\n");
    std::size_t accents = 0;
    for (const CollationRanks::Entry &e : entries) {
        if (e.accent != 1) {
            std::printf("{0x%04x, %u},\n", unsigned(e.character), unsigned(e.accent));
            ++accents;
        }
    }
    std::printf("};\nconst std::size_t kCollationAccentCount = %zu;\n", accents);
    return 0;
}
