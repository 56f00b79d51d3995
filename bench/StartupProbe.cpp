/*
 * Reports when a named window first paints, then ends the process. The filter sits on the
 * application object, which must exist by then, and so sees the events of each widget on the main
 * thread.
 */
#include "StartupProbe.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <unistd.h>
#include <chrono>
#include <cstdio>

namespace bench {
namespace {

class FirstPaint : public QObject {
  public:
    explicit FirstPaint(QString windowName) : windowName_(std::move(windowName)) {}

  protected:
    bool eventFilter(QObject *object, QEvent *event) override {
        if (!reported_ && event->type() == QEvent::Paint && object->isWidgetType() &&
            static_cast<QWidget *>(object)->window()->objectName() == windowName_) {
            reported_ = true;
            // After the paint has been delivered and flushed.
            QTimer::singleShot(0, [] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("shown %lld\n", static_cast<long long>(std::chrono::nanoseconds(now).count()));
                // _exit flushes no stdio buffers, so without this a piped line would be lost.
                std::fflush(stdout);
                ::_exit(0);
            });
        }
        // False lets the event go on to its widget; otherwise nothing would be painted.
        return false;
    }

  private:
    QString windowName_;
    bool reported_ = false;
};

}  // namespace

void ReportWhenShown(const QString &windowName) {
    qApp->installEventFilter(new FirstPaint(windowName));
}

}  // namespace bench
