// The configuration report and its rows, run in-process against the fake
// context: an in-memory store and a socket library whose answers the test
// sets.
#include <gtest/gtest.h>

#include <sstream>

#include "perf/configuration_report.h"
#include "perf/report_row.h"
#include "support/fake_context.h"
#include "support/records.h"
#include "support/report_text.h"

namespace {

std::string rowOf(uint32_t id, const PerfSettingsRecord& record, uint32_t level,
                  const ChangeMarkers& markers = {}) {
    std::ostringstream out;
    printReportRow(out, ServiceCatalog[id], record, level, markers);
    return out.str();
}

class Report : public ::testing::Test {
  protected:
    FakeContext fake;

    void SetUp() override {
        fake.store->addEnvironment("PROD", {"HostA"}, true);
        fake.store->addEnvironment("TEST", {"HostB"});
        fake.sockets.setUsualStack(8192, 8192);
        fake.sockets.families[sock::kAfInet6] = false;
    }

    std::string report(const std::vector<std::string>& args, const std::vector<uint32_t>& ids,
                       uint32_t count) {
        auto commandLine = fake.commandLine(args);
        fake.clearOutput();
        RunContext context = fake.context();
        ReportView view;
        EXPECT_TRUE(readReportView(*commandLine, view));
        printConfigurationReport(*commandLine, ids.data(), count, view, context);
        return fake.out.str();
    }
    std::string report(const std::vector<std::string>& args, const std::vector<uint32_t>& ids) {
        return report(args, ids, static_cast<uint32_t>(ids.size()));
    }
};

TEST_F(Report, ExampleRowsOfAServiceAtSystemLevelAndTheIpv4Stack) {
    PerfSettingsRecord r{};
    r.optionFlags = kNagleFlag;
    r.sendCacheSize = 8192;
    r.sendThreshold = 1024;
    r.maxSendSize = 0x7FFFFFFF;
    r.sendBufferSize = 0xFFFFFFFF;
    r.receiveBufferSize = 8192;
    r.receiveTimeout = 7200000;
    fake.store->seed("hosta", "4", storedOf(r));
    const std::string out = report({"/SVC:4", "/SYS:HostA", "/SC:8192,1024"}, {4});
    EXPECT_EQ(lineStartingWith(out, " 4 "),
              " 4 sqlhost   | S10 |*  8192 |*  1024 |  NoMax |       - |    8192 |    - | 7200 |");
    EXPECT_EQ(lineStartingWith(out, "   IPv4"),
              "   IPv4 defs |  10 |      0 |      0 |      0 |    8192 |    8192 |    - |    - |");
    EXPECT_EQ(lineStartingWith(out, "   IPv6"), "");
    EXPECT_EQ(lineStartingWith(out, "Current"), "Current Configuration: PROD - HostA");
}

TEST_F(Report, WholeLayoutWithNothingSelected) {
    const std::string out = report({"/SVC:4", "/SC:1,2"}, {});
    const std::vector<std::string> rows = serviceRows(out);
    ASSERT_EQ(rows.size(), 19u);
    EXPECT_EQ(out, expectedReport("Global Settings", rows, stackRows(out)));
    EXPECT_EQ(stackRows(out).size(), 1u);
    for (uint32_t id = 0; id < 19; ++id) {
        EXPECT_EQ(rows[id], rowOf(id, defaultsOf(id), 0).substr(0, 81)) << id;
        EXPECT_EQ(rows[id].size(), 81u) << rows[id];
        EXPECT_EQ(markersIn(rows[id]), "        ") << rows[id];
        EXPECT_EQ(rows[id].substr(0, 12),
                  (id < 10 ? " " : "") + std::to_string(id) + " " +
                      (std::string(ServiceCatalog[id].name) + "         ").substr(0, 9));
    }
}

TEST_F(Report, MarkersFollowTheSwitchesGivenAndValid) {
    struct Case {
        std::vector<std::string> args;
        const char* marks;
    };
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
        const std::string out = report(c.args, {4, 4, 6});
        EXPECT_EQ(markersIn(lineStartingWith(out, " 4 ")), c.marks) << c.args.back();
        EXPECT_EQ(markersIn(lineStartingWith(out, " 6 ")), c.marks) << c.args.back();
        EXPECT_EQ(markersIn(lineStartingWith(out, " 5 ")), "        ") << c.args.back();
        EXPECT_EQ(markersIn(lineStartingWith(out, "   IPv4")), "        ") << c.args.back();
    }
}

