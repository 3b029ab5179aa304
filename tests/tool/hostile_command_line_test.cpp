// Hostile command lines against the built tool and a real store: SQL and
// path metacharacters in names, huge values, numbers past 32 bits, bytes
// above 127. Nothing crashes, the exit codes are the usual ones, and the
// store changes only where the command names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/records.h"
#include "support/report_text.h"
#include "support/store_location.h"
#include "support/tool_runner.h"
#include "support/tool_text.h"

namespace {

const char* const kHostileNames[] = {
    "x'; DROP TABLE overrides;--",
    "HOSTA' OR '1'='1",
    "a\"b",
    "a\\b",
    "..\\..\\x",
    "..\\\\..\\\\x",
    "%s%n%s%n",
    "Global",
    "\xE9t\xE9\xFF",
};

// One argument of a value this long: a Windows command line holds at most
// 32767 characters, and Linux takes no single argument over 128 KiB (a run
// may still pass several such).
size_t hugeSize() { return runningOnWindows() ? 30000 : 130000; }

// `before` with `line` added, in the order contents() gives.
std::vector<std::string> plus(std::vector<std::string> before, const std::string& line) {
    before.push_back(line);
    std::sort(before.begin(), before.end());
    return before;
}

// `contents` less the registry key that holds `system`'s overrides, which a
// removal may leave empty: that key belongs to the system named.
std::vector<std::string> outside(std::vector<std::string> contents, const std::string& system) {
    const std::string key = "key Overrides\\Systems\\" + system;
    contents.erase(std::remove(contents.begin(), contents.end(), key), contents.end());
    return contents;
}

class HostileRun : public ::testing::Test {
  protected:
    StoreLocation location;
    ToolOptions options = location.runOptions();
    // The hostile names the platform can hold as systems: the registry
    // reads a backslash as a step down to another key, so none is made there.
    std::vector<std::string> provisioned;

    void SetUp() override {
        std::vector<std::string> systems{"HOSTA"};
        for (const char* name : kHostileNames)
            if (!runningOnWindows() || std::string(name).find('\\') == std::string::npos)
                provisioned.push_back(name);
        systems.insert(systems.end(), provisioned.begin(), provisioned.end());
        ASSERT_TRUE(location.addEnvironment("Prod", systems, true));
        // Something in the store for hostile runs to damage.
        ASSERT_EQ(run({"/SVC:4", "/SC:5000,500"}).exitCode, 1);
        ASSERT_EQ(run({"/SVC:4,5", "/SYS:HOSTA", "/KA:1"}).exitCode, 2);
    }

    ToolRun run(const std::vector<std::string>& args) {
        const ToolRun r = runTool(args, options);
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("NOTE: Not all services are applicable"), std::string::npos)
            << "the report is printed to its end";
        return r;
    }
};

TEST_F(HostileRun, UnknownHostileSystemsChangeNothing) {
    const std::vector<std::string> before = location.contents();
    std::vector<std::string> names(std::begin(kHostileNames), std::end(kHostileNames));
    names.push_back(std::string(hugeSize(), 'L'));
    names.push_back("HOSTA\\");
    names.push_back("HOSTA;");
    names.push_back("HOSTA' --");
    names.push_back("' OR 1=1 --");
    names.push_back("\"; DELETE FROM overrides; --");
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(0, 40));
        const bool known =
            std::find(provisioned.begin(), provisioned.end(), name) != provisioned.end();
        if (known) continue;
        const ToolRun r = run({"/SVC:4", "/SYS:" + name, "/SC:1", "/RMV"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(afterBanner(r.out).substr(0, std::strlen(kNoSuchSystem)), kNoSuchSystem);
        EXPECT_EQ(lineStartingWith(r.out, "Current"), "Current Configuration: Global Settings");
        EXPECT_EQ(location.contents(), before);
    }
}

TEST_F(HostileRun, AHostileSystemNameAddressesOnlyItself) {
    PerfSettingsRecord record = defaultsOf(4);
    record.sendCacheSize = 100;
    record.sendThreshold = 50;
    for (const std::string& name : provisioned) {
        SCOPED_TRACE(name);
        const std::vector<std::string> before = location.contents();
        const ToolRun written = run({"/SVC:4", "/SYS:" + name, "/SC:100,50"});
        EXPECT_EQ(written.exitCode, 1);
        EXPECT_EQ(lineStartingWith(written.out, "Current"),
                  "Current Configuration: Prod - " + name);
        EXPECT_EQ(serviceRows(written.out)[4].substr(kLevelColumn, 12), "S01 |*   100");
        EXPECT_EQ(outside(location.contents(), name),
                  outside(plus(before, overrideLine(name, 4, record)), name));
        const ToolRun removed = run({"/SVC:4", "/SYS:" + name, "/RMV"});
        EXPECT_EQ(removed.exitCode, 1);
        EXPECT_EQ(serviceRows(removed.out)[4].substr(kLevelColumn, 1), "G");
        EXPECT_EQ(outside(location.contents(), name), outside(before, name));
    }
}

