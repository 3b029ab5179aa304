/*
 * Reads a new TCP socket's options with Winsock's getsockopt and sets linger and timeouts with its
 * setsockopt. Timeouts are plain DWORDs in milliseconds here, so they pass through unconverted.
 * The reader starts Winsock for itself and closes its own socket, while the setter relies on the
 * caller's socket and leaves it open.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "support/native_socket_defaults.h"

namespace {

uint32_t wordOption(SOCKET s, int level, int name) {
    // Starts at zero so that any bytes the call does not fill read as zero.
    DWORD value = 0;
    int size = sizeof value;
    getsockopt(s, level, name, reinterpret_cast<char*>(&value), &size);
    return value;
}

}  // namespace

bool readNativeSocketDefaults(bool ipv6, NativeSocketDefaults& out) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 0), &data);
    const SOCKET s = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        // Winsock counts its startups, so this exit needs a cleanup of its own to match the one
        // above.
        WSACleanup();
        return false;
    }
    out.noDelay = wordOption(s, IPPROTO_TCP, TCP_NODELAY) != 0;
    linger l{};
    int size = sizeof l;
    getsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&l), &size);
    out.lingerOn = l.l_onoff;
    out.lingerSeconds = l.l_linger;
    out.sendBuffer = wordOption(s, SOL_SOCKET, SO_SNDBUF);
    out.receiveBuffer = wordOption(s, SOL_SOCKET, SO_RCVBUF);
    out.keepalive = wordOption(s, SOL_SOCKET, SO_KEEPALIVE) != 0;
    out.sendTimeoutMs = wordOption(s, SOL_SOCKET, SO_SNDTIMEO);
    out.receiveTimeoutMs = wordOption(s, SOL_SOCKET, SO_RCVTIMEO);
    closesocket(s);
    WSACleanup();
    return true;
}

bool setNativeLingerAndTimeouts(intptr_t handle, uint16_t lingerSeconds, uint32_t timeoutMs) {
    const SOCKET s = static_cast<SOCKET>(handle);
    const linger l{1, lingerSeconds};
    const DWORD timeout = timeoutMs;
    auto set = [&](int name, const void* value, int size) {
        return setsockopt(s, SOL_SOCKET, name, static_cast<const char*>(value), size) == 0;
    };
    // The first refusal ends the chain and gives false, with the earlier options left set.
    return set(SO_LINGER, &l, sizeof l) && set(SO_SNDTIMEO, &timeout, sizeof timeout) &&
           set(SO_RCVTIMEO, &timeout, sizeof timeout);
}
