#pragma once
// A library-admin command run for a page on a thread of its own, so that the window keeps
// painting and its 取消 button works. The command opens its store connection on that thread and
// uses it there only; its messages go through ShowMessage, which GuiThreadMessages hands to the
// window's thread.

#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>

class QThread;

class CommandRun : public QObject {
    Q_OBJECT
  public:
    using Work = std::function<void(CommandRun &run)>;

    explicit CommandRun(QObject *parent = nullptr);
    ~CommandRun() override;

    bool busy() const { return thread_ != nullptr; }
    // Starts `work` on a new thread; refused (false) while another runs.
    bool start(Work work);
    // Asks the running command to stop at its next progress report.
    void cancel() { cancelled_ = true; }
    // Waits for the command to end (the window closing, a test).
    void wait();

    // Called by the work on its thread: how far it has come (in rows, records or pages); false
    // once 取消 was pressed, and the work then stops as its function's contract says.
    bool progress(qint64 done, qint64 total);
    // The same for work that asks cancelRequested() itself (the import).
    void report(qint64 done, qint64 total);
    bool cancelRequested() const { return cancelled_; }
    // Called by the work when it stopped for 取消 and left nothing behind: finished() says so.
    void markCancelled() { stopped_ = true; }

  Q_SIGNALS:
    void progressed(qint64 done, qint64 total);
    // On the window's thread, once the work has ended; `cancelled` when it stopped for 取消.
    void finished(bool cancelled);

  private:
    void ended(bool cancelled);
    QThread *thread_ = nullptr;
    std::atomic<bool> cancelled_ = false;
    std::atomic<bool> stopped_ = false;
    std::chrono::steady_clock::time_point lastReport_;
};
