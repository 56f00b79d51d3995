/*
 * Serves the catalogue over libmicrohttpd and limits what visitors can take up. A connection is
 * first checked against its address's count, then tracked with a deadline until it closes; a
 * request is refused or accepted once its headers are in, and answered by the handler on the
 * following call. The daemon's threads and the sweeper thread share the tracked connections and
 * the counts per address, guarded by mutex_. Stopping ends the sweeper first and the daemon after
 * it.
 */
#include "webcatalogue/HttpFront.h"

#include "platform/Platform.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <sys/socket.h>

#include <strings.h>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace {

// The deadline of a connection that is not waiting for a request: no clock reading is later, so
// the sweeper passes it over.
constexpr auto kAnswering = std::chrono::steady_clock::time_point::max();

// The address without its port, so that all connections from one machine share a key in
// perAddress_ and in rates_. Families other than IPv4 and IPv6 give an empty text.
std::string AddressText(const sockaddr *address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, text, sizeof text);
    return text;
}

bool IsLoopback(const sockaddr *address) {
    if (address->sa_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const in6_addr &v6 = reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

void AddHeader(MHD_Response *response, const char *name, const std::string &value) {
    MHD_add_response_header(response, name, value.c_str());
}

MHD_Result Send(MHD_Connection *connection, const WebResponse &page, bool close = false,
                const char *allow = nullptr) {
    // Copied, because the page is the caller's and is usually gone before libmicrohttpd has sent
    // it.
    MHD_Response *response = MHD_create_response_from_buffer(
        page.body.size(), const_cast<char *>(page.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    AddHeader(response, MHD_HTTP_HEADER_CONTENT_TYPE, page.contentType);
    AddHeader(response, MHD_HTTP_HEADER_CACHE_CONTROL, page.cacheControl);
    // Nothing but the catalogue's own stylesheet, no scripts, no framing, no forms elsewhere.
    AddHeader(response, "Content-Security-Policy",
              "default-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'");
    AddHeader(response, "X-Content-Type-Options", "nosniff");
    AddHeader(response, "X-Frame-Options", "DENY");
    AddHeader(response, "Referrer-Policy", "no-referrer");
    if (allow)
        AddHeader(response, MHD_HTTP_HEADER_ALLOW, allow);
    if (close)
        AddHeader(response, MHD_HTTP_HEADER_CONNECTION, "close");
    // Both refusals pass with time, so the client is told to come back in 5 seconds.
    if (page.status == MHD_HTTP_SERVICE_UNAVAILABLE || page.status == MHD_HTTP_TOO_MANY_REQUESTS)
        AddHeader(response, MHD_HTTP_HEADER_RETRY_AFTER, "5");
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(page.status), response);
    // Gives up only this function's reference; a queued response lives on until it has been sent.
    MHD_destroy_response(response);
    return queued;
}

}  // namespace

// The functions libmicrohttpd calls from its own threads, several at a time; cls is the HttpFront,
// except in argument and header, where it is the object being filled.
struct HttpFront::Callbacks {
    // Only looks at the count, which connection() raises once the connection has started. With a
    // limit of 8, an address that has 8 open is turned away without a page. An address with no
    // entry has none open.
    static MHD_Result accept(void *cls, const sockaddr *address, socklen_t) {
        auto *front = static_cast<HttpFront *>(cls);
        if (front->limits_.exemptLoopback && IsLoopback(address))
            return MHD_YES;
        std::lock_guard lock(front->mutex_);
        const auto it = front->perAddress_.find(AddressText(address));
        return it != front->perAddress_.end() && it->second >= front->limits_.connectionsPerAddress ? MHD_NO
                                                                                                    : MHD_YES;
    }

    // Called when a connection starts and when it ends. It owns the Tracked: made here, reachable
    // through the socket context in between, and deleted here under the lock, so that the sweeper
    // cannot hold a deleted one.
    static void connection(void *cls, MHD_Connection *connection, void **socketContext,
                           MHD_ConnectionNotificationCode code) {
        auto *front = static_cast<HttpFront *>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto *tracked = new Tracked;
            const MHD_ConnectionInfo *fd =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            const MHD_ConnectionInfo *address =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            // Without a descriptor it is -1, and the sweeper leaves the connection alone.
            tracked->fd = fd ? fd->connect_fd : -1;
            if (address && address->client_addr) {
                tracked->address = AddressText(address->client_addr);
                tracked->loopback = IsLoopback(address->client_addr);
            }
            // A new connection has requestTime to bring the headers of its first request.
            tracked->deadline = std::chrono::steady_clock::now() + front->limits_.requestTime;
            std::lock_guard lock(front->mutex_);
            front->connections_.insert(tracked);
            // Loopback connections are counted too, even where accept() exempts them, so that the
            // decrement at the end always has its match.
            ++front->perAddress_[tracked->address];
            *socketContext = tracked;
        } else if (auto *tracked = static_cast<Tracked *>(*socketContext)) {
            // Before libmicrohttpd closes the socket: the sweeper never touches a closed one.
            std::lock_guard lock(front->mutex_);
            front->connections_.erase(tracked);
            // Entries that reach zero are removed; otherwise the map would keep growing with every
            // address ever seen.
            if (--front->perAddress_[tracked->address] == 0)
                front->perAddress_.erase(tracked->address);
            delete tracked;
            *socketContext = nullptr;
        }
    }

    static Tracked *TrackedOf(MHD_Connection *connection) {
        const MHD_ConnectionInfo *info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<Tracked *>(info->socket_context) : nullptr;
    }

    // The answer is finished, so the clock starts again: a connection kept open has requestTime to
    // bring its next request before the sweeper shuts it.
    static void completed(void *cls, MHD_Connection *connection, void **, MHD_RequestTerminationCode) {
        auto *front = static_cast<HttpFront *>(cls);
        std::lock_guard lock(front->mutex_);
        if (Tracked *tracked = TrackedOf(connection))
            tracked->deadline = std::chrono::steady_clock::now() + front->limits_.requestTime;
    }

    static MHD_Result argument(void *cls, MHD_ValueKind, const char *key, size_t keySize, const char *value,
                               size_t valueSize) {
        auto *request = static_cast<WebRequest *>(cls);
        // Returning MHD_NO ends the walk over the query, so the first 32 arguments are kept, the
        // rest are dropped, and the request is still answered.
        if (request->arguments.size() >= 32)
            return MHD_NO;
        // A key sent without an equals sign has a null value and is stored as empty.
        request->arguments.emplace_back(std::string(key, keySize),
                                        value ? std::string(value, valueSize) : std::string());
        return MHD_YES;
    }

    // Header names are tokens: one with a blank or another separator in it is how a request is
    // framed differently by a proxy in front and by the catalogue.
    static MHD_Result header(void *cls, MHD_ValueKind, const char *key, size_t keySize, const char *,
                             size_t) {
        auto *check = static_cast<HeaderCheck *>(cls);
        static constexpr std::string_view kTokenMarks = "!#$%&'*+-.^_`|~";
        const std::string_view name(key, keySize);
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       kTokenMarks.find(c) != std::string_view::npos;
            }))
            check->malformed = true;
        // The length is compared as well, since strncasecmp looks at keySize characters only: a
        // header named just "Transfer" would match otherwise.
        if (strncasecmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING, keySize) == 0 &&
            keySize == std::strlen(MHD_HTTP_HEADER_TRANSFER_ENCODING))
            check->body = true;
        // Counted rather than noted, because the lookup in access() gives a single value and would
        // not show that a second Content-Length was sent.
        if (strncasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH, keySize) == 0 &&
            keySize == std::strlen(MHD_HTTP_HEADER_CONTENT_LENGTH))
            ++check->lengths;
        return MHD_YES;
    }
    struct HeaderCheck {
        bool malformed = false;
        bool body = false;
        int lengths = 0;
    };

    // The first call, with the headers: refusals are answered at once and the connection closed
    // (a body after them is never read as a request). The second call answers the request.
    static MHD_Result access(void *cls, MHD_Connection *connection, const char *url, const char *method,
                             const char *, const char *, size_t *uploadSize, void **requestContext) {
        auto *front = static_cast<HttpFront *>(cls);
        if (*requestContext) {
            if (*uploadSize != 0) {  // never: a request with a body was refused
                *uploadSize = 0;
                return MHD_NO;
            }
            return answer(front, connection, url);
        }
        *requestContext = front;
        bool loopback = false;
        std::string address;
        bool crowded = false;
        {
            std::lock_guard lock(front->mutex_);
            if (Tracked *tracked = TrackedOf(connection)) {
                // The headers have arrived in time. From here until completed() the sweeper leaves
                // the connection alone, however long the answer takes.
                tracked->deadline = kAnswering;
                loopback = tracked->loopback;
                address = tracked->address;
            }
            // The connection asking is in the count itself: with a limit of 100, the 100th is
            // served and a request made while 101 are open gets the 503 page.
            crowded = front->connections_.size() > front->limits_.connections;
        }
        if (crowded)
            return Send(connection, CatalogueSite::ErrorPage(503, "服务正忙", "访问的人太多，请稍后再试。"),
                        true);
        // An exempt loopback request stops at the first test and never reaches rates_. This comes
        // before the method check, so refused methods use up the address's allowance too.
        if (!(front->limits_.exemptLoopback && loopback) && !front->rates_.allow(address))
            return Send(connection,
                        CatalogueSite::ErrorPage(429, "查询太频繁", "这台电脑的查询太频繁，请稍等几秒再试。"),
                        true);
        const bool head = std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
        if (!head && std::strcmp(method, MHD_HTTP_METHOD_GET) != 0)
            return Send(connection, CatalogueSite::ErrorPage(405, "不支持的请求", "书目查询只能浏览。"), true,
                        "GET, HEAD");
        HeaderCheck check;
        MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &header, &check);
        const char *length =
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
        // A Content-Length of exactly "0" is let through, as it announces no body; any other
        // value, even "00", is refused.
        if (check.malformed || check.body || check.lengths > 1 || (length && std::strcmp(length, "0") != 0))
            return Send(connection, CatalogueSite::ErrorPage(400, "不支持的请求", "书目查询的请求不带正文。"),
                        true);
        return MHD_YES;
    }

    static MHD_Result answer(HttpFront *front, MHD_Connection *connection, const char *url) {
        WebRequest request;
        request.path = url;
        MHD_get_connection_values_n(connection, MHD_GET_ARGUMENT_KIND, &argument, &request);
        WebResponse page;
        // The exception must not travel into libmicrohttpd, which is C. Its text goes to stderr,
        // while the visitor sees a general message.
        try {
            page = front->handler_(request);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "library-catalogue: %s\n", e.what());
            page = CatalogueSite::ErrorPage(500, "出错了", "书目查询暂时不能回答，请稍后再试。");
        }
        return Send(connection, page);
    }
};

