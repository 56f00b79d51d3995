#include "webcatalogue/SearchIndex.h"

#include "db/CollationRanks.h"
#include "webcatalogue/Utf8Text.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <unordered_map>

namespace {

constexpr int kIndexShift = 22;  // a posting: the pair's key above, the book's place below

std::uint64_t PairKey(char32_t first, char32_t second) {
    return (std::uint64_t{first} << 21) | second;
}

std::vector<char32_t> Characters(std::string_view text) {
    std::vector<char32_t> characters;
    for (std::size_t pos = 0; pos < text.size();)
        characters.push_back(Utf8Text::NextCharacter(text, pos));
    return characters;
}

void AddPairs(std::string_view text, std::vector<std::uint64_t> &keys) {
    const std::vector<char32_t> characters = Characters(text);
    for (std::size_t i = 1; i < characters.size(); ++i)
        keys.push_back(PairKey(characters[i - 1], characters[i]));
}

// The Chinese (pinyin) order's key; a text outside the ranked characters after every other.
std::string OrderKey(std::string_view text) {
    std::string key;
    if (CollationRanks::instance().appendKey(text, key))
        return key;
    return "\xff" + std::string(text);
}

std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    const std::string folded = Utf8Text::FoldCase(text);
    std::size_t pos = 0;
    while (pos < folded.size()) {
        const std::size_t start = pos;
        const char32_t c = Utf8Text::NextCharacter(folded, pos);
        if (c == ' ' || c == '\t' || c == 0x3000) {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word.append(folded, start, pos - start);
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    if (words.size() > SearchIndex::kMaxWords)
        words.resize(SearchIndex::kMaxWords);
    return words;
}

std::vector<std::uint32_t> Union(const std::vector<std::uint32_t> &a, const std::vector<std::uint32_t> &b) {
    std::vector<std::uint32_t> both;
    both.reserve(a.size() + b.size());
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    return both;
}

bool SearchesIndexed(SearchField field) {
    return field == SearchField::All || field == SearchField::Title || field == SearchField::Author ||
           field == SearchField::Number;
}

bool SearchesIsbn(SearchField field) {
    return field == SearchField::All || field == SearchField::Isbn;
}

}  // namespace

SearchIndex::SearchIndex(std::vector<CatalogueBook> books) {
    build(std::move(books));
}

std::shared_ptr<const SearchIndex> SearchIndex::withAppended(std::vector<CatalogueBook> newer) const {
    std::vector<CatalogueBook> books;
    books.reserve(entries_.size() + newer.size());
    for (std::uint32_t i = 0; i < entries_.size(); ++i)
        books.push_back(book(i));
    std::move(newer.begin(), newer.end(), std::back_inserter(books));
    return std::make_shared<const SearchIndex>(std::move(books));
}

SearchIndex::Span SearchIndex::store(std::string_view value) {
    const Span span{static_cast<std::uint32_t>(arena_.size()), static_cast<std::uint32_t>(value.size())};
    arena_.append(value);
    return span;
}

SearchIndex::Span SearchIndex::storeFolded(std::string_view value, Span original) {
    const std::string folded = Utf8Text::FoldCase(value);
    return folded == value ? original : store(folded);
}

void SearchIndex::build(std::vector<CatalogueBook> books) {
    if (books.size() > kMaxBooks)
        throw std::length_error("too many books for the catalogue's index");
    std::size_t bytes = 0;
    for (const CatalogueBook &b : books)
        bytes += b.number.size() + b.isbn.size() + b.stocked.size() + b.title.size() + b.author.size() +
                 b.publisher.size() + b.published.size() + b.category.size();
    if (bytes > 0xF0000000u)
        throw std::length_error("the books' texts are too long for the catalogue's index");
    arena_.reserve(bytes + bytes / 8);
    entries_.resize(books.size());

    std::unordered_map<std::string, std::uint32_t> categoryIds;
    std::vector<std::string> categoryNames;
    std::vector<std::uint64_t> postings;
    std::vector<std::uint64_t> pairs;
    isbnStarts_.reserve(books.size());
    for (std::uint32_t i = 0; i < books.size(); ++i) {
        CatalogueBook &b = books[i];
        Entry &e = entries_[i];
        e.rowid = b.rowid;
        const std::string *values[kFieldCount] = {&b.number, &b.isbn,      &b.stocked,   &b.title,
                                                  &b.author, &b.publisher, &b.published, &b.category};
        for (int f = 0; f < kFieldCount; ++f)
            e.fields[f] = store(*values[f]);
        e.foldedTitle = storeFolded(b.title, e.fields[kTitle]);
        e.foldedAuthor = storeFolded(b.author, e.fields[kAuthor]);
        e.foldedNumber = storeFolded(b.number, e.fields[kNumber]);
        const std::string isbnKey = Utf8Text::IsbnKey(b.isbn);
        isbnStarts_.push_back(static_cast<std::uint32_t>(isbnKeys_.size()));
        isbnKeys_ += '\n';
        isbnKeys_ += isbnKey;
        e.isbnKey = Span{static_cast<std::uint32_t>(isbnKeys_.size() - isbnKey.size()),
                         static_cast<std::uint32_t>(isbnKey.size())};

        pairs.clear();
        AddPairs(text(e.foldedTitle), pairs);
        AddPairs(text(e.foldedAuthor), pairs);
        AddPairs(text(e.foldedNumber), pairs);
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
        for (const std::uint64_t key : pairs)
            postings.push_back((key << kIndexShift) | i);

        const std::string category = Utf8Text::FoldCase(Utf8Text::Trimmed(b.category));
        if (!category.empty()) {
            const auto [it, added] =
                categoryIds.try_emplace(category, static_cast<std::uint32_t>(categoryNames.size()));
            if (added)
                categoryNames.emplace_back(Utf8Text::Trimmed(b.category));
            e.category = it->second;
        }
        b = CatalogueBook();  // its texts are in the arena now
    }

    std::sort(postings.begin(), postings.end());
    postings_.reserve(postings.size());
    for (const std::uint64_t posting : postings) {
        const std::uint64_t key = posting >> kIndexShift;
        if (pairKeys_.empty() || pairKeys_.back() != key) {
            pairKeys_.push_back(key);
            pairStarts_.push_back(static_cast<std::uint32_t>(postings_.size()));
        }
        postings_.push_back(static_cast<std::uint32_t>(posting & ((std::uint64_t{1} << kIndexShift) - 1)));
    }
    pairStarts_.push_back(static_cast<std::uint32_t>(postings_.size()));
    std::vector<std::uint64_t>().swap(postings);

    // The titles' order, worked out once.
    std::vector<std::uint32_t> order(entries_.size());
    std::iota(order.begin(), order.end(), 0u);
    {
        std::vector<std::string> keys(entries_.size());
        for (std::uint32_t i = 0; i < entries_.size(); ++i)
            keys[i] = OrderKey(text(entries_[i].fields[kTitle]));
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return keys[a] != keys[b] ? keys[a] < keys[b] : a < b;
        });
    }
    for (std::uint32_t rank = 0; rank < order.size(); ++rank)
        entries_[order[rank]].titleOrder = rank;

    byNumber_.resize(entries_.size());
    std::iota(byNumber_.begin(), byNumber_.end(), 0u);
    std::sort(byNumber_.begin(), byNumber_.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::string_view x = text(entries_[a].foldedNumber), y = text(entries_[b].foldedNumber);
        return x != y ? x < y : a < b;
    });

    // Categories in Chinese order; ids are their places in it.
    std::vector<std::uint32_t> byName(categoryNames.size());
    std::iota(byName.begin(), byName.end(), 0u);
    std::vector<std::string> nameKeys;
    for (const std::string &name : categoryNames)
        nameKeys.push_back(OrderKey(name));
    std::sort(byName.begin(), byName.end(),
              [&](std::uint32_t a, std::uint32_t b) { return nameKeys[a] < nameKeys[b]; });
    std::vector<std::uint32_t> newId(categoryNames.size());
    for (std::uint32_t id = 0; id < byName.size(); ++id) {
        newId[byName[id]] = id;
        categories_.push_back({categoryNames[byName[id]], 0});
        categoryKeys_.push_back(Utf8Text::FoldCase(categoryNames[byName[id]]));
    }
    categoryBooks_.resize(categories_.size());
    for (const std::uint32_t i : order) {
        Entry &e = entries_[i];
        if (e.category == kNoCategory)
            continue;
        e.category = newId[e.category];
        ++categories_[e.category].books;
        categoryBooks_[e.category].push_back(i);
    }
    categoriesByKey_.resize(categories_.size());
    std::iota(categoriesByKey_.begin(), categoriesByKey_.end(), 0u);
    std::sort(categoriesByKey_.begin(), categoriesByKey_.end(),
              [&](std::uint32_t a, std::uint32_t b) { return categoryKeys_[a] < categoryKeys_[b]; });
}

