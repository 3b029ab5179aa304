// The stack probe: against a socket library whose answers the test sets,
// and the platform's own against the native calls of this machine.
#include "perf/stack_probe.h"

#include <gtest/gtest.h>

#include <cstring>

#include "os/socket_api.h"
#include "support/fake_context.h"
#include "support/native_socket_defaults.h"

namespace {

// Checks the probe that opens a socket for one address family and turns its default options into a
// PerfSettingsRecord. The fixture runs it over fake sockets whose families, option answers and
// errors a test sets beforehand; the test then compares the return code, the printed lines, the
// record and the counts of starts, cleanups and closes. The suites after it put the platform's own
// socket layer in that place and hold its answers against native calls and Winsock's error
// numbers.
class Probe : public ::testing::Test {
  protected:
    FakeContext fake;
    // A reference into `fake`, so it has to stay declared after it.
    FakeSockets& sockets = fake.sockets;
    PerfSettingsRecord record;

    // Builds the context anew for the call and returns the probe's code: 0, or the Winsock error
    // of a socket that could not be created. The settings land in `record`.
    int32_t probe(int32_t family) {
        RunContext context = fake.context();
        return probeStackDefaults(family, &record, context);
    }

    // Filled with a value that is not zero, so a word the probe forgets to set, or fails to clear
    // when it gives up, shows in the comparison.
    void SetUp() override { std::memset(&record, 0xAB, sizeof record); }

