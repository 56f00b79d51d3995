#pragma once
// The catalogue's view of one library: the search index and the lent books, read at start and
// kept fresh by a thread of its own that asks the store whether anything changed. Pages take the
// current view and never wait for the store.

#include "webcatalogue/CatalogueSource.h"
#include "webcatalogue/SearchIndex.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct CatalogueView {
    std::shared_ptr<const SearchIndex> index;
    std::shared_ptr<const LentBooks> lent;
    std::chrono::system_clock::time_point readAt;  // when the store was last read
};

struct CatalogueTiming {
    // How often the store is asked whether it changed.
    std::chrono::milliseconds poll{250};
    // How often, after a change, the books are counted (a deleted book shows only there).
    std::chrono::milliseconds count{2000};
};

class Catalogue {
  public:
    using Timing = CatalogueTiming;
    // Reads the whole library now (throws what the source throws), then keeps it fresh.
    explicit Catalogue(std::unique_ptr<CatalogueSource> source, Timing timing = {});
    ~Catalogue();
    Catalogue(const Catalogue &) = delete;
    Catalogue &operator=(const Catalogue &) = delete;

    CatalogueView view() const;
    std::string description() const { return description_; }

  private:
    void refreshLoop();
    void refresh();
    std::shared_ptr<const SearchIndex> readAll();

    std::unique_ptr<CatalogueSource> source_;
    Timing timing_;
    std::string description_;
    mutable std::mutex viewMutex_;
    CatalogueView view_;
    std::chrono::steady_clock::time_point lastCount_;
    bool countDue_ = false;
    bool failed_ = false;  // the last refresh did not finish
    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
    std::thread refresher_;
};
