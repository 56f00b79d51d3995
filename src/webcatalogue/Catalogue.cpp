#include "webcatalogue/Catalogue.h"

#include <cstdio>
#include <exception>

namespace {

// Books read per statement: each read is short, so a desk's write waits for it at most briefly.
constexpr int kBooksPerRead = 2000;

std::vector<CatalogueBook> ReadBooksAfter(CatalogueSource &source, std::int64_t after) {
    std::vector<CatalogueBook> books;
    for (;;) {
        std::vector<CatalogueBook> part = source.booksAfter(after, kBooksPerRead);
        if (part.empty())
            return books;
        after = part.back().rowid;
        const bool last = part.size() < static_cast<std::size_t>(kBooksPerRead);
        std::move(part.begin(), part.end(), std::back_inserter(books));
        if (last)
            return books;
    }
}

NumberOf NumbersIn(const SearchIndex &index) {
    return [&index](std::int64_t rowid) -> std::optional<std::string> {
        if (const auto i = index.findRowid(rowid))
            return std::string(index.number(*i));
        return std::nullopt;
    };
}

}  // namespace

Catalogue::Catalogue(std::unique_ptr<CatalogueSource> source, Timing timing)
    : source_(std::move(source)), timing_(timing), description_(source_->description()) {
    source_->mayHaveChanged();
    view_.index = readAll();
    view_.lent = std::make_shared<const LentBooks>(source_->lentBooks(NumbersIn(*view_.index)));
    view_.readAt = std::chrono::system_clock::now();
    lastCount_ = std::chrono::steady_clock::now();
    refresher_ = std::thread([this] { refreshLoop(); });
}

Catalogue::~Catalogue() {
    {
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopSignal_.notify_all();
    refresher_.join();
}

CatalogueView Catalogue::view() const {
    std::lock_guard lock(viewMutex_);
    return view_;
}

std::shared_ptr<const SearchIndex> Catalogue::readAll() {
    return std::make_shared<const SearchIndex>(ReadBooksAfter(*source_, 0));
}

void Catalogue::refreshLoop() {
    std::unique_lock lock(stopMutex_);
    while (!stopSignal_.wait_for(lock, timing_.poll, [this] { return stopping_; })) {
        lock.unlock();
        try {
            refresh();
            failed_ = false;
        } catch (const std::exception &e) {
            // The last view stays; the next poll reads again, whatever the store says.
            std::fprintf(stderr, "library-catalogue: %s\n", e.what());
            failed_ = true;
        }
        lock.lock();
    }
}

void Catalogue::refresh() {
    StoreChange change = source_->mayHaveChanged();
    if (failed_ && change == StoreChange::None)
        change = StoreChange::Some;
    const bool changed = change != StoreChange::None;
    const auto now = std::chrono::steady_clock::now();
    countDue_ = countDue_ || changed;
    const bool countNow = countDue_ && now - lastCount_ >= timing_.count;
    if (!changed && !countNow)
        return;
    CatalogueView next = view();
    if (change == StoreChange::Replaced) {
        next.index = readAll();
    } else if (changed) {
        // New books have higher rowids; the newest book gone or replaced means books were
        // deleted, and so does a count that no longer matches: then everything is read again.
        const NewestBook newest = source_->newestBook();
        const SearchIndex &index = *next.index;
        if (newest.rowid < index.newestRowid() ||
            (index.size() > 0 && newest.rowid == index.newestRowid() &&
             index.number(static_cast<std::uint32_t>(index.size() - 1)) != newest.number)) {
            next.index = readAll();
        } else if (newest.rowid > index.newestRowid()) {
            next.index = index.withAppended(ReadBooksAfter(*source_, index.newestRowid()));
        }
    }
    if (countNow) {
        countDue_ = false;
        lastCount_ = now;
        if (source_->bookCount() != static_cast<std::int64_t>(next.index->size()))
            next.index = readAll();
    }
    // After the books, so that a book just added and lent has its number.
    if (changed)
        next.lent = std::make_shared<const LentBooks>(source_->lentBooks(NumbersIn(*next.index)));
    next.readAt = std::chrono::system_clock::now();
    std::lock_guard lock(viewMutex_);
    view_ = std::move(next);
}
