/*
 * Runs a row source on a second thread and replays what it reads into the caller's sink.
 * ForwardingSink turns the source's calls into events and gathers them into batches; Channel
 * passes the batches over under one mutex; Replay turns them back into calls on the calling
 * thread. The channel's short queue holds a fast reader back. A fault travels either way: the
 * reader's is kept until its rows are delivered, the sink's stops the reader, which is joined
 * before the exception goes on.
 */
#include "transfer/ReadAhead.h"

#include <condition_variable>
#include <deque>
#include <exception>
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
using Event = std::variant<Header, Table::Row, Problem, Note, Done>;
using Batch = std::vector<Event>;

// The sink went away: the reader's thread unwinds.
struct Stopped {};

class Channel {
  public:
    // Blocks while the reader is far enough ahead; throws Stopped once the sink has given up.
    void push(Batch &&batch) {
        std::unique_lock lock(mutex_);
        // At 4 waiting batches of up to 1024 events the reader sleeps, which bounds the memory
        // used. stop() must wake it too, or join() would wait for ever on a reader asleep here.
        changed_.wait(lock, [&] { return stopped_ || batches_.size() < kMostWaiting; });
        if (stopped_)
            throw Stopped{};
        batches_.push_back(std::move(batch));
        changed_.notify_all();
    }
    void finish(std::exception_ptr error) {
        const std::lock_guard lock(mutex_);
        finished_ = true;
        error_ = std::move(error);
        changed_.notify_all();
    }
    // False when the reader has finished and everything it read has been taken.
    bool pop(Batch &batch) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_ || !batches_.empty(); });
        // Queued batches go before the end: false comes only once the queue is empty, even when
        // finish() was called earlier.
        if (batches_.empty())
            return false;
        batch = std::move(batches_.front());
        batches_.pop_front();
        changed_.notify_all();
        return true;
    }
    void stop() {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }
    std::exception_ptr error() {
        const std::lock_guard lock(mutex_);
        return error_;
    }

  private:
    static constexpr std::size_t kMostWaiting = 4;
    std::mutex mutex_;
    // Both sides wait on this one variable, each for a condition of its own, so a change wakes all
    // waiters.
    std::condition_variable changed_;
    std::deque<Batch> batches_;
    bool finished_ = false;
    bool stopped_ = false;
    std::exception_ptr error_;
};

// The reader's side: gathers what it is handed into batches.
class ForwardingSink : public TableSink {
  public:
    ForwardingSink(Channel &channel, const TableSink &target) : channel_(channel), target_(target) {}

    // Asked of the target itself: it depends only on what kind of records are imported.
    bool namesColumns(const QStringList &cells) const override { return target_.namesColumns(cells); }
    void header(int line, const QStringList &cells) override { add(Header{line, cells}); }
    void row(Table::Row &&row) override { add(std::move(row)); }
    void problem(RowProblem &&problem) override { add(Problem{std::move(problem)}); }
    void note(RowProblem &&note) override { add(Note{std::move(note)}); }
    void progress(qint64 done, qint64 total) override {
        // Only the latest matters.
        if (!batch_.empty() && std::holds_alternative<Done>(batch_.back()))
            batch_.back() = Done{done, total};
        else
            add(Done{done, total});
    }
    void flush() {
        if (batch_.empty())
            return;
        // The exchange leaves batch_ empty before push() can block or throw, so no event is sent
        // twice.
        channel_.push(std::exchange(batch_, {}));
        batch_.reserve(kBatchRows);
    }

  private:
    static constexpr std::size_t kBatchRows = 1024;
    void add(Event &&event) {
        batch_.push_back(std::move(event));
        if (batch_.size() >= kBatchRows)
            flush();
    }
    Channel &channel_;
    const TableSink &target_;
    Batch batch_;
};

void Replay(Event &event, TableSink &sink) {
    if (auto *row = std::get_if<Table::Row>(&event))
        sink.row(std::move(*row));
    else if (auto *problem = std::get_if<Problem>(&event))
        sink.problem(std::move(problem->problem));
    else if (auto *header = std::get_if<Header>(&event))
        sink.header(header->line, header->cells);
    else if (auto *note = std::get_if<Note>(&event))
        sink.note(std::move(note->note));
    else if (auto *done = std::get_if<Done>(&event))
        sink.progress(done->done, done->total);
}

}  // namespace

RowSource ReadAhead(RowSource source) {
    return [source = std::move(source)](TableSink &sink) {
        Channel channel;
        std::thread reader([&] {
            ForwardingSink forward(channel, sink);
            std::exception_ptr error;
            try {
                source(forward);
            } catch (const Stopped &) {
                channel.finish(nullptr);
                return;
            } catch (...) {
                error = std::current_exception();
            }
            // What was read before a fault goes first, as it would without the thread.
            try {
                forward.flush();
            } catch (const Stopped &) {
                // The sink has failed meanwhile, and its exception is the one the caller gets.
                error = nullptr;
            }
            channel.finish(error);
        });
        try {
            Batch batch;
            while (channel.pop(batch)) {
                for (Event &event : batch)
                    Replay(event, sink);
            }
        } catch (...) {
            // The thread uses the channel and the sink by reference, so it must end before this
            // frame unwinds. stop() comes first, since a reader blocked in push() would never let
            // join() return.
            channel.stop();
            reader.join();
            throw;
        }
        reader.join();
        // The rows read before the fault are in the sink by now, so the caller sees them first and
        // the exception after.
        if (const std::exception_ptr error = channel.error())
            std::rethrow_exception(error);
    };
}