HttpFront::HttpFront(Handler handler, HttpLimits limits)
    : handler_(std::move(handler)), limits_(limits), rates_(limits.requestsPerSecond, limits.requestBurst) {}

HttpFront::~HttpFront() {
    stop();
}

void HttpFront::listen(const std::string &addressAndPort) {
    std::string host;
    std::string port;
    // The last colon, since an IPv6 address has colons of its own: [::1]:8080 splits into [::1]
    // and 8080, and the brackets are then taken off.
    const std::size_t colon = addressAndPort.rfind(':');
    if (colon == std::string::npos)
        throw std::runtime_error("监听地址 " + addressAndPort + " 应写成 地址:端口，例如 127.0.0.1:8080。");
    host = addressAndPort.substr(0, colon);
    port = addressAndPort.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    unsigned portNumber = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), portNumber);
    // The whole text must be digits: "80x" stops before its end, and a number too large for
    // unsigned sets error. Port 0 is allowed and leaves the choice to the system; port() then
    // tells which it took.
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || portNumber > 65535)
        throw std::runtime_error("监听地址 " + addressAndPort + " 的端口不是 0 到 65535 之间的数。");
    addrinfo hints{};
    // Numeric only, so a host name is refused rather than looked up in DNS.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
        throw std::runtime_error("监听地址 " + addressAndPort + " 不是一个 IP 地址。");
    sockaddr_storage address{};
    std::memcpy(&address, found->ai_addr, std::min<std::size_t>(found->ai_addrlen, sizeof address));
    const bool v6 = found->ai_family == AF_INET6;
    freeaddrinfo(found);

    // Unless set, one thread per processor, within 2 to 16; an unknown processor count is reported
    // as 0 and gives 2.
    const unsigned threads =
        limits_.threads ? limits_.threads : std::clamp(std::thread::hardware_concurrency(), 2u, 16u);
    // Without its error log: a hostile client would fill the journal with its own doings.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL;
    if (v6)
        flags |= MHD_USE_IPv6;
    // Five seconds longer than requestTime, so the sweeper acts first on a late request; this
    // timeout is for a client that stalls while its answer is being sent, when no deadline runs.
    const auto idleSeconds = static_cast<unsigned>(
        std::chrono::duration_cast<std::chrono::seconds>(limits_.requestTime).count() + 5);
    // libmicrohttpd's threads, which answer the visitors, may take the processor only when the
    // desks (and every other program) leave it: started from a thread that yields, they inherit
    // it. The thread that reads the library keeps its priority, so that its reads stay short.
    std::thread([&] {
        if (limits_.yieldProcessor)
            platform::YieldProcessorToOthers();
        // Takes up to twice the connections that are served, so that those above the limit can be
        // sent the 503 page instead of being dropped. The limit is shared out among the pool's
        // threads, hence at least one for each.
        daemon_ = MHD_start_daemon(
            flags, static_cast<std::uint16_t>(portNumber), &Callbacks::accept, this, &Callbacks::access, this,
            MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr *>(&address), MHD_OPTION_THREAD_POOL_SIZE,
            threads, MHD_OPTION_CONNECTION_LIMIT, std::max(2 * limits_.connections, threads),
            MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
            limits_.requestBytes, MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::connection, this,
            MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::completed, this, MHD_OPTION_STRICT_FOR_CLIENT, 1,
            MHD_OPTION_END);
    }).join();
    if (!daemon_)
        throw std::runtime_error("无法在 " + addressAndPort + " 上监听（地址已被占用，或没有这个地址）。");
    sweeper_ = std::thread([this] { sweep(); });
}

