#pragma once
// Wall-clock timing for the benchmark: one run, a program run to its end, and the median of
// several.

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <vector>

namespace bench {

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// How many lends and returns a row takes: each is about one sync of the disk, which swings widely
// on a busy machine, so their medians need more samples than the other rows.
inline int LoanSamples(int runs) {
    return std::max(runs, 41);
}

inline double Median(std::vector<double> samples) {
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t mid = samples.size() / 2;
    return samples.size() % 2 ? samples[mid] : (samples[mid - 1] + samples[mid]) / 2;
}

// Runs `once` `runs` times; `once` returns the seconds of the part it measured.
inline double MedianOf(int runs, const std::function<double(int run)> &once) {
    std::vector<double> samples;
    for (int i = 0; i < runs; ++i)
        samples.push_back(once(i));
    return Median(samples);
}

// Times the whole call.
inline double Time(const std::function<void()> &work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return SecondsSince(start);
}

// Runs a program to its end and returns its wall time; its standard output goes to `output`.
inline double RunTimed(const QString &program, const QStringList &args, const QString &output = {},
                       const QByteArray &input = {}, bool quiet = false) {
    QProcess process;
    if (!output.isEmpty())
        process.setStandardOutputFile(output);
    if (quiet)
        process.setStandardErrorFile(QProcess::nullDevice());
    const auto start = std::chrono::steady_clock::now();
    process.start(program, args);
    if (!process.waitForStarted())
        throw std::runtime_error("cannot start " + program.toStdString());
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    const double seconds = SecondsSince(start);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(program.toStdString() + " " + args.join(u' ').toStdString() +
                                 " failed: " + process.readAllStandardError().toStdString());
    return seconds;
}

}  // namespace bench
