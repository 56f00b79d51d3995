#pragma once
// Progress of a long command on standard error: a bar that redraws itself on a terminal, a line
// a second otherwise, from the first second on.

#include <QString>

#include <chrono>

class Progress {
  public:
    explicit Progress(QString what);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void update(qint64 done, qint64 total);
    // Ends the bar's line; further updates start a new one.
    void finish();

  private:
    QString what_;
    bool terminal_;
    bool drawn_ = false;
    int lastPercent_ = -1;
    std::chrono::steady_clock::time_point start_, lastLine_;
};
