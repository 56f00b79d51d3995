#include "librarytools/CommandRun.h"

#include "db/Errors.h"
#include "notices/ShowMessage.h"

#include <QCoreApplication>
#include <QThread>

#include <exception>

CommandRun::CommandRun(QObject *parent) : QObject(parent) {}

CommandRun::~CommandRun() {
    // The window is going: the command stops at its next report and nobody hears of its end.
    if (thread_) {
        cancel();
        thread_->wait();
        delete thread_;
    }
}

bool CommandRun::start(Work work) {
    if (thread_)
        return false;
    cancelled_ = false;
    stopped_ = false;
    lastReport_ = {};
    thread_ = QThread::create([this, work = std::move(work)] {
        try {
            work(*this);
        } catch (const DbError &e) {
            // A failure the page's own work did not report: said as the desk says an unexpected one.
            GeneralFailureNotice(e);
        } catch (const std::exception &e) {
            GeneralFailureNotice(QString::fromLocal8Bit(e.what()));
        }
        QMetaObject::invokeMethod(
            this, [this, cancelled = bool(stopped_)] { ended(cancelled); }, Qt::QueuedConnection);
    });
    thread_->start();
    return true;
}

void CommandRun::wait() {
    if (thread_) {
        thread_->wait();
        QCoreApplication::sendPostedEvents(this);
    }
}

void CommandRun::ended(bool cancelled) {
    if (!thread_)
        return;
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    Q_EMIT finished(cancelled);
}

bool CommandRun::progress(qint64 done, qint64 total) {
    if (cancelled_)
        return false;
    report(done, total);
    return true;
}

void CommandRun::report(qint64 done, qint64 total) {
    // A few reports a second are enough for the bar; the last one always goes.
    const auto now = std::chrono::steady_clock::now();
    if (done < total && now - lastReport_ < std::chrono::milliseconds(50))
        return;
    lastReport_ = now;
    Q_EMIT progressed(done, total);
}
