// The configuration report and the stack probe, run in-process against an
// in-memory store and a socket library whose answers the test sets.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "perf/configuration_report.h"
#include "perf/report_row.h"
#include "perf/stack_probe.h"
#include "platform/socket_api.h"
#include "support/capture_stdout.h"
#include "support/command_line.h"
#include "support/fake_sockets.h"
#include "support/memory_store.h"
#include "support/native_socket_defaults.h"
#include "support/report_text.h"

namespace {

// Compared character by character with the start of the output. The line naming the current
// configuration comes between this text and kTableHead, so the two are kept apart.
const char kReportHead[] =
    " 'O' Performance Setting Override Level: ' '=Default 'S'=System 'G'=Global\n"
    " 'N' Nagling  1=ON  0=OFF\n"
    " 'K' KeepAlives\n"
    " '*' denotes a value you just changed.\n"
    " '-' denotes a TCP/IP default will be used.\n"
    "\n";

const char kTableHead[] =
    "=================================================================================\n"
    "                **                               ***** TCP/IP Stack Options *****\n"
    "   Service     ONK  SndCache SndThold  SndMax   SndBuf    RcvBuf   SndTO  RcvTO  \n"
    "-------------+-----+--------+--------+--------+---------+---------+------+------+\n";

// Four lines counting the empty one at the end, which is the 4 in the line count of the
// whole-layout test.
const char kFoot[] =
    "=================================================================================\n"
    "NOTE: See the help file for the current Velocan default settings.\n"
    "NOTE: Not all services are applicable to all operating systems and releases.   \n"
    "\n";

// The store keeps plain bytes, so a record is copied in as it lies in memory. This lets a test
// plant an override without going through setOverride.
StoredRecord storedOf(const PerfSettingsRecord& record) {
    StoredRecord stored;
    std::memcpy(stored.data(), &record, kPerfRecordLength);
    return stored;
}

// The eight marker places of a row whose values fit their fields: ONK,
// SndCache, SndThold, SndMax, SndBuf, RcvBuf, SndTO, RcvTO.
std::string markersIn(const std::string& row) {
    std::string marks;
    // Counted from 0. In " 4 sqlhost   | S10 |*  8192 |" the three ONK characters are at 15 to 17,
    // their shared marker at 18 and the SndCache marker at 20. A value too wide for its field
    // pushes the later places to the right.
    for (size_t at : {18u, 20u, 29u, 38u, 47u, 57u, 67u, 74u})
        marks += at < row.size() ? row[at] : '?';
    return marks;
}

// Prints one row with no store or stack behind it: the level and the markers are whatever the
// caller says.
std::string rowOf(uint32_t id, const PerfSettingsRecord& record, uint32_t level,
                  const ChangeMarkers& markers = {}) {
    std::ostringstream out;
    printReportRow(out, ServiceCatalog[id], record, level, markers);
    return out.str();
}

class Report : public ::testing::Test {
  protected:
    std::shared_ptr<MemoryStore> memory = std::make_shared<MemoryStore>();
    FakeSockets sockets;

    void SetUp() override {
        memory->environments = {{"PROD", {"HostA"}}, {"TEST", {"HostB"}}};
        memory->active = "PROD";
        // Both buffers are 8192 and IPv6 is absent, so a report has one stack row unless a test
        // changes the families.
        sockets.setUsualStack(8192, 8192);
        sockets.families[sock::kAfInet6] = false;
    }

