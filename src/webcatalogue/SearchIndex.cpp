/*
 * Builds an in-memory index over the catalogue's books once, then answers searches and look-ups
 * from it. build copies the texts into one arena, makes a sorted list of books for each pair of
 * neighbouring characters, and works out the title, number and category orders. A search cuts its
 * text into folded words, takes the smallest list of books that could hold them all, and has score
 * check and rank each one. Books are named by their place in entries_, which is the order they
 * were handed in. After building, the shown methods change only the cache, under cacheMutex_.
 */
#include "webcatalogue/SearchIndex.h"

#include "db/CollationRanks.h"
#include "webcatalogue/Utf8Text.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace {

// The layout fills all 64 bits: 2 for the field, 21 for each of two characters (enough up to
// U+10FFFF) and 20 for the place. A place must therefore stay below 1,048,576, which kMaxBooks has
// to ensure; a larger one would spill into the key.
constexpr int kIndexShift = 20;  // a posting: the field and pair's key above, the book's place below

// The searched fields that have postings, and the ISBN's bit beside them in a candidate's mask.
enum IndexedField : std::uint8_t { kTitleBit = 1, kAuthorBit = 2, kNumberBit = 4, kIsbnBit = 8 };
// Title, author and number are fields 0, 1 and 2, and a field's mask is 1 << field, so the bits
// above and the numbers build passes to AddPairs must agree. The ISBN has no pair lists: its keys
// are scanned as one string.
constexpr int kIndexedFields = 3;

// A first of 0 stands for a character on its own, so single characters and pairs share one kind of
// key.
std::uint64_t PairKey(char32_t first, char32_t second) {
    return (std::uint64_t{first} << 21) | second;
}
// The field sits above the pair, so the same two characters in a title and in an author lead to
// separate lists.
std::uint64_t FieldKey(int field, std::uint64_t pair) {
    return (std::uint64_t(field) << 42) | pair;
}

// A value outside the enum gives an empty mask; candidates then finds no book and a search for
// words ends without hits.
std::uint8_t FieldsOf(SearchField field) {
    switch (field) {
        case SearchField::All:
            return kTitleBit | kAuthorBit | kNumberBit | kIsbnBit;
        case SearchField::Title:
            return kTitleBit;
        case SearchField::Author:
            return kAuthorBit;
        case SearchField::Isbn:
            return kIsbnBit;
        case SearchField::Number:
            return kNumberBit;
    }
    return 0;
}

// The loop ends only because NextCharacter moves pos forward on each call.
std::vector<char32_t> Characters(std::string_view text) {
    std::vector<char32_t> characters;
    for (std::size_t pos = 0; pos < text.size();)
        characters.push_back(Utf8Text::NextCharacter(text, pos));
    return characters;
}

// Each pair of neighbouring characters, and each character beyond ASCII alone (a one-character
// search for 梦 is common; for a letter or a digit, a list of nearly every book would not help).
void AddPairs(std::string_view text, int field, std::vector<std::uint64_t> &keys) {
    const std::vector<char32_t> characters = Characters(text);
    for (std::size_t i = 0; i < characters.size(); ++i) {
        // For the text 梦ab the keys are (0,梦), (梦,a) and (a,b). A text that is one ASCII character
        // gets no key at all, which is why candidates cannot answer for such a word.
        if (characters[i] >= 0x80)
            keys.push_back(FieldKey(field, PairKey(0, characters[i])));
        if (i > 0)
            keys.push_back(FieldKey(field, PairKey(characters[i - 1], characters[i])));
    }
}

// The Chinese (pinyin) order's key; a text outside the ranked characters after every other.
std::string OrderKey(std::string_view text) {
    std::string key;
    if (CollationRanks::instance().appendKey(text, key))
        return key;
    // std::string compares bytes as unsigned, so a leading 0xff puts these texts last, in byte
    // order among themselves. assign also discards whatever the failed appendKey may have left in
    // key.
    key.assign(1, '\xff');
    key.append(text);
    return key;
}

// The text is folded before it is cut, so the words compare directly with the folded fields.
// Spaces, tabs and the ideographic space U+3000 separate words, and runs of them give no empty
// word.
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
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is gathered.
            word.clear();
        } else {
            word.append(folded, start, pos - start);
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    // Words past the limit are ignored rather than refused: the search goes on with the first
    // kMaxWords.
    if (words.size() > SearchIndex::kMaxWords)
        words.resize(SearchIndex::kMaxWords);
    return words;
}

