// Socket operations in the form and numbering of Windows Sockets 2. On POSIX
// the implementation maps the constants, gives every option in the form
// Winsock gives it (timeouts as 32-bit milliseconds, linger as two 16-bit
// halves) and turns errno values into their Winsock numbers, so the code
// above it is the same on both platforms.
#pragma once

#include <cstdint>

namespace sock {

constexpr int32_t kAfInet = 2;
constexpr int32_t kAfInet6 = 23;
constexpr int32_t kSockStream = 1;
constexpr int32_t kIpprotoTcp = 6;
constexpr int32_t kSolSocket = 0xFFFF;
constexpr int32_t kTcpNoDelay = 1;
constexpr int32_t kSoLinger = 0x80;
constexpr int32_t kSoSndBuf = 0x1001;
constexpr int32_t kSoRcvBuf = 0x1002;
constexpr int32_t kSoKeepAlive = 0x8;
constexpr int32_t kSoSndTimeo = 0x1005;
constexpr int32_t kSoRcvTimeo = 0x1006;
constexpr int32_t kErrorAddressFamily = 10047;  // WSAEAFNOSUPPORT

using Handle = intptr_t;
constexpr Handle kInvalidHandle = -1;

}  // namespace sock

class SocketApi {
  public:
    virtual ~SocketApi() = default;
    virtual int32_t startup(uint16_t version) = 0;
    virtual sock::Handle createSocket(int32_t family, int32_t type, int32_t protocol) = 0;
    // Returns 0 on success; the value is written in Winsock's form.
    virtual int32_t getOption(sock::Handle socket, int32_t level, int32_t option, char* value,
                              int32_t* length) = 0;
    virtual int32_t closeSocket(sock::Handle socket) = 0;
    virtual int32_t cleanup() = 0;
    virtual int32_t lastError() = 0;
};

// The platform's socket library.
SocketApi& systemSocketApi();