    // The ids stand for the services the run has changed; args supply the switches that decide
    // which columns get a marker. Output is captured only while the report is printed, and the
    // text is taken before the capture ends.
    std::string report(const std::vector<std::string>& args, const std::vector<uint32_t>& ids) {
        auto commandLine = commandLineOf(args, memory);
        CaptureStdout capture;
        printConfigurationReport(*commandLine, ids.data(), static_cast<uint32_t>(ids.size()),
                                 sockets);
        return capture.text();
    }
};

TEST_F(Report, ExampleRowsOfAServiceAtSystemLevelAndTheIpv4Stack) {
    PerfSettingsRecord r{};
    r.optionFlags = kNagleFlag;
    r.sendCacheSize = 8192;
    r.sendThreshold = 1024;
    // Three values here are not printed as plain numbers: 0x7FFFFFFF shows as NoMax, a buffer of
    // 0xFFFFFFFF as "-", and 7200000 ms as 7200 seconds.
    r.maxSendSize = 0x7FFFFFFF;
    r.sendBufferSize = 0xFFFFFFFF;
    r.receiveBufferSize = 8192;
    r.receiveTimeout = 7200000;
    // The map is filled directly, so the key has the lower-case name under which the store is
    // searched, although the switch says HostA.
    memory->overrides[{"hosta", "4"}] = storedOf(r);
    const std::string out = report({"/SVC:4", "/SYS:HostA", "/SC:8192,1024"}, {4});
    // S is the level, 1 and 0 are Nagling and KeepAlives. The two values of /SC put a star on
    // SndCache and SndThold and on nothing else.
    EXPECT_EQ(lineStartingWith(out, " 4 "),
              " 4 sqlhost   | S10 |*  8192 |*  1024 |  NoMax |       - |    8192 |    - | 7200 |");
    // A stack row has a blank where the level letter would be, and its numbers come from the
    // probe, here the two buffers of 8192.
    EXPECT_EQ(lineStartingWith(out, "   IPv4"),
              "   IPv4 defs |  10 |      0 |      0 |      0 |    8192 |    8192 |    - |    - |");
    EXPECT_EQ(lineStartingWith(out, "   IPv6"), "");
    EXPECT_EQ(lineStartingWith(out, "Current"), "Current Configuration: PROD - HostA");
}

TEST_F(Report, WholeLayoutWithNothingSelected) {
    // A switch is given but no id is selected, so no row may carry a marker.
    const std::string out = report({"/SVC:4", "/SC:1,2"}, {});
    const std::string before =
        std::string(kReportHead) + "Current Configuration: Global Settings\n" + kTableHead;
    ASSERT_EQ(out.substr(0, before.size()), before);
    // Stops the test before the subtraction below can wrap around on output shorter than the foot.
    ASSERT_GE(out.size(), std::strlen(kFoot));
    EXPECT_EQ(out.substr(out.size() - std::strlen(kFoot)), kFoot);
    const std::vector<std::string> lines = linesOf(out.substr(before.size()));
    ASSERT_EQ(lines.size(), 20u + 4u);  // 19 services, IPv4, the foot
    for (uint32_t id = 0; id < 19; ++id) {
        // 81 characters without the line end; a row whose values all fit has this width.
        EXPECT_EQ(lines[id].size(), 81u) << lines[id];
        EXPECT_EQ(markersIn(lines[id]), "        ") << lines[id];
        // The number is padded to two places, followed by a space and the name padded or cut to
        // nine: service 4 starts with " 4 sqlhost  ".
        EXPECT_EQ(lines[id].substr(0, 12),
                  (id < 10 ? " " : "") + std::to_string(id) + " " +
                      (std::string(ServiceCatalog[id].name) + "         ").substr(0, 9));
    }
    EXPECT_EQ(lines[19].substr(0, 12), "   IPv4 defs");
}

// A marker follows from the switches alone, not from a comparison of old and new values, so the
// store stays empty for all the cases.
TEST_F(Report, MarkersFollowTheSwitchesGivenAndValid) {
    struct Case {
        std::vector<std::string> args;
        const char* marks;
    };
    // One character per marker place, in the order markersIn reads them. /RMV and a valid /SETTO
    // mark the whole row; 19 and -1 are no service ids, so those two cases show just what the
    // other switch adds. /SC:5 marks both of its columns, while /SC:4096,16384 marks neither
    // because the threshold exceeds the cache. Nagling and KeepAlives share one place: /NGL:2
    // alone marks nothing, but /KA:0 beside it does. A switch without a value still counts as
    // given.
    const Case cases[] = {
        {{"/SVC:4"}, "        "},
        {{"/SVC:4", "/RMV", "/NGL:2"}, "********"},
        {{"/SVC:4", "/SETTO:3"}, "********"},
        {{"/SVC:4", "/SETTO:19", "/SC:5"}, " **     "},
        {{"/SVC:4", "/SETTO:-1", "/WSS"}, "    *   "},
        {{"/SVC:4", "/SC:16384,4096"}, " **     "},
        {{"/SVC:4", "/SC:4096,16384"}, "        "},
        {{"/SVC:4", "/NGL:2"}, "        "},
        {{"/SVC:4", "/NGL:1"}, "*       "},
        {{"/SVC:4", "/NGL:2", "/KA:0"}, "*       "},
        {{"/SVC:4", "/SMX:100"}, "   *    "},
        {{"/SVC:4", "/WSR:1"}, "     *  "},
        {{"/SVC:4", "/ST:1"}, "      * "},
        {{"/SVC:4", "/RT:1"}, "       *"},
        {{"/SVC:4", "/KA:1", "/SC", "/SMX", "/WSS", "/WSR", "/ST", "/RT"}, "********"},
    };
    for (const Case& c : cases) {
        // Service 4 is selected twice and must look like 6, selected once. Service 5 lies between
        // them unselected and stays blank, as does the stack row.
        const std::string out = report(c.args, {4, 4, 6});
        EXPECT_EQ(markersIn(lineStartingWith(out, " 4 ")), c.marks) << c.args.back();
        EXPECT_EQ(markersIn(lineStartingWith(out, " 6 ")), c.marks) << c.args.back();
        EXPECT_EQ(markersIn(lineStartingWith(out, " 5 ")), "        ") << c.args.back();
        EXPECT_EQ(markersIn(lineStartingWith(out, "   IPv4")), "        ") << c.args.back();
    }
}

TEST_F(Report, SelectionCountsOnlyTheFirstEntries) {
    const std::vector<uint32_t> ids = {2, 9};
    auto commandLine = commandLineOf({"/SVC:2", "/RMV"}, memory);
    CaptureStdout capture;
    // The count is 1 although the array holds two ids, so 9 must be ignored. The report helper
    // passes the full size and cannot express this.
    printConfigurationReport(*commandLine, ids.data(), 1, sockets);
    EXPECT_EQ(markersIn(lineStartingWith(capture.text(), " 2 ")), "********");
    EXPECT_EQ(markersIn(lineStartingWith(capture.text(), " 9 ")), "        ");
}

TEST_F(Report, ConfigurationLineAndLevelsFollowTheNamedSystem) {
    PerfSettingsRecord global{}, system{};
    global.sendCacheSize = 111;
    system.sendCacheSize = 222;
    // An empty system name is the key of a global override. Service 3 has a global record and one
    // for hostb, service 5 a global record and one for hosta.
    memory->overrides[{"", "3"}] = storedOf(global);
    memory->overrides[{"", "5"}] = storedOf(global);
    memory->overrides[{"hosta", "5"}] = storedOf(system);
    memory->overrides[{"hostb", "3"}] = storedOf(system);

    std::string out = report({"/SVC:5"}, {});
    EXPECT_EQ(lineStartingWith(out, "Current"), "Current Configuration: Global Settings");
    // The first 27 characters end right after the cache size, enough to show the level and which
    // record won.
    EXPECT_EQ(lineStartingWith(out, " 3 ").substr(0, 27), " 3 spooler   | G00 |    111");
    EXPECT_EQ(lineStartingWith(out, " 5 ").substr(0, 27), " 5 dbbridge  | G00 |    111");

    out = report({"/SVC:5", "/SYS:hosta"}, {});
    // The system is shown as typed, "hosta", although the environment lists it as HostA. Service 3
    // has no record for it and falls back to the global 111.
    EXPECT_EQ(lineStartingWith(out, "Current"), "Current Configuration: PROD - hosta");
    EXPECT_EQ(lineStartingWith(out, " 3 ").substr(0, 27), " 3 spooler   | G00 |    111");
    EXPECT_EQ(lineStartingWith(out, " 5 ").substr(0, 27), " 5 dbbridge  | S00 |    222");

    // HostB is not in the active environment: the line says global, while
    // the rows are still read with the name given.
    out = report({"/SVC:5", "/SYS:HostB"}, {});
    EXPECT_EQ(lineStartingWith(out, "Current"), "Current Configuration: Global Settings");
    EXPECT_EQ(lineStartingWith(out, " 3 ").substr(0, 27), " 3 spooler   | S00 |    222");
}

TEST_F(Report, FailedReadsShowEachServiceItsOwnDefaults) {
    memory->failWith = 1009;
    const std::string failing = report({"/SVC:4"}, {});
    memory->failWith = 0;
    const std::string empty = report({"/SVC:4"}, {});
    // The whole texts are compared, so a failed read may neither add a line nor leave one
    // service's values standing in the row of the next.
    EXPECT_EQ(failing, empty);
}

TEST_F(Report, StackRowsLeftOutOnFailureWithTheirErrorLine) {
    // The first probe fails and the second works, which shows that one failure does not stop the
    // report.
    sockets.families[sock::kAfInet] = false;
    sockets.families[sock::kAfInet6] = true;
    sockets.creationError = 10050;
    const std::string out = report({"/SVC:4"}, {});
    EXPECT_EQ(lineStartingWith(out, "   IPv4"), "");
    // The text searched for starts with the end of the last service row. It thus proves that the
    // error line stands exactly where the IPv4 row would have been, with the IPv6 row right after
    // it.
    EXPECT_NE(out.find(" |\n*ERROR* socket rc=10050\n   IPv6 defs |  10 |"), std::string::npos)
        << out;
}

TEST(ReportRow, FieldsMarkersAndWidening) {
    PerfSettingsRecord r{};
    // The row below shows 11 for the two options; the extra bit 0x100 leaves no trace in it.
    r.optionFlags = 0x6 | 0x100;
    // Unlike the buffers, the threshold has no "-" for this value. It prints all ten digits and
    // widens the row.
    r.sendThreshold = 0xFFFFFFFF;
    r.maxSendSize = 0x80000000;
    r.receiveBufferSize = 0xFFFFFFFF;
    r.sendTimeout = 999;
    r.receiveTimeout = 1000;
    ChangeMarkers all;
    // There is no separate flag for the threshold: sendCache puts the star on both SndCache and
    // SndThold.
    all.optionGroup = all.sendCache = all.maxSend = all.sendBuffer = all.receiveBuffer =
        all.sendTimeout = all.receiveTimeout = true;
    EXPECT_EQ(rowOf(7, r, 1, all),
              " 7 jobexec   | G11*|*     0 |*4294967295 |* NoMax |*      0 |*      - |*   0 |*   1 "
              "|\n");

    // A level outside the three known ones prints no O column.
    EXPECT_EQ(rowOf(0, PerfSettingsRecord{}, 7),
              " 0 reserved  | 00 |      0 |      0 |      0 |       0 |       0 |    - |    - |\n");

    // Level 0 prints a blank in the O place, hence two spaces before 00, where the unknown level 7
    // above leaves just one.
    EXPECT_EQ(
        rowOf(kIpv6StackRow, PerfSettingsRecord{}, 0),
        "   IPv6 defs |  00 |      0 |      0 |      0 |       0 |       0 |    - |    - |\n");
}

TEST(ReportRow, NoMaximumFromTheLargestSignedValueUp) {
    struct Case {
        uint32_t maxSend;
        const char* field;
    };
    // 0x7FFFFFFE is 2147483646 and still prints as a number; from the next value up the field
    // reads NoMax. Zero is an ordinary number here, not a missing limit.
    for (const Case& c :
         {Case{0x7FFFFFFE, " 2147483646 |"}, Case{0x7FFFFFFF, "  NoMax |"},
          Case{0x80000000, "  NoMax |"}, Case{0xFFFFFFFF, "  NoMax |"}, Case{0, "      0 |"}}) {
        PerfSettingsRecord r{};
        r.maxSendSize = c.maxSend;
        const std::string row = rowOf(1, r, 0);
        EXPECT_EQ(row.substr(38, std::strlen(c.field)), c.field) << c.maxSend;
        // 82 is the usual 81 characters plus the line end. Ten digits need four places more than
        // the field has, which gives 86.
        EXPECT_EQ(row.size(), c.maxSend == 0x7FFFFFFE ? 86u : 82u) << c.maxSend;
    }
}

TEST(ReportRow, TimeoutsInWholeSecondsAndStackDefaults) {
    struct Case {
        uint32_t ms;
        const char* shown;
    };
    // Milliseconds are cut, not rounded: 999 gives 0 and 4294967295 gives 4294967. Only 0 ms gives
    // "-", so a timeout below one second can still be told from none.
    for (const Case& c : {Case{0, "   -"}, Case{999, "   0"}, Case{1000, "   1"},
                          Case{7200000, "7200"}, Case{4294967295u, "4294967"}}) {
        PerfSettingsRecord r{};
        r.sendTimeout = c.ms;
        r.receiveTimeout = c.ms;
        const std::string row = rowOf(2, r, 0);
        const std::string shown = c.shown;
        // Column 68 follows the SndTO marker. The receive value has no fixed column once the send
        // value widens the row, so the next check looks for it at the end of the line.
        EXPECT_EQ(row.substr(68, shown.size()), shown) << c.ms;
        EXPECT_NE(row.find(" | " + shown + " |\n"), std::string::npos) << row;
    }
}

class Probe : public ::testing::Test {
  protected:
    FakeSockets sockets;
    PerfSettingsRecord record;