// Two lists of candidates by book, merged: a book in both holds the word in the fields of either.
std::vector<SearchIndex::Candidate> Merge(const std::vector<SearchIndex::Candidate> &a,
                                          const std::vector<SearchIndex::Candidate> &b) {
    std::vector<SearchIndex::Candidate> both;
    both.reserve(a.size() + b.size());
    std::size_t i = 0, j = 0;
    // Both lists must ascend by book, and the result does too, so it can be merged again. Books 3
    // and 7 by title merged with 7 by author give 3 with mask 1 and 7 with mask 3.
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && a[i].book < b[j].book)) {
            both.push_back(a[i++]);
        } else if (i == a.size() || b[j].book < a[i].book) {
            both.push_back(b[j++]);
        } else {
            both.push_back({a[i].book, static_cast<std::uint8_t>(a[i].fields | b[j].fields)});
            ++i;
            ++j;
        }
    }
    return both;
}

}  // namespace

SearchIndex::SearchIndex(std::vector<CatalogueBook> books) {
    build(std::move(books));
}

// Leaves this index as it is and builds a whole new one, so readers of the old one are not
// disturbed. The newer books take the last places; their rowids must be higher than those already
// here, since findRowid and newest rely on that order and nothing checks it.
std::shared_ptr<const SearchIndex> SearchIndex::withAppended(std::vector<CatalogueBook> newer) const {
    std::vector<CatalogueBook> books;
    books.reserve(entries_.size() + newer.size());
    for (std::uint32_t i = 0; i < entries_.size(); ++i)
        books.push_back(book(i));
    std::move(newer.begin(), newer.end(), std::back_inserter(books));
    return std::make_shared<const SearchIndex>(std::move(books));
}

// A span is an offset and a length, not a pointer, so it stays right when the arena grows and
// moves.
SearchIndex::Span SearchIndex::store(std::string_view value) {
    const Span span{static_cast<std::uint32_t>(arena_.size()), static_cast<std::uint32_t>(value.size())};
    arena_.append(value);
    return span;
}

