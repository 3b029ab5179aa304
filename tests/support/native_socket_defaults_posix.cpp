/*
 * Reads a new, unconnected TCP socket's options straight from getsockopt and sets linger and
 * timeouts through setsockopt. The platform's linger and timeval structures are turned into the
 * plain numbers of NativeSocketDefaults and back, with timeouts as milliseconds. The reader owns
 * its socket and closes it, while the setter works on the caller's and leaves it open.
 */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "support/native_socket_defaults.h"

namespace {

int intOption(int fd, int level, int name) {
    int value = 0;
    socklen_t size = sizeof value;
    getsockopt(fd, level, name, &value, &size);
    return value;
}

uint32_t timeoutOption(int fd, int name) {
    timeval value{};
    socklen_t size = sizeof value;
    getsockopt(fd, SOL_SOCKET, name, &value, &size);
    // Two seconds and 500000 microseconds give 2500; anything below a millisecond is dropped.
    return static_cast<uint32_t>(value.tv_sec * 1000 + value.tv_usec / 1000);
}

}  // namespace

bool readNativeSocketDefaults(bool ipv6, NativeSocketDefaults& out) {
    const int fd = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd < 0) return false;
    out.noDelay = intOption(fd, IPPROTO_TCP, TCP_NODELAY) != 0;
    linger l{};
    socklen_t size = sizeof l;
    getsockopt(fd, SOL_SOCKET, SO_LINGER, &l, &size);
    out.lingerOn = static_cast<uint32_t>(l.l_onoff);
    out.lingerSeconds = static_cast<uint32_t>(l.l_linger);
    out.sendBuffer = static_cast<uint32_t>(intOption(fd, SOL_SOCKET, SO_SNDBUF));
    out.receiveBuffer = static_cast<uint32_t>(intOption(fd, SOL_SOCKET, SO_RCVBUF));
    out.keepalive = intOption(fd, SOL_SOCKET, SO_KEEPALIVE) != 0;
    out.sendTimeoutMs = timeoutOption(fd, SO_SNDTIMEO);
    out.receiveTimeoutMs = timeoutOption(fd, SO_RCVTIMEO);
    close(fd);
    return true;
}

bool setNativeLingerAndTimeouts(intptr_t handle, uint16_t lingerSeconds, uint32_t timeoutMs) {
    const int fd = static_cast<int>(handle);
    const linger l{1, lingerSeconds};
    // The remainder is taken before the multiplication: 2500 ms becomes 2 seconds and 500 * 1000 =
    // 500000 microseconds, which keeps tv_usec below one million.
    const timeval timeout{static_cast<time_t>(timeoutMs / 1000),
                          static_cast<suseconds_t>(timeoutMs % 1000 * 1000)};
    // Stops at the first option refused; those set before it stay set.
    return setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 &&
           setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0 &&
           setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0;
}
