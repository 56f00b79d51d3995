// library-bench-catalogue: the web catalogue under load on loopback. Clients on kept connections
// search for parts of the library's titles, authors and ISBNs for a while; then the same with
// desk processes lending and returning on the library meanwhile; then the same clients against a
// bare libmicrohttpd handler answering a fixed page of the same size, the ratio's reference.
// The desks are timed with no catalogue (before it starts and after it ends), and beside it with no
// visitor, with the clients as fast as it answers, and with each client searching once every --pace
// seconds (a school's pace).
//   library-bench-catalogue [--books N] [--clients N] [--seconds S] [--desks N] [--sample BOOKS]
//                           [--pace S] [--errors-only]
// Prints a table, "catalogue: p99_ms=… errors=… rss_mb=… peak_mb=… desks_p99_ratio=…
// ratio_to_bare=…" and "targets: …"; exits 1 on an error answer, a desk's anomaly or (unless
// --errors-only) a target not met, 2 when a measurement could not be made.

#include "Desks.h"
#include "Generator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Load {
    std::size_t requests = 0, errors = 0;
    double seconds = 0;
    double medianMs = 0, p99Ms = 0, maxMs = 0;
    std::size_t bytes = 0;
    double perSecond() const { return seconds > 0 ? double(requests) / seconds : 0; }
};

std::string Percent(const std::string &text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// What visitors search for: a part of a title (two to four characters), an author's name or its
// first two characters, a whole ISBN (with its hyphens or without), a book number's class.
std::vector<std::string> SearchTerms(const QString &file, int sample) {
    sqlite3 *db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT 书名, 作者, \"ISBN\", 图书编号 FROM book ORDER BY random() LIMIT ?", -1,
                       &stmt, nullptr);
    sqlite3_bind_int(stmt, 1, sample);
    std::vector<std::string> terms;
    std::mt19937 random(7);
    const auto add = [&](const QString &term) {
        terms.push_back("/search?q=" + Percent(term.toStdString()) + "&field=all&cat=");
    };
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto column = [&](int c) {
            return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)));
        };
        const QString title = column(0), author = column(1), isbn = column(2), number = column(3);
        for (int i = 0; i < 2 && title.size() >= 2; ++i) {
            const int length = std::min<int>(int(title.size()), 2 + int(random() % 3));
            add(title.mid(random() % (title.size() - length + 1), length));
        }
        add(random() % 2 ? author : author.left(2));
        if (random() % 2)
            add(random() % 2 ? isbn : QString(isbn).remove(u'-'));
        else
            add(number.section(u'-', 0, 0));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return terms;
}

int Connect(quint16 port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// One request on a kept connection: the status, or 0 when the connection failed.
int Request(int fd, const std::string &target, std::string &buffer, std::size_t &bytes) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: catalogue\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return 0;
    buffer.clear();
    std::size_t headerEnd = std::string::npos, length = 0;
    char chunk[65536];
    for (;;) {
        if (headerEnd != std::string::npos && buffer.size() >= headerEnd + 4 + length)
            break;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return 0;
        buffer.append(chunk, static_cast<std::size_t>(n));
        if (headerEnd == std::string::npos && (headerEnd = buffer.find("\r\n\r\n")) != std::string::npos) {
            const std::size_t at = buffer.find("Content-Length: ");
            if (at == std::string::npos || at > headerEnd)
                return 0;
            length = std::stoul(buffer.substr(at + 16));
        }
    }
    bytes += length;
    return std::atoi(buffer.c_str() + 9);
}

