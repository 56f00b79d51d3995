// Windows: WSAPoll and shutdown.

#include "platform/Sockets.h"

// WSAPoll came with Vista; the program needs Windows 10.
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0600
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#include <winsock2.h>

namespace platform {

SocketWait WaitReadable(int socket, int milliseconds, bool orWritable) {
    WSAPOLLFD entry{};
    entry.fd = SOCKET(socket);
    entry.events = short(orWritable ? POLLRDNORM | POLLWRNORM : POLLRDNORM);
    const int ready = WSAPoll(&entry, 1, milliseconds);
    if (ready > 0)
        return SocketWait::Readable;
    return ready == 0 ? SocketWait::TimedOut : SocketWait::Failed;
}

void ShutDownSocket(int socket) {
    ::shutdown(SOCKET(socket), SD_BOTH);
}

}  // namespace platform