    // Filled with junk so that the probe has to clear the record itself; a word it skips would
    // keep 0xABABABAB.
    void SetUp() override { std::memset(&record, 0xAB, sizeof record); }

    // Compares all the bytes, the store words included, so one left uncleared is enough to fail.
    bool recordIsZero() const {
        static const PerfSettingsRecord zero{};
        return std::memcmp(&record, &zero, sizeof record) == 0;
    }
};

TEST_F(Probe, UsualStackGivesNaglingOnAndItsBuffers) {
    sockets.setUsualStack(16384, 131072);
    // Linger fills two words: its switch, 1, goes to sendThreshold and its 30 seconds to
    // sendCacheSize.
    sockets.options[{sock::kSolSocket, sock::kSoLinger}] = FakeSockets::linger(1, 30);
    CaptureStdout capture;
    EXPECT_EQ(probeStackDefaults(sock::kAfInet, &record, sockets), 0);
    EXPECT_EQ(capture.text(), "");
    PerfSettingsRecord expected{};
    // The socket option is the reverse of the flag: no-delay off means Nagling on.
    expected.optionFlags = kNagleFlag;
    expected.sendCacheSize = 30;
    expected.sendThreshold = 1;
    expected.sendBufferSize = 16384;
    expected.receiveBufferSize = 131072;
    EXPECT_EQ(std::memcmp(&record, &expected, sizeof record), 0);
    // One startup, one cleanup and as many closed sockets as opened ones: the probe must leave the
    // library as it found it.
    EXPECT_EQ(sockets.starts, 1);
    EXPECT_EQ(sockets.cleanups, 1);
    EXPECT_EQ(sockets.closed, sockets.opened);
}

TEST_F(Probe, OptionsMapOntoTheirWords) {
    sockets.setUsualStack(1, 2);
    // No-delay and keepalive are both 1, which clears the Nagle flag and sets the other, so the
    // flags must equal kKeepaliveFlag exactly.
    sockets.options[{sock::kIpprotoTcp, sock::kTcpNoDelay}] = FakeSockets::word(1);
    sockets.options[{sock::kSolSocket, sock::kSoKeepAlive}] = FakeSockets::word(1);
    sockets.options[{sock::kSolSocket, sock::kSoSndTimeo}] = FakeSockets::word(5000);
    sockets.options[{sock::kSolSocket, sock::kSoRcvTimeo}] = FakeSockets::word(7);
    CaptureStdout capture;
    EXPECT_EQ(probeStackDefaults(sock::kAfInet6, &record, sockets), 0);
    EXPECT_EQ(record.optionFlags, kKeepaliveFlag);
    // Timeouts are kept in milliseconds as read; seconds appear only when a row is printed.
    EXPECT_EQ(record.sendTimeout, 5000u);
    EXPECT_EQ(record.receiveTimeout, 7u);
    EXPECT_EQ(record.maxSendSize, 0u);
    // The OR is 0 only if all four words are 0. No socket option feeds them.
    EXPECT_EQ(record.storeWord0 | record.storeWord3 | record.storeWords10to14[0] |
                  record.storeWords10to14[4],
              0u);
}

TEST_F(Probe, NoStackForTheFamilyWritesNothing) {
    sockets.families[sock::kAfInet6] = false;
    CaptureStdout capture;
    // 10047 is handed back without a printed line, because a machine without this family is an
    // expected case. Other codes are reported, as the next test shows.
    EXPECT_EQ(probeStackDefaults(sock::kAfInet6, &record, sockets), 10047);
    EXPECT_EQ(capture.text(), "");
    EXPECT_TRUE(recordIsZero());
    EXPECT_EQ(sockets.starts, 1);
    // Cleanup must balance startup even though no socket was ever opened.
    EXPECT_EQ(sockets.cleanups, 1);
}

TEST_F(Probe, OtherCreationFailureIsReported) {
    sockets.families[sock::kAfInet] = false;
    sockets.creationError = 10093;
    CaptureStdout capture;
    EXPECT_EQ(probeStackDefaults(sock::kAfInet, &record, sockets), 10093);
    EXPECT_EQ(capture.text(), "*ERROR* socket rc=10093\n");
    EXPECT_TRUE(recordIsZero());
    EXPECT_EQ(sockets.cleanups, 1);
}

TEST_F(Probe, EveryReadFailingGivesSevenLinesAndNaglingOnly) {
    // The codes count up in the order listed, and the expected lines use the same order. Each line
    // therefore proves which read failed and that the probe went on to the next one.
    int32_t code = 10040;
    for (auto option : {std::make_pair(sock::kIpprotoTcp, sock::kTcpNoDelay),
                        std::make_pair(sock::kSolSocket, sock::kSoLinger),
                        std::make_pair(sock::kSolSocket, sock::kSoSndBuf),
                        std::make_pair(sock::kSolSocket, sock::kSoRcvBuf),
                        std::make_pair(sock::kSolSocket, sock::kSoKeepAlive),
                        std::make_pair(sock::kSolSocket, sock::kSoSndTimeo),
                        std::make_pair(sock::kSolSocket, sock::kSoRcvTimeo)})
        sockets.options[option] = FakeSockets::failing(code++);
    CaptureStdout capture;
    // Failed option reads do not fail the probe; it returns 0 once it has a socket.
    EXPECT_EQ(probeStackDefaults(sock::kAfInet, &record, sockets), 0);
    EXPECT_EQ(capture.text(),
              "*ERROR* getsockopt TCP_NODELAY rc=10040\n"
              "*ERROR* getsockopt SO_LINGER rc=10041\n"
              "*ERROR* getsockopt SO_SNDBUF rc=10042\n"
              "*ERROR* getsockopt SO_RCVBUF rc=10043\n"
              "*ERROR* getsockopt SO_KEEPALIVE rc=10044\n"
              "*ERROR* getsockopt SO_SNDTIMEO rc=10045\n"
              "*ERROR* getsockopt SO_RCVTIMEO rc=10046\n");
    PerfSettingsRecord expected{};
    // A word whose read failed stays 0. For no-delay, 0 means off, so the Nagle flag is set even
    // here.
    expected.optionFlags = kNagleFlag;
    EXPECT_EQ(std::memcmp(&record, &expected, sizeof record), 0);
    EXPECT_EQ(sockets.closed, 1);
}

// The real socket library of this platform against its own getsockopt.
TEST(PlatformProbe, AgreesWithTheNativeOptionsOfAFreshSocket) {
    for (bool ipv6 : {false, true}) {
        NativeSocketDefaults native;
        PerfSettingsRecord record{};
        CaptureStdout capture;
        // 23 stands for IPv6 and 2 for IPv4, as Winsock numbers them. With no socket library
        // passed, the probe uses the platform's own.
        const int32_t rc = probeStackDefaults(ipv6 ? 23 : 2, &record);
        // When the machine itself cannot give such a socket, the probe must answer 10047 silently,
        // and there is nothing more to compare.
        if (!readNativeSocketDefaults(ipv6, native)) {
            EXPECT_EQ(rc, 10047) << ipv6;
            EXPECT_EQ(capture.text(), "");
            continue;
        }
        ASSERT_EQ(rc, 0) << ipv6;
        EXPECT_EQ(capture.text(), "") << ipv6;
        EXPECT_EQ(record.optionFlags & kNagleFlag, native.noDelay ? 0u : kNagleFlag);
        EXPECT_EQ(record.optionFlags & kKeepaliveFlag, native.keepalive ? kKeepaliveFlag : 0u);
        EXPECT_EQ(record.sendCacheSize, native.lingerSeconds);
        EXPECT_EQ(record.sendThreshold, native.lingerOn);
        EXPECT_EQ(record.sendBufferSize, native.sendBuffer);
        EXPECT_EQ(record.receiveBufferSize, native.receiveBuffer);
        EXPECT_EQ(record.sendTimeout, native.sendTimeoutMs);
        EXPECT_EQ(record.receiveTimeout, native.receiveTimeoutMs);
        // No socket option supplies a largest send size, so the word stays 0.
        EXPECT_EQ(record.maxSendSize, 0u);
    }
}

TEST(PlatformSockets, UnknownOptionsAndFamiliesGiveWinsockNumbers) {
    SocketApi& api = systemSocketApi();
    // Startup has to come before the first socket, and the cleanup at the end balances it.
    api.startup(0x0002);
    const sock::Handle s = api.createSocket(sock::kAfInet, sock::kSockStream, sock::kIpprotoTcp);
    ASSERT_NE(s, sock::kInvalidHandle);
    char value[4] = {};
    int32_t length = 4;
    EXPECT_NE(api.getOption(s, sock::kSolSocket, 0x7777, value, &length), 0);
    // The code is read right after the failing call, before closeSocket could replace it. The same
    // number is expected whatever the native error code of the platform is.
    EXPECT_EQ(api.lastError(), 10042);  // WSAENOPROTOOPT
    api.closeSocket(s);
    EXPECT_EQ(api.createSocket(12345, sock::kSockStream, sock::kIpprotoTcp), sock::kInvalidHandle);
    EXPECT_EQ(api.lastError(), 10047);
    api.cleanup();
}

}  // namespace