// `interval`: each client sends a request that often (zero: the next one as soon as the last is
// answered, the most the service can take).
Load Run(quint16 port, int clients, double seconds, const std::vector<std::string> &terms,
         std::chrono::microseconds interval = {}) {
    std::mutex mutex;
    std::vector<double> latencies;
    std::atomic<std::size_t> errors{0}, bytes{0};
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            std::mt19937 random(static_cast<unsigned>(c));
            std::vector<double> mine;
            std::string buffer;
            std::size_t myBytes = 0;
            int fd = Connect(port);
            auto next = Clock::now() + interval * (random() % 1000) / 1000;
            while (Clock::now() < end) {
                if (interval.count() > 0) {
                    std::this_thread::sleep_until(next);
                    next += interval;
                    if (Clock::now() >= end)
                        break;
                }
                if (fd < 0) {
                    ++errors;
                    std::this_thread::sleep_for(10ms);
                    fd = Connect(port);
                    continue;
                }
                const auto sent = Clock::now();
                const int status = Request(fd, terms[random() % terms.size()], buffer, myBytes);
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                if (status != 200) {
                    ++errors;
                    ::close(fd);
                    fd = Connect(port);
                }
            }
            if (fd >= 0)
                ::close(fd);
            bytes += myBytes;
            std::lock_guard lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (std::thread &t : threads)
        t.join();
    Load load;
    load.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    load.requests = latencies.size();
    load.errors = errors;
    load.bytes = bytes;
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        load.medianMs = latencies[latencies.size() / 2];
        load.p99Ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        load.maxMs = latencies.back();
    }
    return load;
}

// The reference: libmicrohttpd alone, the same threads and event loop, answering one page.
struct BareServer {
    explicit BareServer(std::size_t pageBytes) : page(pageBytes, 'x') {
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 16u);
        daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, 0, nullptr, nullptr,
                                  &Answer, this, MHD_OPTION_THREAD_POOL_SIZE, threads,
                                  MHD_OPTION_CONNECTION_LIMIT, 512u, MHD_OPTION_END);
    }
    ~BareServer() { MHD_stop_daemon(daemon); }
    quint16 port() const { return MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT)->port; }
    static MHD_Result Answer(void *cls, MHD_Connection *connection, const char *, const char *, const char *,
                             const char *, size_t *, void **context) {
        if (!*context) {
            *context = cls;
            return MHD_YES;
        }
        const std::string &page = static_cast<BareServer *>(cls)->page;
        MHD_Response *response = MHD_create_response_from_buffer(page.size(), const_cast<char *>(page.data()),
                                                                 MHD_RESPMEM_MUST_COPY);
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/html; charset=utf-8");
        const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
        MHD_destroy_response(response);
        return queued;
    }
    std::string page;
    MHD_Daemon *daemon = nullptr;
};

double MegabytesOf(qint64 pid, const char *field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// The process's CPU time so far (user and system), in milliseconds.
double CpuMsOf(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0 /
           double(sysconf(_SC_CLK_TCK));
}

// The machine's load: the figures are noisy while others build.
QByteArray LoadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0) : QByteArray("?");
}

