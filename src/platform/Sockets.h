#pragma once
// Waiting on a client library's socket with a time limit, and cutting it off: poll and shutdown
// (SocketsLinux.cpp), WSAPoll and shutdown (SocketsWindows.cpp).

namespace platform {

enum class SocketWait { Readable, TimedOut, Failed };  // Readable: ready for what was asked

// Waits up to `milliseconds` (negative: without a limit) for `socket` to have something to read
// (or to be closed), or, with `orWritable`, to take more to send.
SocketWait WaitReadable(int socket, int milliseconds, bool orWritable = false);

// Ends both directions of `socket` without closing it: its owner's next read finds the end.
void ShutDownSocket(int socket);

}  // namespace platform
