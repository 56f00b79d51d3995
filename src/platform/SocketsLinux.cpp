// Linux: poll and shutdown.

#include "platform/Sockets.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace platform {

SocketWait WaitReadable(int socket, int milliseconds, bool orWritable) {
    pollfd entry{socket, short(orWritable ? POLLIN | POLLOUT : POLLIN), 0};
    const int ready = ::poll(&entry, 1, milliseconds);
    // Errors and hang-ups also make poll() return 1, so they too come out as Readable.
    if (ready > 0)
        return SocketWait::Readable;
    if (ready == 0)
        return SocketWait::TimedOut;
    // A signal that cuts the wait short counts as Readable, so that result does not prove data is
    // waiting.
    return errno == EINTR ? SocketWait::Readable : SocketWait::Failed;
}

void ShutDownSocket(int socket) {
    ::shutdown(socket, SHUT_RDWR);
}

}  // namespace platform
