#include "transfer/ReadAhead.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace {

struct Header {
    int line = 0;
    QStringList cells;
};
struct Problem {
    RowProblem problem;
};
struct Note {
    RowProblem note;
};
struct Done {
    qint64 done = 0, total = 0;
};
using Event = std::variant<Header, Table::Row, NamedRow, Problem, Note, Done>;

// What one reading thread hands over at a time: events, and the fault that ended them.
struct Parcel {
    std::vector<Event> events;
    std::exception_ptr fault;
};

// The sink went away: the reading threads unwind.
struct Stopped {};

// Parcels numbered from 0, taken in their order whichever thread brings them. A reader far enough
// ahead of the sink waits.
class Channel {
  public:
    explicit Channel(std::size_t mostWaiting) : mostWaiting_(mostWaiting) {}

    // Blocks while parcel `number` is too far ahead; throws Stopped once the sink has given up.
    void push(std::size_t number, Parcel &&parcel) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || number < next_ + mostWaiting_; });
        if (stopped_)
            throw Stopped{};
        parcels_.emplace(number, std::move(parcel));
        changed_.notify_all();
    }
    // There are `count` parcels in all.
    void close(std::size_t count) {
        const std::lock_guard lock(mutex_);
        count_ = count;
        changed_.notify_all();
    }
    // A reading thread failed outside its reading (no memory to hand a parcel over): the sink
    // gets the fault once the parcels before it are taken.
    void abandon(std::exception_ptr fault) {
        const std::lock_guard lock(mutex_);
        if (!abandoned_)
            abandoned_ = std::move(fault);
        changed_.notify_all();
    }
    // False after the last parcel.
    bool pop(Parcel &parcel) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return next_ >= count_ || parcels_.count(next_) > 0 || abandoned_; });
        const auto found = parcels_.find(next_);
        if (found == parcels_.end()) {
            if (next_ >= count_)
                return false;
            std::rethrow_exception(abandoned_);
        }
        parcel = std::move(found->second);
        parcels_.erase(found);
        ++next_;
        changed_.notify_all();
        return true;
    }
    void stop() {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

  private:
    const std::size_t mostWaiting_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::size_t, Parcel> parcels_;
    std::size_t next_ = 0;
    std::size_t count_ = std::numeric_limits<std::size_t>::max();
    bool stopped_ = false;
    std::exception_ptr abandoned_;
};

// A reading thread's side: gathers what it is handed into parcels, numbered from `number` on.
class ForwardingSink : public TableSink {
  public:
    // `flushAt`: the events a parcel holds before it goes; none go before finish() when 0.
    ForwardingSink(Channel &channel, const TableSink &target, std::size_t number, std::size_t flushAt)
        : channel_(channel), target_(target), number_(number), flushAt_(flushAt) {}

    // Asked of the target itself: it depends only on what kind of records are imported.
    bool namesColumns(const QStringList &cells) const override { return target_.namesColumns(cells); }
    void header(int line, const QStringList &cells) override { add(Header{line, cells}); }
    void row(Table::Row &&row) override { add(std::move(row)); }
    void record(NamedRow &&row) override { add(std::move(row)); }
    void problem(RowProblem &&problem) override { add(Problem{std::move(problem)}); }
    void note(RowProblem &&note) override { add(Note{std::move(note)}); }
    void progress(qint64 done, qint64 total) override {
        // Only the latest matters.
        if (!events_.empty() && std::holds_alternative<Done>(events_.back()))
            events_.back() = Done{done, total};
        else
            add(Done{done, total});
    }
    // What was read before a fault goes first, as it would without the thread, in one parcel
    // with the fault. The number of the parcel after it.
    std::size_t finish(std::exception_ptr fault) {
        channel_.push(number_, Parcel{std::exchange(events_, {}), std::move(fault)});
        return number_ + 1;
    }

  private:
    void add(Event &&event) {
        events_.push_back(std::move(event));
        if (flushAt_ > 0 && events_.size() >= flushAt_) {
            channel_.push(number_++, Parcel{std::exchange(events_, {}), nullptr});
            events_.reserve(flushAt_);
        }
    }
    Channel &channel_;
    const TableSink &target_;
    std::size_t number_;
    std::size_t flushAt_;
    std::vector<Event> events_;
};