void Row(const char *what, const Load &l) {
    std::printf("%-34s %8zu %9.0f %9.2f %9.2f %9.2f %7zu\n", what, l.requests, l.perSecond(), l.medianMs,
                l.p99Ms, l.maxMs, l.errors);
}

}  // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    bench::LibrarySize size;
    int clients = 100, desks = 4;
    // Books whose texts the searches are drawn from: the catalogue keeps the first pages of its
    // last 4,096 searches, so a large sample measures mostly searches it has not seen.
    int sample = 2000;
    double seconds = 10;
    double schoolInterval = 1;  // seconds between one client's searches at a school's pace
    bool errorsOnly = false;    // a short run on a busy machine (the tests' own) times nothing
    const QStringList args = app.arguments();
    errorsOnly = args.contains(QStringLiteral("--errors-only"));
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--errors-only") {
            --i;
            continue;
        }
        if (args[i] == u"--books")
            size.books = args[i + 1].toInt();
        else if (args[i] == u"--clients")
            clients = args[i + 1].toInt();
        else if (args[i] == u"--seconds")
            seconds = args[i + 1].toDouble();
        else if (args[i] == u"--desks")
            desks = args[i + 1].toInt();
        else if (args[i] == u"--sample")
            sample = args[i + 1].toInt();
        else if (args[i] == u"--pace")
            schoolInterval = args[i + 1].toDouble();
    }
    size.readers = std::max(100, size.books / 10);
    size.loans = std::max(10, size.books / 20);
    try {
        QTemporaryDir dir;
        bench::GenerateLibrary(dir.path(), size, QStringLiteral(LIBRARY_ADMIN));
        const bench::DeskLibrary library{QStringLiteral("file"), dir.path(), QString()};
        bench::PrepareDeskLibrary(library, 4 * desks, 8 * desks);
        const std::vector<std::string> terms =
            SearchTerms(QDir(dir.path()).filePath(QStringLiteral("libary.mdb")), sample);

        // The desks with no catalogue at all, before it starts and again after it ended: their
        // latency's reference is the shorter of the two, so that a disk busy with other programs
        // during one of them makes the target harder, never easier.
        const bench::DeskRun desksBefore =
            bench::RunDesks(library, desks, seconds, QStringLiteral(DESK_PROGRAM));

        QProcess catalogue;
        catalogue.start(QStringLiteral(CATALOGUE_PROGRAM),
                        {dir.path(), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
        const auto started = Clock::now();
        quint16 port = 0;
        QString said;
        static const QRegularExpression url(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/"));
        while (!port && catalogue.state() != QProcess::NotRunning && Clock::now() - started < 120s) {
            catalogue.waitForReadyRead(200);
            said += QString::fromUtf8(catalogue.readAllStandardOutput());
            if (const auto m = url.match(said); m.hasMatch())
                port = static_cast<quint16>(m.captured(1).toUInt());
        }
        if (!port)
            throw std::runtime_error("library-catalogue did not start: " +
                                     catalogue.readAllStandardError().toStdString());
        const double startSeconds = std::chrono::duration<double>(Clock::now() - started).count();
        const double rss = MegabytesOf(catalogue.processId(), "VmRSS:");

        std::printf(
            "web catalogue: %d books, %d clients on kept connections, %.0f s a run, loopback; %zu searches "
            "drawn from %d books\n",
            size.books, clients, seconds, terms.size(), sample);
        std::printf("%-34s %8s %9s %9s %9s %9s %7s\n", "run", "requests", "per s", "median ms", "p99 ms",
                    "max ms", "errors");
        const double cpuBefore = CpuMsOf(catalogue.processId());
        const Load alone = Run(port, clients, seconds, terms);
        const double cpuPerRequest =
            alone.requests ? (CpuMsOf(catalogue.processId()) - cpuBefore) / alone.requests : 0;
        Row("catalogue", alone);

        // The desks beside the catalogue: with no visitor (only its freshness reads), with the
        // clients as fast as it answers, and with them at a school's pace.
        const auto lendingBeside = [&](std::chrono::microseconds interval, bench::DeskRun &lent) {
            std::thread lending(
                [&] { lent = bench::RunDesks(library, desks, seconds, QStringLiteral(DESK_PROGRAM)); });
            const Load load = Run(port, clients, seconds, terms, interval);
            lending.join();
            return load;
        };
        const bench::DeskRun desksIdle =
            bench::RunDesks(library, desks, seconds, QStringLiteral(DESK_PROGRAM));
        bench::DeskRun desksLoaded, desksPaced;
        const Load withDesks = lendingBeside({}, desksLoaded);
        Row("catalogue, desks lending", withDesks);
        const auto pace = std::chrono::microseconds(qint64(schoolInterval * 1e6));
        const Load paced = lendingBeside(pace, desksPaced);
        char pacedName[64];
        std::snprintf(pacedName, sizeof pacedName, "one a client per %.2f s, desks", schoolInterval);
        Row(pacedName, paced);
        const double peak = MegabytesOf(catalogue.processId(), "VmHWM:");
        const double rssAfter = MegabytesOf(catalogue.processId(), "VmRSS:");
        catalogue.terminate();
        catalogue.waitForFinished(10000);
        const bench::DeskRun desksAfter =
            bench::RunDesks(library, desks, seconds, QStringLiteral(DESK_PROGRAM));
        const double desksAloneP99 = std::min(desksBefore.p99Ms, desksAfter.p99Ms);

        const std::size_t pageBytes = alone.requests ? alone.bytes / alone.requests : 4096;
        Load bare;
        {
            BareServer server(pageBytes);
            bare = Run(server.port(), clients, seconds, terms);
        }
        Row("bare libmicrohttpd, fixed page", bare);
        std::printf("\n%d desks lending %-36s %9s %9s %9s\n", desks, "", "loans/s", "median ms", "p99 ms");
        const auto deskRow = [](const char *what, const bench::DeskRun &run) {
            std::printf("  %-48s %9.0f %9.2f %9.2f\n", what, run.loansPerSecond(), run.medianMs, run.p99Ms);
        };
        deskRow("alone (no catalogue), before it", desksBefore);
        deskRow("alone (no catalogue), after it", desksAfter);
        deskRow("beside the catalogue, no visitors", desksIdle);
        deskRow("beside the catalogue at full load", desksLoaded);
        deskRow("beside the catalogue at a school's pace", desksPaced);
        std::printf(
            "catalogue start %.1f s; memory %.0f MB after start, %.0f MB after the runs, peak %.0f MB; "
            "page %zu bytes; %.3f ms of CPU a request; load average %s\n",
            startSeconds, rss, rssAfter, peak, pageBytes, cpuPerRequest, LoadAverage().constData());
        const auto ratioTo = [&](const bench::DeskRun &run) {
            return desksAloneP99 > 0 ? run.p99Ms / desksAloneP99 : 0;
        };
        const double ratio = bare.perSecond() > 0 ? alone.perSecond() / bare.perSecond() : 0;
        const std::size_t errors = alone.errors + withDesks.errors + paced.errors;
        std::printf(
            "catalogue: p99_ms=%.2f p99_with_desks_ms=%.2f errors=%zu rss_mb=%.0f peak_mb=%.0f "
            "cpu_ms_per_request=%.3f desks_p99_alone_ms=%.2f desks_p99_ratio_idle=%.2f desks_p99_ratio=%.2f "
            "desks_p99_ratio_paced=%.2f ratio_to_bare=%.3f\n",
            alone.p99Ms, withDesks.p99Ms, errors, rss, peak, cpuPerRequest, desksAloneP99, ratioTo(desksIdle),
            ratioTo(desksLoaded), ratioTo(desksPaced), ratio);
        bool anomalies = false;
        for (const bench::DeskRun *run : std::initializer_list<const bench::DeskRun *>{
                 &desksBefore, &desksAfter, &desksIdle, &desksLoaded, &desksPaced})
            for (const QString &anomaly : run->anomalies) {
                std::printf("desks: %s\n", qPrintable(anomaly));
                anomalies = true;
            }
        // The targets: no error, p99 under 100 ms alone and beside the desks, and the desks' p99
        // at most 1.2 times their own beside the catalogue at full load and at a school's pace.
        const bool fast = alone.p99Ms < 100 && withDesks.p99Ms < 100;
        const bool desksUnaffected = ratioTo(desksLoaded) <= 1.2 && ratioTo(desksPaced) <= 1.2;
        std::printf("targets: errors %s, p99 < 100 ms %s, desks' p99 within 1.2x %s%s\n",
                    errors == 0 && !anomalies ? "met" : "NOT MET", fast ? "met" : "NOT MET",
                    desksUnaffected ? "met" : "NOT MET", errorsOnly ? " (only the errors decide)" : "");
        if (errors > 0 || anomalies)
            return 1;
        return errorsOnly || (fast && desksUnaffected) ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "library-bench-catalogue: %s\n", e.what());
        return 2;
    }
}