// A text that folding leaves unchanged shares the original's span and takes no more room in the
// arena.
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
    // Spans hold 32-bit offsets, so the total of the original texts is bounded before anything is
    // stored.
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
        // The order here must be that of the Field enum, because the spans are read back as
        // fields[kTitle] and so on.
        const std::string *values[kFieldCount] = {&b.number, &b.isbn,      &b.stocked,   &b.title,
                                                  &b.author, &b.publisher, &b.published, &b.category};
        for (int f = 0; f < kFieldCount; ++f)
            e.fields[f] = store(*values[f]);
        e.foldedTitle = storeFolded(b.title, e.fields[kTitle]);
        e.foldedAuthor = storeFolded(b.author, e.fields[kAuthor]);
        e.foldedNumber = storeFolded(b.number, e.fields[kNumber]);
        const std::string isbnKey = Utf8Text::IsbnKey(b.isbn);
        // The start recorded is that of the newline, one before the key itself. With the keys 123
        // and 456 the string is newline, 123, newline, 456, and the starts are 0 and 4.
        isbnStarts_.push_back(static_cast<std::uint32_t>(isbnKeys_.size()));
        isbnKeys_ += '\n';
        isbnKeys_ += isbnKey;
        e.isbnKey = Span{static_cast<std::uint32_t>(isbnKeys_.size() - isbnKey.size()),
                         static_cast<std::uint32_t>(isbnKey.size())};

        pairs.clear();
        AddPairs(text(e.foldedTitle), 0, pairs);
        AddPairs(text(e.foldedAuthor), 1, pairs);
        AddPairs(text(e.foldedNumber), 2, pairs);
        std::sort(pairs.begin(), pairs.end());
        // A pair that occurs twice in one field is kept once, so a book stands at most once in
        // each list.
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
        for (const std::uint64_t key : pairs)
            postings.push_back((key << kIndexShift) | i);

        const std::string category = Utf8Text::FoldCase(Utf8Text::Trimmed(b.category));
        if (!category.empty()) {
            // Spellings that fold alike become one category, shown in the spelling met first. The
            // ids given here count first appearances and are provisional: newId replaces them
            // below.
            const auto [it, added] =
                categoryIds.try_emplace(category, static_cast<std::uint32_t>(categoryNames.size()));
            if (added)
                categoryNames.emplace_back(Utf8Text::Trimmed(b.category));
            e.category = it->second;
        }
        b = CatalogueBook();  // its texts are in the arena now
    }

    // With the key in the high bits, one sort groups the postings by key and puts the books of
    // each key in ascending order, which set_intersection and Merge need.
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
    // One start more than there are keys, so the end of list k is always pairStarts_[k + 1], even
    // for the last. Two lists of 3 and 2 books give the starts 0, 3 and 5.
    pairStarts_.push_back(static_cast<std::uint32_t>(postings_.size()));
    // The swap really frees the 64-bit postings, which clear would not do, before the sort keys
    // below need memory.
    std::vector<std::uint64_t>().swap(postings);

    // The titles' order, worked out once.
    std::vector<std::uint32_t> order(entries_.size());
    std::iota(order.begin(), order.end(), 0u);
    {
        // The keys live only in this block: once the ranks are known, titles are compared by
        // titleOrder alone.
        std::vector<std::string> keys(entries_.size());
        for (std::uint32_t i = 0; i < entries_.size(); ++i)
            keys[i] = OrderKey(text(entries_[i].fields[kTitle]));
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return keys[a] != keys[b] ? keys[a] < keys[b] : a < b;
        });
    }
    // order maps a rank to a book; this stores the reverse. For the order 2, 0, 1, book 2 gets
    // rank 0, book 0 rank 1 and book 1 rank 2.
    for (std::uint32_t rank = 0; rank < order.size(); ++rank)
        entries_[order[rank]].titleOrder = rank;

    byNumber_.resize(entries_.size());
    std::iota(byNumber_.begin(), byNumber_.end(), 0u);
    // Equal numbers are ordered by place, so findNumber returns the book with the lowest place
    // among them.
    std::sort(byNumber_.begin(), byNumber_.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::string_view x = text(entries_[a].foldedNumber), y = text(entries_[b].foldedNumber);
        return x != y ? x < y : a < b;
    });

    // Categories in Chinese order; ids are their places in it.
    std::vector<std::uint32_t> byName(categoryNames.size());
    std::iota(byName.begin(), byName.end(), 0u);
    std::vector<std::string> nameKeys;
    nameKeys.reserve(categoryNames.size());
    for (const std::string &name : categoryNames)
        nameKeys.push_back(OrderKey(name));
    std::sort(byName.begin(), byName.end(),
              [&](std::uint32_t a, std::uint32_t b) { return nameKeys[a] < nameKeys[b]; });
    std::vector<std::uint32_t> newId(categoryNames.size());
    // If B was met before A, byName is 1, 0 and newId turns the provisional 0 into 1 and 1 into 0.
    // categories_ and categoryKeys_ are filled in step, so one id serves for both.
    for (std::uint32_t id = 0; id < byName.size(); ++id) {
        newId[byName[id]] = id;
        categories_.push_back({categoryNames[byName[id]], 0});
        categoryKeys_.push_back(Utf8Text::FoldCase(categoryNames[byName[id]]));
    }
    categoryBooks_.resize(categories_.size());
    // Going through the books in title order leaves each category's list in title order, so
    // listing a category needs no sort.
    for (const std::uint32_t i : order) {
        Entry &e = entries_[i];
        if (e.category == kNoCategory)
            continue;
        e.category = newId[e.category];
        ++categories_[e.category].books;
        categoryBooks_[e.category].push_back(i);
    }
    // Ids follow the Chinese order, not the byte order of the folded names, so findCategory's
    // binary search needs this second ordering.
    categoriesByKey_.resize(categories_.size());
    std::iota(categoriesByKey_.begin(), categoriesByKey_.end(), 0u);
    std::sort(categoriesByKey_.begin(), categoriesByKey_.end(),
              [&](std::uint32_t a, std::uint32_t b) { return categoryKeys_[a] < categoryKeys_[b]; });
}

// The index must be below the number of entries; it is not checked. The texts are copied out of
// the arena.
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

