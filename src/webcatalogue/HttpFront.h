#pragma once
// The catalogue's HTTP side, on libmicrohttpd: it parses nothing itself. It bounds what a visitor
// can hold: connections (past a number the answer is 503, past twice as many the connection is
// refused), connections per address, the size of a request's line and headers, the time a request
// may take to arrive (a client that sends it slowly is cut off), and requests per address per
// second (loopback exempt). Every answer carries the headers that keep a browser strict.

#include "webcatalogue/CatalogueSite.h"
#include "webcatalogue/RateLimiter.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

struct MHD_Daemon;
struct MHD_Connection;

struct HttpLimits {
    unsigned connections = 256;                    // then 503; twice as many are refused at once
    unsigned connectionsPerAddress = 32;           // from one address other than loopback
    std::size_t requestBytes = 16 * 1024;          // the request line and headers
    std::chrono::milliseconds requestTime{10000};  // to send a request, and between two on a connection
    double requestsPerSecond = 10;                 // per address other than loopback…
    double requestBurst = 40;                      // …with this many at once
    bool exemptLoopback = true;
    unsigned threads = 0;  // 0: one per core, at most 16
    // The answering threads run only when no other program wants the processor: the desks come
    // first on a machine they share.
    bool yieldProcessor = true;
};

class HttpFront {
  public:
    using Handler = std::function<WebResponse(const WebRequest &)>;
    HttpFront(Handler handler, HttpLimits limits = {});
    ~HttpFront();
    HttpFront(const HttpFront &) = delete;
    HttpFront &operator=(const HttpFront &) = delete;

    // Listens on "ADDRESS:PORT" ("[ADDRESS]:PORT" for IPv6; port 0 takes a free one); throws
    // std::runtime_error with a message for the operator.
    void listen(const std::string &addressAndPort);
    std::uint16_t port() const;
    void stop();

    // libmicrohttpd's callbacks.
    struct Callbacks;

  private:
    struct Tracked {
        int fd = -1;
        std::string address;
        bool loopback = false;
        std::chrono::steady_clock::time_point deadline;  // max(): a request is being answered
    };
    void sweep();

    Handler handler_;
    HttpLimits limits_;
    RateLimiter rates_;
    MHD_Daemon *daemon_ = nullptr;

    std::mutex mutex_;
    std::unordered_set<Tracked *> connections_;
    std::unordered_map<std::string, unsigned> perAddress_;
    bool stopping_ = false;
    std::condition_variable wake_;
    std::thread sweeper_;
};
