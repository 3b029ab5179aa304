// /SVC runs of the built tool, one after another on one real store, as an
// administrator changes, reads and removes overrides: the whole report, the
// exit code, and what the store holds after each run.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/native_socket_defaults.h"
#include "support/records.h"
#include "support/report_text.h"
#include "support/store_location.h"
#include "support/tool_runner.h"
#include "support/tool_text.h"

namespace {

// The stack row as the report should show this machine's own defaults.
std::string expectedStackRow(const char* name, const NativeSocketDefaults& d) {
    auto seconds = [](uint32_t ms) {
        return ms == 0 ? std::string("-") : std::to_string(ms / 1000);
    };
    std::ostringstream row;
    row << "   " << name << " |  " << (d.noDelay ? "0" : "1") << (d.keepalive ? "1" : "0") << " | "
        << std::string(6 - std::min<size_t>(6, std::to_string(d.lingerSeconds).size()), ' ')
        << d.lingerSeconds << " | "
        << std::string(6 - std::min<size_t>(6, std::to_string(d.lingerOn).size()), ' ')
        << d.lingerOn << " |      0 | ";
    for (uint32_t size : {d.sendBuffer, d.receiveBuffer})
        row << std::string(7 - std::min<size_t>(7, std::to_string(size).size()), ' ') << size
            << " | ";
    const std::string s = seconds(d.sendTimeoutMs), r = seconds(d.receiveTimeoutMs);
    row << std::string(4 - std::min<size_t>(4, s.size()), ' ') << s << " | "
        << std::string(4 - std::min<size_t>(4, r.size()), ' ') << r << " |";
    return row.str();
}

class ServiceStoreRun : public ::testing::Test {
  protected:
    StoreLocation location;
    ToolOptions options = location.runOptions();
    // The rows of a store without overrides, read with no switch given.
    std::vector<std::string> plainRows;

    void SetUp() override {
        ASSERT_TRUE(location.addEnvironment("Test", {"HOSTC"}));
        ASSERT_TRUE(location.addEnvironment("Prod", {"HOSTA", "HOSTB"}, true));
        const ToolRun first = run({"/SVC:0"});
        ASSERT_EQ(first.exitCode, 1);
        plainRows = serviceRows(first.out);
        ASSERT_EQ(plainRows.size(), 19u);
        for (const std::string& row : plainRows) ASSERT_EQ(row.substr(kLevelColumn, 1), " ") << row;
    }

    ToolRun run(const std::vector<std::string>& args) {
        const ToolRun r = runTool(args, options);
        EXPECT_EQ(r.err, "") << args[0];
        return r;
    }

    // Runs `args` and checks the whole output: the banner, `messages`, then
    // the report with `configuration` and `rows`.
    void expectRun(const std::vector<std::string>& args, int exitCode,
                   const std::string& configuration, const std::vector<std::string>& rows,
                   const std::string& messages = "") {
        const ToolRun r = run(args);
        EXPECT_EQ(r.exitCode, exitCode);
        EXPECT_EQ(r.out,
                  kBanner + messages + expectedReport(configuration, rows, stackRows(r.out)));
        EXPECT_FALSE(stackRows(r.out).empty());
    }