TEST_F(Report, SelectionCountsOnlyTheFirstEntries) {
    const std::string out = report({"/SVC:2", "/RMV"}, {2, 9}, 1);
    EXPECT_EQ(markersIn(lineStartingWith(out, " 2 ")), "********");
    EXPECT_EQ(markersIn(lineStartingWith(out, " 9 ")), "        ");
}

TEST_F(Report, ConfigurationLineAndLevelsFollowTheNamedSystem) {
    PerfSettingsRecord global{}, system{};
    global.sendCacheSize = 111;
    system.sendCacheSize = 222;
    fake.store->seed("", "3", storedOf(global));
    fake.store->seed("", "5", storedOf(global));
    fake.store->seed("hosta", "5", storedOf(system));
    fake.store->seed("hostb", "3", storedOf(system));

    std::string out = report({"/SVC:5"}, {});
    EXPECT_EQ(lineStartingWith(out, "Current"), "Current Configuration: Global Settings");
    EXPECT_EQ(lineStartingWith(out, " 3 ").substr(0, 27), " 3 spooler   | G00 |    111");
    EXPECT_EQ(lineStartingWith(out, " 5 ").substr(0, 27), " 5 dbbridge  | G00 |    111");

    out = report({"/SVC:5", "/SYS:hosta"}, {});
    EXPECT_EQ(lineStartingWith(out, "Current"), "Current Configuration: PROD - hosta");
    EXPECT_EQ(lineStartingWith(out, " 3 ").substr(0, 27), " 3 spooler   | G00 |    111");
    EXPECT_EQ(lineStartingWith(out, " 5 ").substr(0, 27), " 5 dbbridge  | S00 |    222");

    // HostB is not in the active environment: the line says global, while
    // the rows are still read with the name given.
    out = report({"/SVC:5", "/SYS:HostB"}, {});
    EXPECT_EQ(lineStartingWith(out, "Current"), "Current Configuration: Global Settings");
    EXPECT_EQ(lineStartingWith(out, " 3 ").substr(0, 27), " 3 spooler   | S00 |    222");
    EXPECT_EQ(lineStartingWith(out, " 5 ").substr(0, 27), " 5 dbbridge  | G00 |    111");
}

// A report of built-in defaults would pass them off as the settings in force.
TEST_F(Report, AStoreThatCannotBeReadGivesNoView) {
    fake.store->seed("", "3", patternRecord(1));
    fake.store->fail(StoreOperation::Read, {results::kStoreUnavailable, 3});
    auto commandLine = fake.commandLine({"/SVC:4"});
    ReportView view;
    EXPECT_FALSE(readReportView(*commandLine, view));
    EXPECT_EQ(fake.err.str(), std::string("*ERROR* ") + MemoryStore::kWhere + ": " +
                                  MemoryStore::kFailureReason + "\n");
}

TEST_F(Report, StackRowsLeftOutOnFailureWithTheirErrorLine) {
    fake.sockets.families[sock::kAfInet] = false;
    fake.sockets.families[sock::kAfInet6] = true;
    fake.sockets.creationError = 10050;
    const std::string out = report({"/SVC:4"}, {});
    EXPECT_EQ(lineStartingWith(out, "   IPv4"), "");
    EXPECT_NE(out.find(" |\n*ERROR* socket rc=10050\n   IPv6 defs |  10 |"), std::string::npos)
        << out;
}

TEST(ReportRow, FieldsMarkersAndWidening) {
    PerfSettingsRecord r{};
    r.optionFlags = 0x6 | 0x100;
    r.sendThreshold = 0xFFFFFFFF;
    r.maxSendSize = 0x80000000;
    r.receiveBufferSize = 0xFFFFFFFF;
    r.sendTimeout = 999;
    r.receiveTimeout = 1000;
    ChangeMarkers all;
    all.optionGroup = all.sendCache = all.maxSend = all.sendBuffer = all.receiveBuffer =
        all.sendTimeout = all.receiveTimeout = true;
    EXPECT_EQ(rowOf(7, r, 1, all),
              " 7 jobexec   | G11*|*     0 |*4294967295 |* NoMax |*      0 |*      - |*   0 |*   1 "
              "|\n");

    // A level outside the three known ones prints no O column.
    EXPECT_EQ(rowOf(0, PerfSettingsRecord{}, 7),
              " 0 reserved  | 00 |      0 |      0 |      0 |       0 |       0 |    - |    - |\n");

    EXPECT_EQ(
        rowOf(kIpv6StackRow, PerfSettingsRecord{}, 0),
        "   IPv6 defs |  00 |      0 |      0 |      0 |       0 |       0 |    - |    - |\n");
}

