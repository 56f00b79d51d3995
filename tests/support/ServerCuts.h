#pragma once
// Reads the server cuts off halfway: a table whose rows pause at one row while they stream, and a
// watcher that cancels or ends the session waiting there.

#include "db/Store.h"

#include <atomic>
#include <thread>

namespace ServerCuts {

// Makes reading `table` in the order its rows were added pause for `seconds` at its `row`-th row
// (from 1): the table becomes a view over its rows, for this library's database only.
void PauseAtRow(const ConnectionPtr &conn, const QString &table, int row, double seconds);

enum class Cut { Cancel, Terminate };

// In the background, on a connection of its own: waits for a session of the same database to
// pause, then cancels its statement (as a statement timeout or an administrator does) or ends
// the session (as a restart or pg_terminate_backend does).
class CutWhenPaused {
  public:
    CutWhenPaused(ConnectionPtr watcher, Cut cut);
    ~CutWhenPaused();
    CutWhenPaused(const CutWhenPaused &) = delete;
    CutWhenPaused &operator=(const CutWhenPaused &) = delete;
    // Whether a paused session was found and cut (waits up to 20 s).
    bool cut();

  private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> cut_{false};
    std::thread thread_;
};

}  // namespace ServerCuts
