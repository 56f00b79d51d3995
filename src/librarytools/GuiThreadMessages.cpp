/*
 * Presents messages on the application's thread; a call from another thread waits there for the
 * answer.
 */
#include "librarytools/GuiThreadMessages.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

MessageAnswer GuiThreadMessages::present(const Message &message) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return shown_->present(message);
    MessageAnswer answer = MessageAnswer::Ok;
    // Blocking keeps the captured references valid, but would deadlock on the application's own
    // thread, hence the check above.
    QMetaObject::invokeMethod(
        app, [&] { answer = shown_->present(message); }, Qt::BlockingQueuedConnection);
    return answer;
}
