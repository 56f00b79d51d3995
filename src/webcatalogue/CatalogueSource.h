#pragma once
// What the catalogue reads from a library: the books' public columns and which books are lent,
// with their due times. Never a reader, never who holds a book.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// A book as the catalogue shows it; every text as stored (UTF-8).
struct CatalogueBook {
    std::int64_t rowid = 0;
    std::string number;
    std::string isbn;
    std::string stocked;  // 入库时间, free text
    std::string title;
    std::string author;
    std::string publisher;
    std::string published;
    std::string category;
};

// The lent books: rowid → the loan's due time ("YYYY-MM-DD HH:MM:SS"; empty without a loan row).
using LentBooks = std::unordered_map<std::int64_t, std::string>;

// The newest book: its rowid and number (a new book, or one deleted and replaced, changes them).
struct NewestBook {
    std::int64_t rowid = 0;
    std::string number;
    bool operator==(const NewestBook &) const = default;
};

// A book's number by its rowid, as the catalogue already holds it (none: not held yet).
using NumberOf = std::function<std::optional<std::string>(std::int64_t rowid)>;

// What a look at the store found since the last one.
enum class StoreChange {
    None,
    Some,      // something may have changed: the lent books, new or deleted books
    Replaced,  // another library in its place (a restore): everything is read again
};

// One store's reader. Used by one thread at a time; every call is a short read of its own, so
// that the desks' writes never wait long for the catalogue. Failures are thrown as
// std::runtime_error with the store's description.
class CatalogueSource {
  public:
    virtual ~CatalogueSource() = default;
    // Whether the library may have changed since the last call (the first call: Some).
    virtual StoreChange mayHaveChanged() = 0;
    // Up to `limit` books with a rowid above `after`, by rowid.
    virtual std::vector<CatalogueBook> booksAfter(std::int64_t after, int limit) = 0;
    virtual NewestBook newestBook() = 0;
    virtual std::int64_t bookCount() = 0;
    // `numberOf` spares a reader of the file the book rows: the books held are known already.
    virtual LentBooks lentBooks(const NumberOf &numberOf) = 0;
    // Said in the log and on the start-up line: the file's path or the server's service.
    virtual std::string description() const = 0;
};