CatalogueBook SearchIndex::book(std::uint32_t index) const {
    const Entry &e = entries_[index];
    const auto field = [&](Field f) { return std::string(text(e.fields[f])); };
    return {e.rowid,        field(kNumber),    field(kIsbn),      field(kStocked), field(kTitle),
            field(kAuthor), field(kPublisher), field(kPublished), field(kCategory)};
}

std::optional<std::uint32_t> SearchIndex::categoryOf(std::uint32_t index) const {
    const std::uint32_t category = entries_[index].category;
    return category == kNoCategory ? std::nullopt : std::optional<std::uint32_t>(category);
}

std::optional<std::uint32_t> SearchIndex::findNumber(std::string_view number) const {
    const std::string folded = Utf8Text::FoldCase(number);
    const auto it = std::lower_bound(
        byNumber_.begin(), byNumber_.end(), folded,
        [&](std::uint32_t i, const std::string &n) { return text(entries_[i].foldedNumber) < n; });
    if (it == byNumber_.end() || text(entries_[*it].foldedNumber) != folded)
        return std::nullopt;
    return *it;
}

std::optional<std::uint32_t> SearchIndex::findCategory(std::string_view name) const {
    const std::string folded = Utf8Text::FoldCase(Utf8Text::Trimmed(name));
    const auto it =
        std::lower_bound(categoriesByKey_.begin(), categoriesByKey_.end(), folded,
                         [&](std::uint32_t id, const std::string &n) { return categoryKeys_[id] < n; });
    if (it == categoriesByKey_.end() || categoryKeys_[*it] != folded)
        return std::nullopt;
    return *it;
}