void Replay(Event &event, TableSink &sink) {
    if (auto *row = std::get_if<Table::Row>(&event))
        sink.row(std::move(*row));
    else if (auto *named = std::get_if<NamedRow>(&event))
        sink.record(std::move(*named));
    else if (auto *problem = std::get_if<Problem>(&event))
        sink.problem(std::move(problem->problem));
    else if (auto *header = std::get_if<Header>(&event))
        sink.header(header->line, header->cells);
    else if (auto *note = std::get_if<Note>(&event))
        sink.note(std::move(note->note));
    else if (auto *done = std::get_if<Done>(&event))
        sink.progress(done->done, done->total);
}

// The reading threads, in the order of what they read. Nothing may leave a thread's function
// (that would end the process): a fault outside the reading goes to the channel.
class Readers {
  public:
    explicit Readers(Channel &channel) : channel_(channel) {}
    Readers(const Readers &) = delete;
    Readers &operator=(const Readers &) = delete;
    ~Readers() { joinAll(); }

    void start(std::function<void()> work) {
        threads_.emplace_back([this, work = std::move(work)] {
            try {
                work();
            } catch (const Stopped &) {
            } catch (...) {
                channel_.abandon(std::current_exception());
            }
        });
    }
    void joinFirst() {
        threads_.front().join();
        threads_.pop_front();
    }
    void joinAll() {
        while (!threads_.empty())
            joinFirst();
    }

  private:
    Channel &channel_;
    std::deque<std::thread> threads_;
};

// Hands the parcels to the sink in their order, `before(next)` being called before parcel `next`
// is waited for. A fault of the sink's or in a parcel stops the readers, and goes on once they
// have all ended.
void Deliver(Channel &channel, Readers &readers, TableSink &sink,
             const std::function<void(std::size_t next)> &before) {
    try {
        Parcel parcel;
        for (std::size_t next = 0;; ++next) {
            before(next);
            if (!channel.pop(parcel))
                break;
            for (Event &event : parcel.events)
                Replay(event, sink);
            if (parcel.fault)
                std::rethrow_exception(parcel.fault);
        }
    } catch (...) {
        channel.stop();
        readers.joinAll();
        throw;
    }
    readers.joinAll();
}

}  // namespace

RowSource ReadAhead(RowSource source) {
    return [source = std::move(source)](TableSink &sink) {
        constexpr std::size_t kMostWaiting = 4, kBatchEvents = 1024;
        Channel channel(kMostWaiting);
        Readers readers(channel);
        readers.start([&] {
            ForwardingSink forward(channel, sink, 0, kBatchEvents);
            std::exception_ptr fault;
            try {
                source(forward);
            } catch (const Stopped &) {
                throw;
            } catch (...) {
                fault = std::current_exception();
            }
            channel.close(forward.finish(std::move(fault)));
        });
        Deliver(channel, readers, sink, [](std::size_t) {});
    };
}

RowSource ReadAheadInPieces(std::size_t pieces, std::function<void(std::size_t piece, TableSink &sink)> read,
                            int threads) {
    return [pieces, read = std::move(read), threads](TableSink &sink) {
        // A thread a piece, started as the pieces before it are handed over: the piece waited for
        // and as many after it as make `threads` are read at once, and none waits to hand over.
        Channel channel(pieces);
        channel.close(pieces);
        Readers readers(channel);
        std::size_t started = 0;
        Deliver(channel, readers, sink, [&](std::size_t next) {
            if (next > 0)
                readers.joinFirst();
            for (; started < pieces && started < next + std::size_t(threads); ++started) {
                readers.start([&, piece = started] {
                    ForwardingSink forward(channel, sink, piece, 0);
                    std::exception_ptr fault;
                    try {
                        read(piece, forward);
                    } catch (...) {
                        fault = std::current_exception();
                    }
                    forward.finish(std::move(fault));
                });
            }
        });
    };
}
