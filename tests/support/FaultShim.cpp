// Loaded with LD_PRELOAD into a program under test: makes the disk fail where the test says.
// FAULT_PATH: a text the file's name must hold; FAULT_CALL: "write" or "fsync" (fsync and
// fdatasync); FAULT_ERRNO: the error number given (default EIO); FAULT_FROM: the first matching
// call that fails, counted from 1. Every later matching call fails too, as a broken disk does.

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<long> matched{0};

bool ShouldFail(int fd, const char *call) {
    const char *path = std::getenv("FAULT_PATH");
    const char *which = std::getenv("FAULT_CALL");
    if (!path || !which || std::strcmp(which, call) != 0)
        return false;
    char link[64], name[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, name, sizeof name - 1);
    if (n <= 0)
        return false;
    name[n] = '\0';
    if (!std::strstr(name, path))
        return false;
    const char *from = std::getenv("FAULT_FROM");
    if (++matched < (from ? std::atol(from) : 1))
        return false;
    const char *error = std::getenv("FAULT_ERRNO");
    errno = error ? std::atoi(error) : EIO;
    return true;
}

template <typename F>
F Real(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void *buffer, size_t count) {
    static const auto real = Real<ssize_t (*)(int, const void *, size_t)>("write");
    return ShouldFail(fd, "write") ? -1 : real(fd, buffer, count);
}

int fsync(int fd) {
    static const auto real = Real<int (*)(int)>("fsync");
    return ShouldFail(fd, "fsync") ? -1 : real(fd);
}

int fdatasync(int fd) {
    static const auto real = Real<int (*)(int)>("fdatasync");
    return ShouldFail(fd, "fsync") ? -1 : real(fd);
}
}