// The binary search works only while entries_ ascends by rowid, an order that comes from the
// caller's list and not from build.
std::optional<std::uint32_t> SearchIndex::findRowid(std::int64_t rowid) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), rowid,
                                     [](const Entry &e, std::int64_t r) { return e.rowid < r; });
    if (it == entries_.end() || it->rowid != rowid)
        return std::nullopt;
    return static_cast<std::uint32_t>(it - entries_.begin());
}

// Finds a whole number, not a part of one, whatever its case: both sides have gone through
// FoldCase.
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
    // The name goes through the same trimming and folding as in build; any difference between the
    // two would make categories impossible to find.
    const std::string folded = Utf8Text::FoldCase(Utf8Text::Trimmed(name));
    const auto it =
        std::lower_bound(categoriesByKey_.begin(), categoriesByKey_.end(), folded,
                         [&](std::uint32_t id, const std::string &n) { return categoryKeys_[id] < n; });
    if (it == categoriesByKey_.end() || categoryKeys_[*it] != folded)
        return std::nullopt;
    return *it;
}

// Lists, ascending by book, the books that may hold the word. No value means the lists cannot
// narrow the search, while an empty list means that no book holds the word; the caller must keep
// the two apart. The list may hold too many: a title bcab has both pairs of abc but not the word,
// and score sorts that out.
std::optional<std::vector<SearchIndex::Candidate>> SearchIndex::candidates(std::string_view word,
                                                                           std::uint8_t fields) const {
    std::vector<Candidate> found;
    const std::vector<char32_t> characters = Characters(word);
    for (int field = 0; field < kIndexedFields; ++field) {
        const auto bit = static_cast<std::uint8_t>(1 << field);
        if (!(fields & bit))
            continue;
        // One such field is enough to give up on the whole word, since a list without that field's
        // books would lose hits.
        if (characters.size() == 1 && characters[0] < 0x80)
            return std::nullopt;
        // The word's pairs (or its one character) in the field, the rarest first: a book holding
        // the word there is in every list, so the two rarest, intersected, bound the candidates.
        std::vector<std::size_t> lists;
        // A lone character is looked up at i = 0 as (0, c); longer words start at 1 and use pairs
        // only, so abc asks for (a,b) and (b,c).
        for (std::size_t i = characters.size() == 1 ? 0 : 1; i < characters.size(); ++i) {
            const std::uint64_t key = FieldKey(field, PairKey(i == 0 ? 0 : characters[i - 1], characters[i]));
            const auto it = std::lower_bound(pairKeys_.begin(), pairKeys_.end(), key);
            // A pair that no book has in this field rules the field out, so the lists gathered so
            // far are dropped and the next field is tried.
            if (it == pairKeys_.end() || *it != key) {
                lists.clear();
                break;
            }
            lists.push_back(static_cast<std::size_t>(it - pairKeys_.begin()));
        }
        if (lists.empty())
            continue;
        const auto sizeOf = [&](std::size_t k) { return pairStarts_[k + 1] - pairStarts_[k]; };
        std::sort(lists.begin(), lists.end(),
                  [&](std::size_t x, std::size_t y) { return sizeOf(x) < sizeOf(y); });
        const auto first = postings_.begin() + pairStarts_[lists[0]],
                   firstEnd = postings_.begin() + pairStarts_[lists[0] + 1];
        std::vector<std::uint32_t> books;
        // A word such as aaa gives the same pair twice; intersecting a list with itself would gain
        // nothing, so it is taken as it is.
        if (lists.size() > 1 && lists[1] != lists[0]) {
            books.reserve(sizeOf(lists[0]));
            std::set_intersection(first, firstEnd, postings_.begin() + pairStarts_[lists[1]],
                                  postings_.begin() + pairStarts_[lists[1] + 1], std::back_inserter(books));
        } else {
            books.assign(first, firstEnd);
        }
        std::vector<Candidate> inField;
        inField.reserve(books.size());
        for (const std::uint32_t book : books)
            inField.push_back({book, bit});
        found = found.empty() ? std::move(inField) : Merge(found, inField);
    }
    if (fields & kIsbnBit) {
        const std::string key = Utf8Text::IsbnKey(word);
        // A word that leaves nothing for an ISBN is skipped, because an empty key would match
        // everywhere.
        if (!key.empty()) {
            std::vector<Candidate> isbnBooks;
            // glibc's memmem is several times as fast as a find over a few megabytes.
            const char *const begin = isbnKeys_.data();
            const char *const end = begin + isbnKeys_.size();
            for (const char *at = begin;
                 (at = static_cast<const char *>(
                      memmem(at, static_cast<std::size_t>(end - at), key.data(), key.size())));
                 ++at) {
                const auto pos = static_cast<std::uint32_t>(at - begin);
                // The match belongs to the last book that starts at or before it. With the starts
                // 0 and 4, a match at 5 has its upper bound at the end, 2, and so lies in book 1.
                const auto it = std::upper_bound(isbnStarts_.begin(), isbnStarts_.end(), pos);
                const auto book = static_cast<std::uint32_t>(it - isbnStarts_.begin() - 1);
                isbnBooks.push_back({book, kIsbnBit});
                if (book + 1 < isbnStarts_.size())  // the next book's ISBN
                    at = begin + isbnStarts_[book + 1] - 1;
            }
            found = Merge(found, isbnBooks);
        }
    }
    return found;
}

