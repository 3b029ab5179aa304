/*
 * Finds out the TCP/IP stack's defaults by opening a new stream socket, reading its options
 * without setting any, and closing it. probeStackDefaults walks a table in which each option names
 * the function that stores its four bytes in the record. Those functions rely on the record having
 * been cleared first, since the flag setters only ever turn bits on. Error lines go to the
 * context's out stream.
 */
#include "perf/stack_probe.h"

#include <cstring>
#include <ostream>

#include "os/error_line.h"
#include "os/socket_api.h"
#include "services/run_context.h"

namespace {

// Winsock puts the major version in the low byte, so this asks for 2.0.
constexpr uint16_t kWinsockVersion2 = 0x0002;

using ApplyOption = void (*)(const unsigned char (&value)[4], PerfSettingsRecord& record);

struct ProbedOption {
    int32_t level;
    int32_t option;
    const char* message;
    ApplyOption apply;
};

// Copying avoids reading a byte array through an integer pointer; the bytes are taken in the
// machine's own order.
uint32_t wordOf(const unsigned char (&value)[4]) {
    uint32_t word = 0;
    std::memcpy(&word, value, sizeof word);
    return word;
}

void applyNoDelay(const unsigned char (&value)[4], PerfSettingsRecord& record) {
    // No-delay off means the stack holds back small sends: nagling is on.
    if (wordOf(value) == 0) record.optionFlags |= kNagleFlag;
}

// Splits the four bytes into two 16-bit halves: on a little-endian machine, 01 00 05 00 stores 1
// as sendThreshold and 5 as sendCacheSize.
void applyLinger(const unsigned char (&value)[4], PerfSettingsRecord& record) {
    uint16_t halves[2];
    std::memcpy(halves, value, sizeof halves);
    record.sendCacheSize = halves[1];
    record.sendThreshold = halves[0];
}

void applySendBuffer(const unsigned char (&value)[4], PerfSettingsRecord& record) {
    record.sendBufferSize = wordOf(value);
}

void applyReceiveBuffer(const unsigned char (&value)[4], PerfSettingsRecord& record) {
    record.receiveBufferSize = wordOf(value);
}

void applyKeepalive(const unsigned char (&value)[4], PerfSettingsRecord& record) {
    if (wordOf(value) != 0) record.optionFlags |= kKeepaliveFlag;
}

void applySendTimeout(const unsigned char (&value)[4], PerfSettingsRecord& record) {
    record.sendTimeout = wordOf(value);
}

void applyReceiveTimeout(const unsigned char (&value)[4], PerfSettingsRecord& record) {
    record.receiveTimeout = wordOf(value);
}

// Another option needs only a row here and an apply function, provided its value fits in four
// bytes.
const ProbedOption kProbedOptions[] = {
    {sock::kIpprotoTcp, sock::kTcpNoDelay, "getsockopt TCP_NODELAY rc=", applyNoDelay},
    {sock::kSolSocket, sock::kSoLinger, "getsockopt SO_LINGER rc=", applyLinger},
    {sock::kSolSocket, sock::kSoSndBuf, "getsockopt SO_SNDBUF rc=", applySendBuffer},
    {sock::kSolSocket, sock::kSoRcvBuf, "getsockopt SO_RCVBUF rc=", applyReceiveBuffer},
    {sock::kSolSocket, sock::kSoKeepAlive, "getsockopt SO_KEEPALIVE rc=", applyKeepalive},
    {sock::kSolSocket, sock::kSoSndTimeo, "getsockopt SO_SNDTIMEO rc=", applySendTimeout},
    {sock::kSolSocket, sock::kSoRcvTimeo, "getsockopt SO_RCVTIMEO rc=", applyReceiveTimeout},
};

// A failed read leaves the cleared buffer, so the option counts as zero.
void readOption(SocketApi& api, std::ostream& out, sock::Handle socket, const ProbedOption& probed,
                PerfSettingsRecord& record) {
    unsigned char value[4] = {0, 0, 0, 0};
    int32_t length = sizeof value;
    if (api.getOption(socket, probed.level, probed.option, reinterpret_cast<char*>(value),
                      &length) != 0) {
        // The error is fetched before anything else can replace it.
        const int32_t error = api.lastError();
        out << kErrorPrefix << probed.message << error << std::endl;
    }
    // Runs after a failed read too, so a failed TCP_NODELAY read counts as zero and sets the nagle
    // flag.
    probed.apply(value, record);
}

}  // namespace

int32_t probeStackDefaults(int32_t addressFamily, PerfSettingsRecord* record, RunContext& context) {
    SocketApi& api = context.sockets;
    // Cleared before the socket is attempted, so the record holds zeros, not leftovers, when
    // creation fails.
    std::memset(record, 0, sizeof *record);
    api.startup(kWinsockVersion2);
    const sock::Handle socket =
        api.createSocket(addressFamily, sock::kSockStream, sock::kIpprotoTcp);
    if (socket == sock::kInvalidHandle) {
        // Saved before cleanup, which could change the last error.
        const int32_t error = api.lastError();
        // An unsupported family is an ordinary condition and prints nothing, but its code is still
        // returned so that the caller drops the row.
        if (error != sock::kErrorAddressFamily)
            context.out << kErrorPrefix << "socket rc=" << error << std::endl;
        api.cleanup();
        return error;
    }
    for (const ProbedOption& probed : kProbedOptions)
        readOption(api, context.out, socket, probed, *record);
    // The socket must be closed while the library is still started; each startup is paired with
    // one cleanup on both paths.
    api.closeSocket(socket);
    api.cleanup();
    return 0;
}
