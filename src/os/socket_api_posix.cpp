// BSD sockets presented as Windows Sockets 2: the same constants, the same
// option forms and the same error numbers, so the probe above reads alike on
// every platform.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/socket_api.h"

namespace {

constexpr int32_t kWsaBadFile = 10009;
constexpr int32_t kWsaAccess = 10013;
constexpr int32_t kWsaFault = 10014;
constexpr int32_t kWsaInvalid = 10022;
constexpr int32_t kWsaTooManyFiles = 10024;
constexpr int32_t kWsaNotSocket = 10038;
constexpr int32_t kWsaProtocolType = 10041;
constexpr int32_t kWsaNoProtocolOption = 10042;
constexpr int32_t kWsaProtocolNotSupported = 10043;
constexpr int32_t kWsaSocketTypeNotSupported = 10044;
constexpr int32_t kWsaNoBuffers = 10055;
constexpr int32_t kWsaSystemCallFailure = 10107;

int32_t winsockErrorOf(int error) {
    switch (error) {
        case EBADF:
            return kWsaBadFile;
        case EACCES:
        case EPERM:
            return kWsaAccess;
        case EFAULT:
            return kWsaFault;
        case EINVAL:
            return kWsaInvalid;
        case EMFILE:
        case ENFILE:
            return kWsaTooManyFiles;
        case ENOTSOCK:
            return kWsaNotSocket;
        case EPROTOTYPE:
            return kWsaProtocolType;
        case ENOPROTOOPT:
            return kWsaNoProtocolOption;
        case EPROTONOSUPPORT:
            return kWsaProtocolNotSupported;
        case ESOCKTNOSUPPORT:
            return kWsaSocketTypeNotSupported;
        case EAFNOSUPPORT:
            return sock::kErrorAddressFamily;
        case ENOBUFS:
        case ENOMEM:
            return kWsaNoBuffers;
        default:
            return kWsaSystemCallFailure;
    }
}

// -1 for a code that has no counterpart here.
int nativeFamilyOf(int32_t family) {
    if (family == sock::kAfInet) return AF_INET;
    if (family == sock::kAfInet6) return AF_INET6;
    return -1;
}

int nativeTypeOf(int32_t type) { return type == sock::kSockStream ? SOCK_STREAM : -1; }

int nativeProtocolOf(int32_t protocol) { return protocol == sock::kIpprotoTcp ? IPPROTO_TCP : -1; }

enum class OptionForm { Integer, Linger, Timeout };

struct NativeOption {
    int level;
    int name;
    OptionForm form;
};

bool nativeOptionOf(int32_t level, int32_t option, NativeOption& native) {
    if (level == sock::kIpprotoTcp && option == sock::kTcpNoDelay) {
        native = {IPPROTO_TCP, TCP_NODELAY, OptionForm::Integer};
        return true;
    }
    if (level != sock::kSolSocket) return false;
    switch (option) {
        case sock::kSoLinger:
            native = {SOL_SOCKET, SO_LINGER, OptionForm::Linger};
            return true;
        case sock::kSoSndBuf:
            native = {SOL_SOCKET, SO_SNDBUF, OptionForm::Integer};
            return true;
        case sock::kSoRcvBuf:
            native = {SOL_SOCKET, SO_RCVBUF, OptionForm::Integer};
            return true;
        case sock::kSoKeepAlive:
            native = {SOL_SOCKET, SO_KEEPALIVE, OptionForm::Integer};
            return true;
        case sock::kSoSndTimeo:
            native = {SOL_SOCKET, SO_SNDTIMEO, OptionForm::Timeout};
            return true;
        case sock::kSoRcvTimeo:
            native = {SOL_SOCKET, SO_RCVTIMEO, OptionForm::Timeout};
            return true;
        default:
            return false;
    }
}

// Winsock gives timeouts as a 32-bit count of milliseconds; a kernel value
// beyond that range is shown as the largest count.
uint32_t millisecondsOf(const timeval& time) {
    const long long ms =
        static_cast<long long>(time.tv_sec) * 1000 + static_cast<long long>(time.tv_usec) / 1000;
    if (ms < 0) return 0;
    if (ms > 0xFFFFFFFFLL) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(ms);
}

class PosixSocketApi : public SocketApi {
  public:
    int32_t startup(uint16_t) override { return 0; }

    sock::Handle createSocket(int32_t family, int32_t type, int32_t protocol) override {
        const int nativeFamily = nativeFamilyOf(family);
        if (nativeFamily < 0) return fail(sock::kErrorAddressFamily);
        const int nativeType = nativeTypeOf(type);
        if (nativeType < 0) return fail(kWsaSocketTypeNotSupported);
        const int nativeProtocol = nativeProtocolOf(protocol);
        if (nativeProtocol < 0) return fail(kWsaProtocolNotSupported);
        const int fd = ::socket(nativeFamily, nativeType, nativeProtocol);
        if (fd < 0) return fail(winsockErrorOf(errno));
        return fd;
    }

    int32_t getOption(sock::Handle socket, int32_t level, int32_t option, char* value,
                      int32_t* length) override {
        NativeOption native{};
        if (!nativeOptionOf(level, option, native)) return failOption(kWsaNoProtocolOption);
        if (value == nullptr || length == nullptr || *length < 4) return failOption(kWsaFault);
        const int fd = static_cast<int>(socket);
        switch (native.form) {
            case OptionForm::Integer:
                return readInteger(fd, native, value, length);
            case OptionForm::Linger:
                return readLinger(fd, native, value, length);
            case OptionForm::Timeout:
                return readTimeout(fd, native, value, length);
        }
        return failOption(kWsaNoProtocolOption);
    }

    int32_t closeSocket(sock::Handle socket) override {
        if (::close(static_cast<int>(socket)) != 0) return failOption(winsockErrorOf(errno));
        return 0;
    }

    int32_t cleanup() override { return 0; }

    int32_t lastError() override { return lastError_; }

  private:
    sock::Handle fail(int32_t error) {
        lastError_ = error;
        return sock::kInvalidHandle;
    }

    int32_t failOption(int32_t error) {
        lastError_ = error;
        return -1;
    }

    int32_t readInteger(int fd, const NativeOption& native, char* value, int32_t* length) {
        int result = 0;
        socklen_t size = sizeof result;
        if (::getsockopt(fd, native.level, native.name, &result, &size) != 0)
            return failOption(winsockErrorOf(errno));
        const int32_t word = result;
        std::memcpy(value, &word, 4);
        *length = 4;
        return 0;
    }

    int32_t readLinger(int fd, const NativeOption& native, char* value, int32_t* length) {
        linger result{};
        socklen_t size = sizeof result;
        if (::getsockopt(fd, native.level, native.name, &result, &size) != 0)
            return failOption(winsockErrorOf(errno));
        const uint16_t halves[2] = {static_cast<uint16_t>(result.l_onoff),
                                    static_cast<uint16_t>(result.l_linger)};
        std::memcpy(value, halves, 4);
        *length = 4;
        return 0;
    }

    int32_t readTimeout(int fd, const NativeOption& native, char* value, int32_t* length) {
        timeval result{};
        socklen_t size = sizeof result;
        if (::getsockopt(fd, native.level, native.name, &result, &size) != 0)
            return failOption(winsockErrorOf(errno));
        const uint32_t milliseconds = millisecondsOf(result);
        std::memcpy(value, &milliseconds, 4);
        *length = 4;
        return 0;
    }

    int32_t lastError_ = 0;
};

}  // namespace

SocketApi& systemSocketApi() {
    static PosixSocketApi api;
    return api;
}