std::optional<std::vector<std::uint32_t>> SearchIndex::candidates(std::string_view word, bool indexed,
                                                                  bool isbn) const {
    std::vector<std::uint32_t> found;
    if (indexed) {
        const std::vector<char32_t> characters = Characters(word);
        if (characters.size() < 2)
            return std::nullopt;
        // The rarest pair of the word: every book holding the word holds it.
        std::size_t best = 0, bestSize = SIZE_MAX;
        for (std::size_t i = 1; i < characters.size() && bestSize > 0; ++i) {
            const std::uint64_t key = PairKey(characters[i - 1], characters[i]);
            const auto it = std::lower_bound(pairKeys_.begin(), pairKeys_.end(), key);
            if (it == pairKeys_.end() || *it != key) {
                bestSize = 0;
                break;
            }
            const std::size_t k = static_cast<std::size_t>(it - pairKeys_.begin());
            const std::size_t size = pairStarts_[k + 1] - pairStarts_[k];
            if (size < bestSize) {
                best = k;
                bestSize = size;
            }
        }
        if (bestSize > 0)
            found.assign(postings_.begin() + pairStarts_[best], postings_.begin() + pairStarts_[best + 1]);
    }
    if (isbn) {
        const std::string key = Utf8Text::IsbnKey(word);
        if (!key.empty()) {
            std::vector<std::uint32_t> isbnBooks;
            for (std::size_t pos = isbnKeys_.find(key); pos != std::string::npos;
                 pos = isbnKeys_.find(key, pos + 1)) {
                const auto it =
                    std::upper_bound(isbnStarts_.begin(), isbnStarts_.end(), static_cast<std::uint32_t>(pos));
                const auto book = static_cast<std::uint32_t>(it - isbnStarts_.begin() - 1);
                if (isbnBooks.empty() || isbnBooks.back() != book)
                    isbnBooks.push_back(book);
            }
            found = Union(found, isbnBooks);
        }
    }
    return found;
}