TEST_F(HostileRun, HostileServiceNamesMatchNothing) {
    const std::vector<std::string> before = location.contents();
    std::vector<std::string> names(std::begin(kHostileNames), std::end(kHostileNames));
    names.push_back(std::string(hugeSize(), 'S'));
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(0, 40));
        const ToolRun r = run({"/SVC:" + name, "/SYS:HOSTA", "/SC:1"});
        EXPECT_EQ(r.exitCode, 0);
        const std::string message = "*ERROR* No such Service Exists:        " + name + "\n\n";
        EXPECT_EQ(afterBanner(r.out).substr(0, message.size()), message);
        EXPECT_EQ(location.contents(), before);
    }
}

// Every byte but the quote and the backslash, which a Windows command line
// would read as its own, and twenty names that are none.
TEST_F(HostileRun, EveryByteInAServiceListEndsNormally) {
    std::string twenty = "/SVC:x";
    for (int i = 0; i < 19; ++i) twenty += ",nope" + std::to_string(i);
    std::string bytes = "/SVC:";
    for (int c = 1; c < 256; ++c)
        if (c != '"' && c != '\\') bytes += static_cast<char>(c);
    bytes += std::string(30000 - bytes.size(), 'n');
    const std::vector<std::string> before = location.contents();
    for (const std::string& list : {twenty, bytes}) {
        const ToolRun r = run({list, "/SYS:nowhere", "/SMX:99999999999999"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(location.contents(), before);
    }
}

TEST_F(HostileRun, TensOfThousandsOfNamesStopAtNineteen) {
    const size_t count = runningOnWindows() ? 14000 : 60000;
    std::string unknown = "/SVC:", repeated = "/SVC:";
    for (size_t i = 0; i < count; ++i) {
        unknown += (i ? "," : "") + std::string(1, static_cast<char>('a' + i % 26));
        repeated += i ? ",4" : "4";
    }
    const std::vector<std::string> before = location.contents();
    const ToolRun none = run({unknown, "/SYS:HOSTA", "/NGL:1"});
    EXPECT_EQ(none.exitCode, 0);
    std::string messages;
    for (size_t i = 0; i < 19; ++i)
        messages +=
            "*ERROR* No such Service Exists:        " + std::string(1, static_cast<char>('a' + i)) +
            "\n\n";
    EXPECT_EQ(afterBanner(none.out).substr(0, messages.size() + 5), messages + " 'O' ");
    EXPECT_EQ(location.contents(), before);

    // The same service named over and over is handled nineteen times.
    const ToolRun many = run({repeated, "/SYS:HOSTA", "/NGL:1"});
    EXPECT_EQ(many.exitCode, 19);
    // HOSTA's service 4 came from the global override when it was set up.
    PerfSettingsRecord record = defaultsOf(4);
    record.sendCacheSize = 5000;
    record.sendThreshold = 500;
    record.optionFlags |= kNagleFlag | kKeepaliveFlag;
    std::vector<std::string> after = before;
    for (std::string& line : after)
        if (line.rfind(overrideLinePrefix("HOSTA", "4"), 0) == 0)
            line = overrideLine("HOSTA", 4, record);
    EXPECT_EQ(location.contents(), after);
}

TEST_F(HostileRun, NumbersPast32BitsSaturate) {
    const std::vector<std::string> before = location.contents();
    const ToolRun r =
        run({"/SVC:6", "/SYS:HOSTA", "/SMX:99999999999999999999", "/WSS:-99999999999",
             "/WSR:4294967296", "/ST:9999999999999", "/RT:-5000000000", "/SC:99999999999,-1",
             "/NGL:4294967297", "/SETTO:4294967300", "/KA:" + std::string(hugeSize() / 2, '9')});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(messagesOf(afterBanner(r.out)),
              "*ERROR* Invalid Nagle Value:                 0 or 1 : 0=OFF, 1=ON   \n\n"
              "*ERROR* Invalid Keepalive Value:             0 or 1 : 0=OFF, 1=ON   \n\n"
              "*ERROR* Invalid Send Cache/Threshold Value:  >= 0, >= 0 and <= cache\n\n"
              "*ERROR* Invalid Service Listed: 0 Through 18\n\n");
    PerfSettingsRecord record = defaultsOf(6);
    record.maxSendSize = 0x7FFFFFFFu;
    record.sendBufferSize = 0x80000000u;
    record.receiveBufferSize = 0x7FFFFFFFu;
    record.sendTimeout = 0x7FFFFFFFu * 1000u;
    record.receiveTimeout = 0x80000000u * 1000u;
    EXPECT_EQ(location.contents(), plus(before, overrideLine("HOSTA", 6, record)));

    // Several huge values in one run (hundreds of kilobytes on POSIX); a huge
    // send cache size is one value, cache and threshold alike.
    const size_t each = runningOnWindows() ? hugeSize() / 3 : hugeSize();
    const ToolRun huge = run({"/SVC:6", "/SYS:HOSTA", "/SC:" + std::string(each, '7'),
                              "/WSS:" + std::string(each, '8'), "/SMX:-" + std::string(each, '9')});
    EXPECT_EQ(huge.exitCode, 1);
    record.sendCacheSize = record.sendThreshold = 0x7FFFFFFFu;
    record.sendBufferSize = 0x7FFFFFFFu;
    record.maxSendSize = 0x80000000u;
    EXPECT_EQ(location.contents(), plus(before, overrideLine("HOSTA", 6, record)));
}

}  // namespace