// Gives the best match of one word over the fields asked for, or 0 when none holds it. The ISBN is
// compared with isbnWord, the other fields with the folded word.
int SearchIndex::score(std::uint32_t index, std::string_view word, std::string_view isbnWord,
                       std::uint8_t fields, std::uint8_t sure) const {
    const Entry &e = entries_[index];
    int best = 0;
    // Where the word is known to be in the field, only whether it is the whole field or its start
    // is looked at.
    const auto match = [&](std::string_view haystack, std::string_view needle, int weight, std::uint8_t bit) {
        // Every text starts with an empty needle, so a word without an ISBN key must stop here or
        // it would match each book.
        if (needle.empty() || haystack.size() < needle.size())
            return;
        int kind = 0;
        if (haystack.starts_with(needle))
            kind = haystack.size() == needle.size() ? 3 : 2;
        else if ((sure & bit) || haystack.find(needle) != std::string_view::npos)
            kind = 1;
        // The weights stay below 4, so the kind of match counts before the field: a number that
        // starts with the word gets 2 * 4 + 1 = 9, a title with it in the middle 1 * 4 + 3 = 7,
        // and a whole title 15.
        if (kind > 0)
            best = std::max(best, kind * 4 + weight);
    };
    if (fields & kTitleBit)
        match(text(e.foldedTitle), word, 3, kTitleBit);
    if (fields & kAuthorBit)
        match(text(e.foldedAuthor), word, 2, kAuthorBit);
    if (fields & kIsbnBit)
        match(std::string_view(isbnKeys_).substr(e.isbnKey.offset, e.isbnKey.length), isbnWord, 1, kIsbnBit);
    if (fields & kNumberBit)
        match(text(e.foldedNumber), word, 1, kNumberBit);
    return best;
}

SearchResult SearchIndex::search(const SearchQuery &query) const {
    // The first pages of a search are kept while this index lives: a class looking for the same
    // book asks the same question many times. A later index (a book added) starts empty.
    const std::string key = query.text + '\0' + std::to_string(static_cast<int>(query.field)) + '\0' +
                            (query.category ? std::to_string(*query.category) : std::string());
    const std::size_t end = query.offset + query.limit;
    // Any page that ends within the first kCachedBooks is cut from one stored result, so an offset
    // of 20 with a limit of 10 takes books 20 to 29 of it. Later pages are worked out each time.
    // The count is that of all hits, not of the page.
    if (end <= kCachedBooks) {
        {
            std::lock_guard lock(cacheMutex_);
            if (const auto it = cache_.find(key); it != cache_.end()) {
                SearchResult cached;
                cached.count = it->second.count;
                for (std::size_t i = query.offset; i < std::min(end, it->second.books.size()); ++i)
                    cached.books.push_back(it->second.books[i]);
                return cached;
            }
        }
        SearchQuery first = query;
        first.offset = 0;
        first.limit = kCachedBooks;
        SearchResult whole = searchUncached(first);
        SearchResult page;
        page.count = whole.count;
        for (std::size_t i = query.offset; i < std::min(end, whole.books.size()); ++i)
            page.books.push_back(whole.books[i]);
        // The lock is not held during the search itself, so two threads may work out the same
        // answer; emplace then keeps the one already stored. A full cache is emptied whole, with
        // no record kept of use.
        std::lock_guard lock(cacheMutex_);
        if (cache_.size() >= kCachedSearches)
            cache_.clear();
        cache_.emplace(key, std::move(whole));
        return page;
    }
    return searchUncached(query);
}