TEST(ReportRow, NoMaximumFromTheLargestSignedValueUp) {
    struct Case {
        uint32_t maxSend;
        const char* field;
    };
    for (const Case& c :
         {Case{0x7FFFFFFE, " 2147483646 |"}, Case{0x7FFFFFFF, "  NoMax |"},
          Case{0x80000000, "  NoMax |"}, Case{0xFFFFFFFF, "  NoMax |"}, Case{0, "      0 |"}}) {
        PerfSettingsRecord r{};
        r.maxSendSize = c.maxSend;
        const std::string row = rowOf(1, r, 0);
        EXPECT_EQ(row.substr(kMaxSendMarker, std::strlen(c.field)), c.field) << c.maxSend;
        EXPECT_EQ(row.size(), c.maxSend == 0x7FFFFFFE ? 86u : 82u) << c.maxSend;
    }
}

TEST(ReportRow, TimeoutsInWholeSecondsAndStackDefaults) {
    struct Case {
        uint32_t ms;
        const char* shown;
    };
    for (const Case& c : {Case{0, "   -"}, Case{999, "   0"}, Case{1000, "   1"},
                          Case{7200000, "7200"}, Case{4294967295u, "4294967"}}) {
        PerfSettingsRecord r{};
        r.sendTimeout = c.ms;
        r.receiveTimeout = c.ms;
        const std::string row = rowOf(2, r, 0);
        const std::string shown = c.shown;
        EXPECT_EQ(row.substr(kSendTimeoutMarker + 1, shown.size()), shown) << c.ms;
        EXPECT_NE(row.find(" | " + shown + " |\n"), std::string::npos) << row;
    }
}

}  // namespace

// A baseline's entry becomes a record through setSettingsFacts and must read
// back as the same entry, at the edges of every setting's range, while the
// words and flag bits outside the nine settings stay as they were.
TEST(ReportRow, SettingsWrittenIntoARecordReadBackAsTheSameSettings) {
    SettingsFacts plain;
    plain.sendCache = 8192;
    plain.sendThreshold = 1024;
    SettingsFacts edges;
    edges.sendCache = 4294967295u;
    edges.sendThreshold = 0;
    edges.maxSend = 2147483646u;
    edges.nagle = true;
    edges.keepalive = true;
    edges.sendBuffer = 4294967294u;
    edges.receiveBuffer = 0;
    edges.sendTimeoutMs = 1;
    edges.receiveTimeoutMs = 4294967295u;
    SettingsFacts zeroes = edges;
    zeroes.maxSend = 0;
    zeroes.nagle = false;
    zeroes.sendBuffer = 0;
    for (const SettingsFacts& facts : {plain, edges, zeroes}) {
        PerfSettingsRecord record{};
        record.storeWord0 = 0x31465056u;
        record.storeWord3 = 77;
        record.optionFlags = 0x80000001u | kNagleFlag;
        record.storeWords10to14[4] = 99;
        setSettingsFacts(facts, record);
        EXPECT_TRUE(settingsFactsOf(record) == facts);
        EXPECT_EQ(record.storeWord0, 0x31465056u);
        EXPECT_EQ(record.storeWord3, 77u);
        EXPECT_EQ(record.optionFlags & 0x80000001u, 0x80000001u);
        EXPECT_EQ(record.storeWords10to14[4], 99u);
    }
    PerfSettingsRecord stored{};
    setSettingsFacts(plain, stored);
    EXPECT_EQ(stored.maxSendSize, kNoMaxSendSize);
    EXPECT_EQ(stored.sendBufferSize, kUseStackBuffer);
    EXPECT_EQ(stored.receiveBufferSize, kUseStackBuffer);
    EXPECT_EQ(stored.sendTimeout, 0u);
}