std::uint16_t HttpFront::port() const {
    const MHD_DaemonInfo *info = daemon_ ? MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT) : nullptr;
    return info ? info->port : 0;
}

// May be called again, or without a successful listen(): both return early. The lock is released
// before the joins, because the sweeper needs it to wake and the daemon's closing connections need
// it in connection().
void HttpFront::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || !daemon_)
            return;
        stopping_ = true;
    }
    wake_.notify_all();
    sweeper_.join();
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
}

// A connection whose request has not arrived in time is shut down; libmicrohttpd then closes it.
void HttpFront::sweep() {
    // An eighth of requestTime, but at least 50 ms: with 10 s it looks every 1.25 s, so a late
    // connection is cut at most about that much after its deadline.
    const auto period = std::max(std::chrono::milliseconds(50), limits_.requestTime / 8);
    std::unique_lock lock(mutex_);
    // The lock is free while waiting and held during the pass, so no Tracked can vanish from the
    // set under the loop.
    while (!wake_.wait_for(lock, period, [this] { return stopping_; })) {
        const auto now = std::chrono::steady_clock::now();
        for (Tracked *tracked : connections_) {
            if (tracked->deadline < now && tracked->fd >= 0) {
                shutdown(tracked->fd, SHUT_RDWR);
                // Shut down once; later passes skip it until connection() removes it.
                tracked->deadline = kAnswering;
            }
        }
    }
}
