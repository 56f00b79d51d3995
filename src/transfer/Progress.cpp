/*
 * Shows how far a command has come by rewriting one line on a terminal, or by adding lines about a
 * second apart when standard error goes elsewhere. An update works out a whole percentage and
 * drops out early when there is nothing new to show; finish, which the destructor also calls,
 * closes the bar's line and resets the state for the next one.
 */
#include "transfer/Progress.h"

#include <unistd.h>

#include <iostream>

namespace {
constexpr auto kLineInterval = std::chrono::seconds(1);
// Below this nothing is shown: a short command needs no bar.
constexpr auto kQuietStart = std::chrono::milliseconds(500);
}  // namespace

Progress::Progress(QString what)
    : what_(std::move(what)),
      terminal_(::isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      lastLine_(start_) {}

Progress::~Progress() {
    finish();
}

void Progress::update(qint64 done, qint64 total) {
    if (total <= 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < kQuietStart && done < total)
        return;
    const int percent = int(done * 100 / total);
    if (terminal_) {
        if (percent == lastPercent_)
            return;
        lastPercent_ = percent;
        constexpr int kWidth = 30;
        const int filled = percent * kWidth / 100;
        const QString bar = QString(filled, u'#') + QString(kWidth - filled, u'-');
        std::cerr << '\r' << QStringLiteral("%1 [%2] %3%").arg(what_, bar).arg(percent).toStdString()
                  << std::flush;
        drawn_ = true;
    } else if ((now - lastLine_ >= kLineInterval || (done >= total && drawn_)) &&
               !(done >= total && lastPercent_ == 100)) {
        // The last line once: a reader may report the whole file read while rows still go in.
        lastLine_ = now;
        lastPercent_ = percent;
        std::cerr << QStringLiteral("%1：%2%").arg(what_).arg(percent).toStdString() << std::endl;
        drawn_ = true;
    }
}

void Progress::finish() {
    // Without a bar drawn there is no line to end, so a second call prints nothing.
    if (terminal_ && drawn_)
        std::cerr << std::endl;
    drawn_ = false;
    lastPercent_ = -1;
}
