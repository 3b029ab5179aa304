// The built tool's /MKA and /DFLT against a stand-in for the machine's
// keepalive parameters that the platform's registry values reach: what they
// store, persist and show, and what an unprivileged run gets.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "support/keepalive_sysroot.h"
#include "support/tool_runner.h"
#include "support/tool_text.h"

namespace {

const std::string kUpdated = kKeepaliveUpdated;
const std::string kInvalid = kKeepaliveInvalid;

std::string shown(uint32_t frequency, uint32_t start) { return keepaliveShown(frequency, start); }

// What the display shows for a frequency the operating system chose itself:
// Windows has no value left, Linux puts its own default back.
uint32_t systemDefaultFrequency() { return runningOnWindows() ? 1 : 75; }

class MachineKeepalive : public ::testing::Test {
  protected:
    ToolRun run(const std::vector<std::string>& args) {
        return runTool(args, sysroot.runOptions());
    }

    KeepaliveSysroot sysroot;
};

TEST_F(MachineKeepalive, WritesBothValuesAndShowsThem) {
    const ToolRun r = run({"/MKA:5,7200"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kBanner + kUpdated + shown(5, 7200));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(sysroot.stored("KeepAliveTime"), 7200000u);
    EXPECT_EQ(sysroot.stored("KeepAliveInterval"), 5000u);
}

TEST_F(MachineKeepalive, InvalidValuesChangeNothingAndShowTheValuesInForce) {
    sysroot.store("KeepAliveTime", 600000);
    sysroot.store("KeepAliveInterval", 30000);
    for (const std::string value : {"/MKA:x,60", "/MKA:0,60", "/MKA:60,4294968"}) {
        const ToolRun r = run({value});
        EXPECT_EQ(r.exitCode, 0) << value;
        EXPECT_EQ(r.out, kBanner + kInvalid + shown(30, 600)) << value;
        EXPECT_EQ(sysroot.stored("KeepAliveTime"), 600000u) << value;
        EXPECT_EQ(sysroot.stored("KeepAliveInterval"), 30000u) << value;
    }
    EXPECT_EQ(sysroot.persisted(), std::nullopt);
}

TEST_F(MachineKeepalive, TheLargestValuesThatFitAreWritten) {
    const ToolRun r = run({"/MKA:4294967,4294967"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kBanner + kUpdated + shown(4294967, 4294967));
    EXPECT_EQ(sysroot.stored("KeepAliveTime"), 4294967000u);
    EXPECT_EQ(sysroot.stored("KeepAliveInterval"), 4294967000u);
}

TEST_F(MachineKeepalive, DefaultsRemoveBothValues) {
    ASSERT_EQ(run({"/MKA:30,600"}).exitCode, 0);
    const ToolRun r = run({"/MKA", "/DFLT"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kBanner + kUpdated + shown(systemDefaultFrequency(), 7200));
    EXPECT_EQ(sysroot.persisted(), std::nullopt);
    if (runningOnWindows()) {
        EXPECT_EQ(sysroot.stored("KeepAliveTime"), std::nullopt);
        EXPECT_EQ(sysroot.stored("KeepAliveInterval"), std::nullopt);
    } else {
        EXPECT_EQ(sysroot.stored("KeepAliveTime"), 7200000u);
        EXPECT_EQ(sysroot.stored("KeepAliveInterval"), 75000u);
    }
}

TEST_F(MachineKeepalive, PersistedLinesAreReplacedAndOtherLinesKept) {
    if (runningOnWindows()) GTEST_SKIP() << "the registry persists its values itself";
    const std::string foreign = "# local tuning\nnet.ipv4.tcp_keepalive_probes = 5\n";
    sysroot.persist(foreign + "net.ipv4.tcp_keepalive_intvl=9\n");
    // A line is replaced where it stands; one that is missing comes last.
    ASSERT_EQ(run({"/MKA:5,7200"}).exitCode, 0);
    EXPECT_EQ(sysroot.persisted(), foreign +
                                       "net.ipv4.tcp_keepalive_intvl = 5\n"
                                       "net.ipv4.tcp_keepalive_time = 7200\n");
    ASSERT_EQ(run({"/MKA:6,600"}).exitCode, 0);
    EXPECT_EQ(sysroot.persisted(), foreign +
                                       "net.ipv4.tcp_keepalive_intvl = 6\n"
                                       "net.ipv4.tcp_keepalive_time = 600\n");
    ASSERT_EQ(run({"/MKA", "/DFLT"}).exitCode, 0);
    EXPECT_EQ(sysroot.persisted(), foreign);
    // No temporary file is left behind beside it.
    const std::filesystem::directory_iterator folder(sysroot.persistFolder());
    EXPECT_EQ(std::distance(begin(folder), end(folder)), 1);
}

// A run that may not write a value: its failure is the exit code, the values
// shown are those really in force, and the persisted file holds only what was
// really set.
struct DeniedCase {
    const char* what;
    bool startOnly;  // false: nothing at all may be written
    uint32_t frequency, start;
    std::optional<std::string> persisted;
};

const DeniedCase kDeniedCases[] = {
    {"nothing may be written: the kernel's values stay", false, 75, 7200, std::nullopt},
    {"only the start may not be written: the frequency is set and kept alone", true, 5, 7200,
     "net.ipv4.tcp_keepalive_intvl = 5\n"},
};

TEST_F(MachineKeepalive, AnUnprivilegedWriteExitsWithAccessDenied) {
    if (runningOnWindows()) GTEST_SKIP() << "wine does not enforce registry permissions";
    for (const DeniedCase& c : kDeniedCases) {
        SCOPED_TRACE(c.what);
        KeepaliveSysroot denied;
        ToolOptions options = denied.runOptions();
        std::vector<std::string> args = {"/MKA:5,60"};
        if (runningAsRoot()) {
            // Root passes every permission check: run the tool as nobody instead.
            if (c.startOnly) denied.handOver(65534);
            options.program = "setpriv";
            args = {"--reuid=65534", "--regid=65534", "--clear-groups", toolPath(), "/MKA:5,60"};
        }
        if (c.startOnly)
            denied.denyWrite("KeepAliveTime");
        else
            denied.denyWrites();
        const ToolRun r = runTool(args, options);
        EXPECT_EQ(r.exitCode, 5);
        EXPECT_EQ(r.out, kBanner + kUpdated + shown(c.frequency, c.start));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(denied.stored("KeepAliveTime"), c.start * 1000);
        EXPECT_EQ(denied.stored("KeepAliveInterval"), c.frequency * 1000);
        EXPECT_EQ(denied.persisted(), c.persisted);
        const std::filesystem::directory_iterator folder(denied.persistFolder());
        EXPECT_EQ(std::distance(begin(folder), end(folder)), c.persisted ? 1 : 0)
            << "no temporary file is left";
    }
}

// Values that are missing or are not numbers are shown as the defaults.
TEST_F(MachineKeepalive, ValuesThatCannotBeReadShowAsTheirDefaults) {
    const struct {
        const char* what;
        std::optional<std::string> text;  // nullopt: no value at all
    } cases[] = {{"missing", std::nullopt}, {"not a number", "many\n"}, {"empty", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeepaliveSysroot unreadable;
        for (const char* valueName : {"KeepAliveTime", "KeepAliveInterval"}) {
            if (c.text)
                unreadable.storeText(valueName, *c.text);
            else
                unreadable.remove(valueName);
        }
        const ToolRun r = runTool({"/MKA:0,0"}, unreadable.runOptions());
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, kBanner + kInvalid + shown(1, 7200));
        EXPECT_EQ(r.err, "");
    }
}

}  // namespace
