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
    // Thrown out of progress() once 取消 was pressed: the command unwinds as on a failure, and
    // whatever it had begun to store is rolled back.
    struct Cancelled {};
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

    // Called by the work on its thread: how far it has come (in rows, records or pages); throws
    // Cancelled once 取消 was pressed.
    void progress(qint64 done, qint64 total);
    // The same without the throw, for work that asks cancelRequested() itself (the import).
    void report(qint64 done, qint64 total);
    bool cancelRequested() const { return cancelled_; }

  Q_SIGNALS:
    void progressed(qint64 done, qint64 total);
    // On the window's thread, once the work has ended.
    void finished(bool cancelled);

  private:
    void ended(bool cancelled);
    QThread *thread_ = nullptr;
    std::atomic<bool> cancelled_ = false;
    std::chrono::steady_clock::time_point lastReport_;
};