    bool recordIsZero() const {
        static const PerfSettingsRecord zero{};
        return std::memcmp(&record, &zero, sizeof record) == 0;
    }
};

TEST_F(Probe, UsualStackGivesNaglingOnAndItsBuffers) {
    sockets.setUsualStack(16384, 131072);
    // Linger on, for 30 seconds. The record carries the seconds in sendCacheSize and the switch in
    // sendThreshold, whatever those names suggest.
    sockets.options[{sock::kSolSocket, sock::kSoLinger}] = FakeSockets::linger(1, 30);
    EXPECT_EQ(probe(sock::kAfInet), 0);
    EXPECT_EQ(fake.out.str(), "");
    PerfSettingsRecord expected{};
    expected.optionFlags = kNagleFlag;
    expected.sendCacheSize = 30;
    expected.sendThreshold = 1;
    expected.sendBufferSize = 16384;
    expected.receiveBufferSize = 131072;
    // Comparing the whole record also requires the words not set above to be zero.
    EXPECT_EQ(std::memcmp(&record, &expected, sizeof record), 0);
    EXPECT_EQ(sockets.starts, 1);
    EXPECT_EQ(sockets.cleanups, 1);
    // Sockets and library starts must balance, since the probe owns both for the length of its
    // call.
    EXPECT_EQ(sockets.closed, sockets.opened);
}

TEST_F(Probe, OptionsMapOntoTheirWords) {
    sockets.setUsualStack(1, 2);
    // No-delay on means nagling off, so the flags checked below hold keepalive and nothing else.
    sockets.options[{sock::kIpprotoTcp, sock::kTcpNoDelay}] = FakeSockets::word(1);
    sockets.options[{sock::kSolSocket, sock::kSoKeepAlive}] = FakeSockets::word(1);
    sockets.options[{sock::kSolSocket, sock::kSoSndTimeo}] = FakeSockets::word(5000);
    sockets.options[{sock::kSolSocket, sock::kSoRcvTimeo}] = FakeSockets::word(7);
    EXPECT_EQ(probe(sock::kAfInet6), 0);
    EXPECT_EQ(record.optionFlags, kKeepaliveFlag);
    EXPECT_EQ(record.sendTimeout, 5000u);
    EXPECT_EQ(record.receiveTimeout, 7u);
    EXPECT_EQ(record.maxSendSize, 0u);
    // An OR of the words is zero just when each of them is, so one check covers all four.
    EXPECT_EQ(record.storeWord0 | record.storeWord3 | record.storeWords10to14[0] |
                  record.storeWords10to14[4],
              0u);
}

TEST_F(Probe, NoStackForTheFamilyWritesNothing) {
    sockets.families[sock::kAfInet6] = false;
    // 10047 is Winsock's WSAEAFNOSUPPORT. A machine without the family is an ordinary case, so the
    // code is returned without a printed line, the record is zeroed, and the library is still
    // cleaned up.
    EXPECT_EQ(probe(sock::kAfInet6), 10047);
    EXPECT_EQ(fake.out.str(), "");
    EXPECT_TRUE(recordIsZero());
    EXPECT_EQ(sockets.starts, 1);
    EXPECT_EQ(sockets.cleanups, 1);
}

TEST_F(Probe, OtherCreationFailureIsReported) {
    sockets.families[sock::kAfInet] = false;
    // Any code other than 10047 counts as a real failure, so this one is both returned and
    // printed.
    sockets.creationError = 10093;
    EXPECT_EQ(probe(sock::kAfInet), 10093);
    EXPECT_EQ(fake.out.str(), "*ERROR* socket rc=10093\n");
    EXPECT_TRUE(recordIsZero());
    EXPECT_EQ(sockets.cleanups, 1);
}

TEST_F(Probe, EveryReadFailingGivesSevenLinesAndNaglingOnly) {
    // Each option gets the next number, 10040 to 10046, in the order in which the probe reads
    // them. The expected text thus checks the order of the reads and that a line carries its own
    // option's error.
    int32_t code = 10040;
    for (auto option : {std::make_pair(sock::kIpprotoTcp, sock::kTcpNoDelay),
                        std::make_pair(sock::kSolSocket, sock::kSoLinger),
                        std::make_pair(sock::kSolSocket, sock::kSoSndBuf),
                        std::make_pair(sock::kSolSocket, sock::kSoRcvBuf),
                        std::make_pair(sock::kSolSocket, sock::kSoKeepAlive),
                        std::make_pair(sock::kSolSocket, sock::kSoSndTimeo),
                        std::make_pair(sock::kSolSocket, sock::kSoRcvTimeo)})
        sockets.options[option] = FakeSockets::failing(code++);
    // A failed read costs that one value and not the probe, which goes on to the next option and
    // returns 0.
    EXPECT_EQ(probe(sock::kAfInet), 0);
    EXPECT_EQ(fake.out.str(),
              "*ERROR* getsockopt TCP_NODELAY rc=10040\n"
              "*ERROR* getsockopt SO_LINGER rc=10041\n"
              "*ERROR* getsockopt SO_SNDBUF rc=10042\n"
              "*ERROR* getsockopt SO_RCVBUF rc=10043\n"
              "*ERROR* getsockopt SO_KEEPALIVE rc=10044\n"
              "*ERROR* getsockopt SO_SNDTIMEO rc=10045\n"
              "*ERROR* getsockopt SO_RCVTIMEO rc=10046\n");
    PerfSettingsRecord expected{};
    // An unread no-delay option counts as off, so the nagling flag stays set while the other words
    // remain zero.
    expected.optionFlags = kNagleFlag;
    EXPECT_EQ(std::memcmp(&record, &expected, sizeof record), 0);
    EXPECT_EQ(sockets.closed, 1);
}

// The real socket library of this platform against its own getsockopt.
TEST(PlatformProbe, AgreesWithTheNativeOptionsOfAFreshSocket) {
    for (bool ipv6 : {false, true}) {
        NativeSocketDefaults native;
        PerfSettingsRecord record{};
        FakeContext fake;
        // Filled by position: all members are fakes except the socket layer, which is the
        // platform's own.
        RunContext context{fake.in,      fake.out,      fake.err,          fake.session,
                           fake.systems, fake.registry, systemSocketApi(), fake.desktop};
        // 23 and 2 are Winsock's numbers for IPv6 and IPv4, which the probe takes on every
        // platform.
        const int32_t rc = probeStackDefaults(ipv6 ? 23 : 2, &record, context);
        // False means that this machine can't give a socket of the family, for instance with IPv6
        // switched off; the probe must then report 10047 and print nothing.
        if (!readNativeSocketDefaults(ipv6, native)) {
            EXPECT_EQ(rc, 10047) << ipv6;
            EXPECT_EQ(fake.out.str(), "");
            continue;
        }
        ASSERT_EQ(rc, 0) << ipv6;
        EXPECT_EQ(fake.out.str(), "") << ipv6;
        // The two are opposites: nagling is on where the native no-delay option is off.
        EXPECT_EQ(record.optionFlags & kNagleFlag, native.noDelay ? 0u : kNagleFlag);
        EXPECT_EQ(record.optionFlags & kKeepaliveFlag, native.keepalive ? kKeepaliveFlag : 0u);
        EXPECT_EQ(record.sendCacheSize, native.lingerSeconds);
        EXPECT_EQ(record.sendThreshold, native.lingerOn);
        EXPECT_EQ(record.sendBufferSize, native.sendBuffer);
        EXPECT_EQ(record.receiveBufferSize, native.receiveBuffer);
        EXPECT_EQ(record.sendTimeout, native.sendTimeoutMs);
        EXPECT_EQ(record.receiveTimeout, native.receiveTimeoutMs);
        EXPECT_EQ(record.maxSendSize, 0u);
    }
}

TEST(PlatformSockets, UnknownOptionsAndFamiliesGiveWinsockNumbers) {
    SocketApi& api = systemSocketApi();
    // Winsock's version word has the major number in its low byte, so this asks for 2.0.
    api.startup(0x0002);
    const sock::Handle s = api.createSocket(sock::kAfInet, sock::kSockStream, sock::kIpprotoTcp);
    ASSERT_NE(s, sock::kInvalidHandle);
    char value[4] = {};
    int32_t length = 4;
    EXPECT_NE(api.getOption(s, sock::kSolSocket, 0x7777, value, &length), 0);
    // Read straight after the failing call, before another socket call can replace the error.
    EXPECT_EQ(api.lastError(), 10042);  // WSAENOPROTOOPT
    api.closeSocket(s);
    EXPECT_EQ(api.createSocket(12345, sock::kSockStream, sock::kIpprotoTcp), sock::kInvalidHandle);
    EXPECT_EQ(api.lastError(), 10047);
    api.cleanup();
}

// Options that the native calls set come back through the platform's layer
// in Winsock's forms: linger as its two halves, on then seconds, and
// timeouts as milliseconds.
TEST(PlatformSockets, NativelySetOptionsReadBackInWinsockForm) {
    SocketApi& api = systemSocketApi();
    api.startup(0x0002);
    const sock::Handle s = api.createSocket(sock::kAfInet, sock::kSockStream, sock::kIpprotoTcp);
    ASSERT_NE(s, sock::kInvalidHandle);
    // Linger of 7 seconds and timeouts of 1500 ms, which a POSIX system holds as 1 second and
    // 500000 microseconds; reading 1500 back shows that both parts are converted.
    ASSERT_TRUE(setNativeLingerAndTimeouts(s, 7, 1500));
    char value[4] = {};
    int32_t length = 4;
    ASSERT_EQ(api.getOption(s, sock::kSolSocket, sock::kSoLinger, value, &length), 0);
    EXPECT_EQ(length, 4);
    uint16_t halves[2] = {};
    // Copied out because a char array need not be aligned for 16-bit values.
    std::memcpy(halves, value, sizeof halves);
    EXPECT_EQ(halves[0], 1u);
    EXPECT_EQ(halves[1], 7u);
    for (const int32_t option : {sock::kSoSndTimeo, sock::kSoRcvTimeo}) {
        // The length goes in as the size of the buffer and comes back as the size used, so it is
        // set again for each read.
        length = 4;
        ASSERT_EQ(api.getOption(s, sock::kSolSocket, option, value, &length), 0) << option;
        uint32_t milliseconds = 0;
        std::memcpy(&milliseconds, value, sizeof milliseconds);
        EXPECT_EQ(milliseconds, 1500u) << option;
    }
    api.closeSocket(s);
    api.cleanup();
}

}  // namespace
