// Windows Sockets 2 as it is: the interface already speaks its numbers.
#include <winsock2.h>

#include "os/socket_api.h"

namespace {

class WinsockApi : public SocketApi {
  public:
    int32_t startup(uint16_t version) override {
        WSADATA data;
        return WSAStartup(version, &data);
    }

    sock::Handle createSocket(int32_t family, int32_t type, int32_t protocol) override {
        const SOCKET s = ::socket(family, type, protocol);
        if (s == INVALID_SOCKET) return sock::kInvalidHandle;
        return static_cast<sock::Handle>(s);
    }

    int32_t getOption(sock::Handle socket, int32_t level, int32_t option, char* value,
                      int32_t* length) override {
        int size = *length;
        const int rc = ::getsockopt(static_cast<SOCKET>(socket), level, option, value, &size);
        *length = size;
        return rc;
    }

    int32_t closeSocket(sock::Handle socket) override {
        return ::closesocket(static_cast<SOCKET>(socket));
    }

    int32_t cleanup() override { return WSACleanup(); }

    int32_t lastError() override { return WSAGetLastError(); }
};

}  // namespace

SocketApi& systemSocketApi() {
    static WinsockApi api;
    return api;
}
