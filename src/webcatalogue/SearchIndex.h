#pragma once
// The books held in memory for the catalogue's searches: their texts in one block, and for the
// searched fields an index of character pairs, so that any part of a title or a name ("楼梦" in
// 红楼梦) is found without reading every book. Built whole and never changed: a search reads one
// index while the next is being built.

#include "webcatalogue/CatalogueSource.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

enum class SearchField { All, Title, Author, Isbn, Number };

struct SearchQuery {
    std::string text;  // as typed (UTF-8); blanks part words that must all match
    SearchField field = SearchField::All;
    std::optional<std::uint32_t> category;  // a category's id; none: every category
    std::size_t offset = 0;
    std::size_t limit = 20;
};

struct SearchResult {
    std::size_t count = 0;             // every match
    std::vector<std::uint32_t> books;  // the asked page: indexes into the index's books
};

class SearchIndex {
  public:
    // The most books an index holds (a book's place must fit in its postings).
    static constexpr std::size_t kMaxBooks = (std::size_t{1} << 20) - 1;
    // The most words a query's text is taken in.
    static constexpr std::size_t kMaxWords = 8;

    // `books` by rowid; throws std::length_error past kMaxBooks.
    explicit SearchIndex(std::vector<CatalogueBook> books);
    // This index's books and then `newer` (rowids above this index's).
    std::shared_ptr<const SearchIndex> withAppended(std::vector<CatalogueBook> newer) const;

    std::size_t size() const { return entries_.size(); }
    std::int64_t newestRowid() const { return entries_.empty() ? 0 : entries_.back().rowid; }
    CatalogueBook book(std::uint32_t index) const;
    std::int64_t rowid(std::uint32_t index) const { return entries_[index].rowid; }
    std::string_view number(std::uint32_t index) const { return text(entries_[index].fields[kNumber]); }
    std::string_view title(std::uint32_t index) const { return text(entries_[index].fields[kTitle]); }

    // Relevance (a whole field, then its start, then any part; the title before the author, the
    // ISBN and the number), then the title's Chinese order, then the order the books were added.
    SearchResult search(const SearchQuery &query) const;
    std::optional<std::uint32_t> findRowid(std::int64_t rowid) const;
    // The book of this number, letter case of A-Z ignored as the store does.
    std::optional<std::uint32_t> findNumber(std::string_view number) const;
    // Newest first.
    SearchResult newest(std::size_t offset, std::size_t limit) const;

    struct Category {
        std::string name;  // as the first book added with it spells it
        std::size_t books = 0;
    };
    // The books' categories in Chinese order; a book without one is in none.
    const std::vector<Category> &categories() const { return categories_; }
    std::optional<std::uint32_t> findCategory(std::string_view name) const;
    std::optional<std::uint32_t> categoryOf(std::uint32_t index) const;

    // A book that may hold a word, and in which of the searched fields.
    struct Candidate {
        std::uint32_t book;
        std::uint8_t fields;
    };

  private:
    enum Field { kNumber, kIsbn, kStocked, kTitle, kAuthor, kPublisher, kPublished, kCategory, kFieldCount };
    struct Span {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };
    struct Entry {
        std::int64_t rowid = 0;
        Span fields[kFieldCount];
        // Folded for the search (the same span as the field when nothing folds).
        Span foldedTitle, foldedAuthor, foldedNumber, isbnKey;
        std::uint32_t titleOrder = 0;
        std::uint32_t category = kNoCategory;
    };
    static constexpr std::uint32_t kNoCategory = 0xFFFFFFFF;

    std::string_view text(Span span) const {
        return std::string_view(arena_).substr(span.offset, span.length);
    }
    Span store(std::string_view value);
    Span storeFolded(std::string_view value, Span original);
    void build(std::vector<CatalogueBook> books);
    // The books whose searched fields (a mask) may hold the word, by book; null: every book.
    std::optional<std::vector<Candidate>> candidates(std::string_view word, std::uint8_t fields) const;
    // 0 when the word is in none of the fields; `sure`: fields known to hold it.
    int score(std::uint32_t index, std::string_view word, std::string_view isbnWord, std::uint8_t fields,
              std::uint8_t sure) const;

    std::string arena_;
    std::vector<Entry> entries_;
    // (searched field, character pair) → the books holding the pair there, in one array (by key).
    std::vector<std::uint64_t> pairKeys_;
    std::vector<std::uint32_t> pairStarts_;  // pairKeys_.size() + 1
    std::vector<std::uint32_t> postings_;
    // Every book's ISBN key in one text, '\n' before each, for a scan; where each starts.
    std::string isbnKeys_;
    std::vector<std::uint32_t> isbnStarts_;
    std::vector<std::uint32_t> byNumber_;  // books by folded number
    std::vector<Category> categories_;
    std::vector<std::string> categoryKeys_;                  // folded, by id
    std::vector<std::uint32_t> categoriesByKey_;             // ids by folded name
    std::vector<std::vector<std::uint32_t>> categoryBooks_;  // by title order

    SearchResult searchUncached(const SearchQuery &query) const;
    // Recent searches' first pages (bounded: emptied when full).
    static constexpr std::size_t kCachedBooks = 200;
    static constexpr std::size_t kCachedSearches = 4096;
    mutable std::mutex cacheMutex_;
    mutable std::unordered_map<std::string, SearchResult> cache_;
};