int SearchIndex::score(std::uint32_t index, std::string_view word, std::string_view isbnWord,
                       SearchField field) const {
    const Entry &e = entries_[index];
    int best = 0;
    const auto match = [&](std::string_view haystack, std::string_view needle, int weight) {
        if (needle.empty())
            return;
        const std::size_t pos = haystack.find(needle);
        if (pos == std::string_view::npos)
            return;
        const int kind = pos > 0 ? 1 : haystack.size() == needle.size() ? 3 : 2;
        best = std::max(best, kind * 4 + weight);
    };
    if (field == SearchField::All || field == SearchField::Title)
        match(text(e.foldedTitle), word, 3);
    if (field == SearchField::All || field == SearchField::Author)
        match(text(e.foldedAuthor), word, 2);
    if (field == SearchField::All || field == SearchField::Isbn)
        match(std::string_view(isbnKeys_).substr(e.isbnKey.offset, e.isbnKey.length), isbnWord, 1);
    if (field == SearchField::All || field == SearchField::Number)
        match(text(e.foldedNumber), word, 1);
    return best;
}

SearchResult SearchIndex::search(const SearchQuery &query) const {
    SearchResult result;
    const std::vector<std::string> words = Words(query.text);
    if (words.empty()) {
        if (!query.category || *query.category >= categoryBooks_.size())
            return result;
        const std::vector<std::uint32_t> &books = categoryBooks_[*query.category];
        result.count = books.size();
        for (std::size_t i = query.offset; i < books.size() && result.books.size() < query.limit; ++i)
            result.books.push_back(books[i]);
        return result;
    }

    // The smallest set of books that can hold every word drives the search.
    std::optional<std::vector<std::uint32_t>> driver;
    for (const std::string &word : words) {
        auto found = candidates(word, SearchesIndexed(query.field), SearchesIsbn(query.field));
        if (found && (!driver || found->size() < driver->size()))
            driver = std::move(found);
    }
    if (query.category) {
        if (*query.category >= categoryBooks_.size())
            return result;
        const std::vector<std::uint32_t> &inCategory = categoryBooks_[*query.category];
        if (!driver || inCategory.size() < driver->size())
            driver = inCategory;
    }
    std::vector<std::string> isbnWords;
    for (const std::string &word : words)
        isbnWords.push_back(Utf8Text::IsbnKey(word));

    struct Hit {
        int score;
        std::uint32_t book;
    };
    std::vector<Hit> hits;
    const auto consider = [&](std::uint32_t i) {
        if (query.category && entries_[i].category != *query.category)
            return;
        int total = 0;
        for (std::size_t w = 0; w < words.size(); ++w) {
            const int s = score(i, words[w], isbnWords[w], query.field);
            if (s == 0)
                return;
            total += s;
        }
        hits.push_back({total, i});
    };
    if (driver) {
        for (const std::uint32_t i : *driver)
            consider(i);
    } else {
        for (std::uint32_t i = 0; i < entries_.size(); ++i)
            consider(i);
    }

    result.count = hits.size();
    if (query.offset >= hits.size())
        return result;
    const std::size_t end = std::min(hits.size(), query.offset + query.limit);
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(end), hits.end(),
                      [&](const Hit &a, const Hit &b) {
                          if (a.score != b.score)
                              return a.score > b.score;
                          return entries_[a.book].titleOrder < entries_[b.book].titleOrder;
                      });
    for (std::size_t i = query.offset; i < end; ++i)
        result.books.push_back(hits[i].book);
    return result;
}

SearchResult SearchIndex::newest(std::size_t offset, std::size_t limit) const {
    SearchResult result;
    result.count = entries_.size();
    for (std::size_t i = offset; i < entries_.size() && result.books.size() < limit; ++i)
        result.books.push_back(static_cast<std::uint32_t>(entries_.size() - 1 - i));
    return result;
}