    std::vector<std::string> overrides() { return overrideLines(location.contents()); }
};

TEST_F(ServiceStoreRun, AnAdministratorsDayOnOneStore) {
    EXPECT_EQ(overrides(), std::vector<std::string>{}) << "a run without values writes nothing";

    // The command as administrators type it: values equal to the defaults
    // still make a global override.
    std::vector<std::string> global = plainRows;
    global[4] = withAt(withAt(plainRows[4], {kSendCacheMarker, kThresholdMarker}, '*'),
                       {kLevelColumn}, 'G');
    expectRun({"/SVC:sqlhost", "/SC:8192,1024"}, 1, "Global Settings", global);
    PerfSettingsRecord sqlhost = defaultsOf(4);
    sqlhost.sendCacheSize = 8192;
    sqlhost.sendThreshold = 1024;
    EXPECT_EQ(overrides(), std::vector<std::string>{overrideLine("", 4, sqlhost)});

    // New values for the same service replace the global override.
    sqlhost.sendCacheSize = 16384;
    sqlhost.sendThreshold = 2048;
    global[4] = " 4 sqlhost   | G" + plainRows[4].substr(kNagleColumn, 2) + " |* 16384 |*  2048 |" +
                plainRows[4].substr(kMaxSendMarker);
    expectRun({"/SVC:4", "/SC:16384,2048"}, 1, "Global Settings", global);
    EXPECT_EQ(overrides(), std::vector<std::string>{overrideLine("", 4, sqlhost)});

    // Every service for one system: each row now comes from HOSTA, service 4
    // from the global override it read before the change.
    std::vector<std::string> hosta = plainRows;
    std::vector<std::string> expected{overrideLine("", 4, sqlhost)};
    for (uint32_t id = 1; id < 19; ++id) {
        PerfSettingsRecord record = id == 4 ? sqlhost : defaultsOf(id);
        record.optionFlags |= kKeepaliveFlag;
        expected.push_back(overrideLine("HOSTA", id, record));
        const std::string& before = id == 4 ? global[4] : plainRows[id];
        hosta[id] = withAt(
            withAt(withAt(before, {kSendCacheMarker, kThresholdMarker}, ' '), {kLevelColumn}, 'S'),
            {kKeepaliveColumn}, '1');
        hosta[id] = withAt(hosta[id], {kOnkMarker}, '*');
    }
    expectRun({"/SVC:ALL", "/SYS:HOSTA", "/KA:1"}, 18, "Prod - HOSTA", hosta);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(overrides(), expected);

    // Reads: the other system and the global level see none of HOSTA's.
    const std::vector<std::string> before = location.contents();
    std::vector<std::string> unmarked = global;
    unmarked[4] = withAt(global[4], {kSendCacheMarker, kThresholdMarker}, ' ');
    expectRun({"/SVC:4", "/SYS:HOSTB"}, 1, "Prod - HOSTB", unmarked);
    expectRun({"/SVC:4"}, 1, "Global Settings", unmarked);
    std::vector<std::string> hostaRead = hosta;
    for (std::string& row : hostaRead) row = withAt(row, {kOnkMarker}, ' ');
    expectRun({"/SVC:1", "/SYS:hosta"}, 1, "Prod - hosta", hostaRead);
    EXPECT_EQ(location.contents(), before);

    // Removing HOSTA's service 4 lets the global override show through.
    std::vector<std::string> removed = hostaRead;
    removed[4] = withAllMarkers(unmarked[4]);
    expectRun({"/SVC:4", "/SYS:HOSTA", "/RMV"}, 1, "Prod - HOSTA", removed);
    const std::string hosta4 = overrideLinePrefix("HOSTA", "4");
    expected.erase(
        std::remove_if(expected.begin(), expected.end(),
                       [&](const std::string& line) { return line.rfind(hosta4, 0) == 0; }),
        expected.end());
    EXPECT_EQ(overrides(), expected);
    EXPECT_EQ(overrides().size(), 18u);

    // Removing the global one leaves HOSTA's other seventeen in place.
    std::vector<std::string> cleared = unmarked;
    cleared[4] = withAllMarkers(plainRows[4]);
    expectRun({"/SVC:4", "/RMV"}, 1, "Global Settings", cleared);
    expected.erase(std::find(expected.begin(), expected.end(), overrideLine("", 4, sqlhost)));
    EXPECT_EQ(overrides(), expected);
    EXPECT_EQ(expected.size(), 17u);
    hostaRead[4] = plainRows[4];
    expectRun({"/SVC:2", "/SYS:HOSTA"}, 1, "Prod - HOSTA", hostaRead);
}

TEST_F(ServiceStoreRun, OnlyTheActiveEnvironmentsSystemsCanBeChanged) {
    for (const char* system : {"/SYS:HOSTC", "/SYS:NOWHERE", "/SYS:", "/SYS"}) {
        SCOPED_TRACE(system);
        expectRun({"/SVC:1,4", system, "/SC:100", "/NGL:7"}, 0, "Global Settings", plainRows,
                  kNoSuchSystem);
    }
    EXPECT_EQ(overrides(), std::vector<std::string>{});
}

TEST_F(ServiceStoreRun, EveryValueSwitchReachesTheStoreAndTheNextRun) {
    std::vector<std::string> rows = plainRows;
    rows[7] = " 7 jobexec   | S11*|*  4000 |*  1000 |*  9000 |*  65536 |*      0 |*  30 |*   0 |";
    expectRun({"/SVC:jobexec", "/SYS:HostB", "/NGL:1", "/KA:1", "/SC:4000,1000", "/SMX:9000",
               "/WSS:65536", "/WSR:0", "/ST:30", "/RT:10500"},
              1, "Prod - HostB", rows);
    PerfSettingsRecord record = defaultsOf(7);
    record.optionFlags |= kNagleFlag | kKeepaliveFlag;
    record.sendCacheSize = 4000;
    record.sendThreshold = 1000;
    record.maxSendSize = 9000;
    record.sendBufferSize = 65536;
    record.receiveBufferSize = 0;
    record.sendTimeout = 30000;
    record.receiveTimeout = 500;
    EXPECT_EQ(overrides(), std::vector<std::string>{overrideLine("HostB", 7, record)});

    // Copying it onto another service of the same system marks every column.
    rows[7] =
        withAt(rows[7],
               {kOnkMarker, kSendCacheMarker, kThresholdMarker, kMaxSendMarker, kSendBufferMarker,
                kReceiveBufferMarker, kSendTimeoutMarker, kReceiveTimeoutMarker},
               ' ');
    rows[3] = plainRows[3].substr(0, kLevelColumn) + withAllMarkers(rows[7]).substr(kLevelColumn);
    expectRun({"/SVC:3", "/SYS:HostB", "/SETTO:7"}, 1, "Prod - HostB", rows);
    EXPECT_EQ(overrides(), (std::vector<std::string>{overrideLine("HostB", 3, record),
                                                     overrideLine("HostB", 7, record)}));
}

TEST_F(ServiceStoreRun, TheStackRowsAreThisMachinesOwn) {
    const ToolRun r = run({"/SVC:1,2", "/SYS:nowhere", "/SC:100"});
    NativeSocketDefaults ipv4, ipv6;
    ASSERT_TRUE(readNativeSocketDefaults(false, ipv4));
    EXPECT_EQ(lineStartingWith(r.out, "   IPv4"), expectedStackRow("IPv4 defs", ipv4));
    if (readNativeSocketDefaults(true, ipv6))
        EXPECT_EQ(lineStartingWith(r.out, "   IPv6"), expectedStackRow("IPv6 defs", ipv6));
    else
        EXPECT_EQ(lineStartingWith(r.out, "   IPv6"), "");
}

// POSIX: a folder that cannot be created, under a regular file. Windows: a
// key name longer than the registry allows. Each of the run's many store
// calls fails; the run says so once.
TEST(ServiceRun, AStoreThatCannotBeOpenedIsReportedOnceAndNothingIsMade) {
    StoreLocation location;
    std::string store = location.folder().file("plain") + "/velocan/store.db";
    const std::string plain = "an administrator's notes\n";
    if (runningOnWindows()) {
        store = location.path() + "\\" + std::string(300, 'k');
    } else {
        std::ofstream(location.folder().file("plain"), std::ios::binary) << plain;
    }
    ToolOptions options;
    options.env["VELOCAN_STORE"] = store;
    const ToolRun run = runTool({"/SVC:1,2,3", "/SC:100"}, options);
    const std::string prefix =
        std::string("*ERROR* ") + (runningOnWindows() ? "HKEY_CURRENT_USER\\" : "") + store + ": ";
    EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_GT(run.err.size(), prefix.size() + 1) << "with a reason";
    if (runningOnWindows()) {
        EXPECT_FALSE(location.exists());
    } else {
        std::ifstream in(location.folder().file("plain"), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), plain);
    }
}

}  // namespace
