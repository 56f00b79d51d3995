// Windows: WSAPoll and shutdown.

#include "platform/Sockets.h"

#include <winsock2.h>

namespace platform {

SocketWait WaitReadable(int socket, int milliseconds) {
    WSAPOLLFD entry{};
    entry.fd = SOCKET(socket);
    entry.events = POLLRDNORM;
    const int ready = WSAPoll(&entry, 1, milliseconds);
    if (ready > 0)
        return SocketWait::Readable;
    return ready == 0 ? SocketWait::TimedOut : SocketWait::Failed;
}

void ShutDownSocket(int socket) {
    ::shutdown(SOCKET(socket), SD_BOTH);
}

}  // namespace platform