SearchResult SearchIndex::searchUncached(const SearchQuery &query) const {
    SearchResult result;
    const std::vector<std::string> words = Words(query.text);
    // Without words, a category is listed in its title order; without a valid category either, the
    // result is empty.
    if (words.empty()) {
        if (!query.category || *query.category >= categoryBooks_.size())
            return result;
        const std::vector<std::uint32_t> &books = categoryBooks_[*query.category];
        result.count = books.size();
        for (std::size_t i = query.offset; i < books.size() && result.books.size() < query.limit; ++i)
            result.books.push_back(books[i]);
        return result;
    }

    // The smallest set of books that can hold every word drives the search; for its word only the
    // fields its postings name are read.
    const std::uint8_t fields = FieldsOf(query.field);
    std::optional<std::vector<Candidate>> driver;
    // The value words.size() means that no word drives: the loop in consider then never meets
    // driverWord and checks each word in full.
    std::size_t driverWord = words.size();
    for (std::size_t w = 0; w < words.size(); ++w) {
        auto found = candidates(words[w], fields);
        if (found && (!driver || found->size() < driver->size())) {
            driver = std::move(found);
            driverWord = w;
        }
    }
    if (query.category) {
        if (*query.category >= categoryBooks_.size())
            return result;
        const std::vector<std::uint32_t> &inCategory = categoryBooks_[*query.category];
        // A category smaller than the best word list drives instead. The masks put in here are not
        // used for narrowing, since driverWord is reset below.
        if (!driver || inCategory.size() < driver->size()) {
            driver.emplace();
            for (const std::uint32_t b : inCategory)
                driver->push_back({b, fields});
            driverWord = words.size();
        }
    }
    std::vector<std::string> isbnWords;
    isbnWords.reserve(words.size());
    for (const std::string &word : words)
        isbnWords.push_back(Utf8Text::IsbnKey(word));
    // The driver's postings prove the word is there when the word is one pair or one character;
    // the ISBN scan always does.
    std::uint8_t driverSure = kIsbnBit;
    if (driverWord < words.size() && Characters(words[driverWord]).size() <= 2)
        driverSure |= kTitleBit | kAuthorBit | kNumberBit;

    struct Hit {
        int score;
        std::uint32_t book;
    };
    std::vector<Hit> hits;
    const auto consider = [&](std::uint32_t i, std::uint8_t driverFields) {
        // Needed when a word's list drives, or nothing does, as those books come from any
        // category.
        if (query.category && entries_[i].category != *query.category)
            return;
        int total = 0;
        for (std::size_t w = 0; w < words.size(); ++w) {
            const int s = w == driverWord
                              ? score(i, words[w], isbnWords[w], driverFields, driverSure & driverFields)
                              : score(i, words[w], isbnWords[w], fields, 0);
            // Each word must be found somewhere, though not all in the same field; one miss drops
            // the book. The scores of the words add up.
            if (s == 0)
                return;
            total += s;
        }
        hits.push_back({total, i});
    };
    if (driver) {
        hits.reserve(driver->size());
        for (const Candidate &c : *driver)
            consider(c.book, c.fields);
    } else {
        // Every word was too short for the lists, as in a title search for one letter, so all the
        // books are read.
        for (std::uint32_t i = 0; i < entries_.size(); ++i)
            consider(i, fields);
    }

    result.count = hits.size();
    // A page past the end has no books but still reports the full count.
    if (query.offset >= hits.size())
        return result;
    const std::size_t end = std::min(hits.size(), query.offset + query.limit);
    // Only the hits up to the page's end are put in order; the rest stay unsorted. No two books
    // share a titleOrder, so equal scores still have a fixed order and successive pages agree.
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

// Takes the highest places first, so it relies on the books having been handed in oldest first.
// With 5 books, an offset of 1 and a limit of 2 give places 3 and 2.
SearchResult SearchIndex::newest(std::size_t offset, std::size_t limit) const {
    SearchResult result;
    result.count = entries_.size();
    for (std::size_t i = offset; i < entries_.size() && result.books.size() < limit; ++i)
        result.books.push_back(static_cast<std::uint32_t>(entries_.size() - 1 - i));
    return result;
}
