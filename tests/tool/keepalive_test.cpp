// The built tool's /MKA and /DFLT against a stand-in for the machine's
// keepalive parameters that the platform's registry values reach: what they
// store, persist and show, and what an unprivileged run gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "support/keepalive_rounds.h"
#include "support/keepalive_sysroot.h"
#include "support/temp_dir.h"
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

// Every line that sets one of the two keys, in any form sysctl.d(5) reads,
// is rewritten or removed: the first where it stands, the later ones, which
// would win at boot, dropped.
TEST_F(MachineKeepalive, EveryFormOfAPersistedKeyIsRewrittenOrRemoved) {
    if (runningOnWindows()) GTEST_SKIP() << "the registry persists its values itself";
    const std::string foreign = "# local tuning\nnet.ipv4.tcp_keepalive_probes = 5\n";
    sysroot.persist(
        "# local tuning\n"
        "net/ipv4/tcp_keepalive_time=200\n"
        "net.ipv4.tcp_keepalive_probes = 5\n"
        "-net.ipv4.tcp_keepalive_intvl  =  9\n"
        "  net.ipv4.tcp_keepalive_time = 300\n"
        "net/ipv4/tcp_keepalive_intvl\t= 8\n");
    ASSERT_EQ(run({"/MKA:5,7200"}).exitCode, 0);
    EXPECT_EQ(sysroot.persisted(),
              "# local tuning\n"
              "net.ipv4.tcp_keepalive_time = 7200\n"
              "net.ipv4.tcp_keepalive_probes = 5\n"
              "net.ipv4.tcp_keepalive_intvl = 5\n");
    sysroot.persist(foreign + "- net/ipv4/tcp_keepalive_time = 1\nnet.ipv4.tcp_keepalive_time=2\n");
    ASSERT_EQ(run({"/MKA", "/DFLT"}).exitCode, 0);
    EXPECT_EQ(sysroot.persisted(), foreign);
}

// Reads the persisted file over and over while a round runs, and keeps what
// it found that is not one whole file that a run of the round (or the one
// before) left.
class PersistedFileWatch {
  public:
    PersistedFileWatch(const KeepaliveSysroot& sysroot, int round)
        : thread_([this, &sysroot, round] { watch(sysroot, round); }) {}
    // Stops watching; what it found amiss.
    std::vector<std::string> stop() {
        done_ = true;
        thread_.join();
        return amiss_;
    }

  private:
    void watch(const KeepaliveSysroot& sysroot, int round) {
        std::set<std::string> whole;
        for (int r = std::max(0, round - 1); r <= round; ++r)
            for (int i = 0; i < kRoundRuns; ++i) whole.insert(persistedPair(askedFrequency(r, i)));
        bool seen = false;
        while (!done_) {
            const std::optional<std::string> text = sysroot.persisted();
            if (text && whole.count(*text) == 0) amiss_.push_back("torn: " + *text);
            if (!text && (seen || round > 0)) amiss_.push_back("missing");
            seen = seen || text;
        }
    }

    std::atomic<bool> done_{false};
    std::vector<std::string> amiss_;
    std::thread thread_;
};

// Runs at the same time are one unit each: what they leave in force and
// persisted is one run's pair, the same in both places, and the file is
// whole while they run.
TEST_F(MachineKeepalive, RunsAtOnceLeaveOneRunsPair) {
    constexpr int kRounds = 10;
    // Each run may wait for all the others: on a busy machine that can take
    // longer than a run waits by default.
    ToolOptions options = sysroot.runOptions();
    options.env["VELOCAN_STORE_WAIT"] = "600";
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::optional<PersistedFileWatch> watch;
        if (!runningOnWindows()) watch.emplace(sysroot, round);
        std::vector<ToolRun> runs(kRoundRuns);
        std::vector<std::thread> threads;
        for (int i = 0; i < kRoundRuns; ++i)
            threads.emplace_back([&, i] { runs[i] = runTool({askedSwitch(round, i)}, options); });
        for (std::thread& t : threads) t.join();
        if (watch) {
            EXPECT_EQ(watch->stop(), std::vector<std::string>());
        }

        // Each run shows the pair it left: the display is read within the
        // run's unit.
        for (int i = 0; i < kRoundRuns; ++i) {
            EXPECT_EQ(runs[i].exitCode, 0);
            EXPECT_EQ(withoutWaitNotices(runs[i].err), "");
            const uint32_t asked = askedFrequency(round, i);
            EXPECT_EQ(runs[i].out, kBanner + kUpdated + shown(asked, asked + kStartOffset));
        }
        const uint32_t frequency = sysroot.stored("KeepAliveInterval").value_or(0) / 1000;
        const uint32_t start = sysroot.stored("KeepAliveTime").value_or(0) / 1000;
        ASSERT_TRUE(isAskedPair(frequency, start, round)) << frequency << "," << start;
        if (runningOnWindows()) continue;
        EXPECT_EQ(sysroot.persisted(), persistedPair(frequency));
        const std::filesystem::directory_iterator folder(sysroot.persistFolder());
        EXPECT_EQ(std::distance(begin(folder), end(folder)), 1) << "no temporary file is left";
    }
}

// A run that finds the unit's lock held waits for it, says so after about a
// second, and past its bound gives up with the error line and the lock's
// timeout as its exit code, having changed nothing.
TEST_F(MachineKeepalive, ARunWaitsForTheLockOfTheValuesAndGivesUpPastItsBound) {
    const KeepaliveLock held(sysroot);
    ToolOptions options = sysroot.runOptions();
    options.env["VELOCAN_STORE_WAIT"] = "2";
    const ToolRun r = runTool({"/MKA:5,60"}, options);
    // An exit status keeps the low eight bits of the code on POSIX.
    EXPECT_EQ(r.exitCode, runningOnWindows() ? 1460 : 1460 % 256);
    EXPECT_EQ(r.out, kBanner + kUpdated + shown(systemDefaultFrequency(), 7200));
    const std::string where = sysroot.lockedPlace();
    EXPECT_EQ(r.err, "Waiting for the keepalive settings in " + where +
                         ", which another program holds locked...\n"
                         "*ERROR* " +
                         where + ": still locked by another program after 2 seconds\n");
    EXPECT_EQ(sysroot.persisted(), std::nullopt);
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
        if (runningAsRoot() && !keepaliveRunsAsNobody()) {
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
        // Why is said, for each value that could not be written.
        EXPECT_EQ(r.err, std::string("*ERROR* KeepAliveTime: access denied (5)\n") +
                             (c.startOnly ? "" : "*ERROR* KeepAliveInterval: access denied (5)\n"));
        EXPECT_EQ(denied.stored("KeepAliveTime"), c.start * 1000);
        EXPECT_EQ(denied.stored("KeepAliveInterval"), c.frequency * 1000);
        EXPECT_EQ(denied.persisted(), c.persisted);
        const std::filesystem::directory_iterator folder(denied.persistFolder());
        EXPECT_EQ(std::distance(begin(folder), end(folder)), c.persisted ? 1 : 0)
            << "no temporary file is left";
    }
}

// The registry keeps the values under a key of their own: where that key is
// missing there is nothing to delete, and a reset succeeds without making it.
TEST(MachineKeepaliveWithoutItsKey, AResetSucceeds) {
    if (!runningOnWindows()) GTEST_SKIP() << "the kernel always has its parameters";
    ToolOptions options;
    options.env["VELOCAN_SYSROOT"] = "Software\\dravolin-tests\\" + uniqueName("absent-");
    const ToolRun r = runTool({"/MKA", "/DFLT"}, options);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kBanner + kUpdated + shown(systemDefaultFrequency(), 7200));
    EXPECT_EQ(r.err, "");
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

// A keepalive stand-in as a machine has it after an earlier /MKA:30,600,
// with (on Linux) a later file that wins at boot.
// `persisted`, when given, is the file's text instead of that pair's.
void seedEarlierPair(KeepaliveSysroot& sysroot, const std::string& persisted) {
    sysroot.store("KeepAliveTime", 600000);
    sysroot.store("KeepAliveInterval", 30000);
    if (runningOnWindows()) return;
    sysroot.persist(persisted.empty()
                        ? "net.ipv4.tcp_keepalive_time = 600\nnet.ipv4.tcp_keepalive_intvl = 30\n"
                        : persisted);
    std::ofstream(sysroot.root() + "/etc/sysctl.conf") << "net.ipv4.tcp_keepalive_time = 60\n";
}

// `text` with the stand-in's root as "@", so that runs on two stand-ins
// compare.
std::string rootless(std::string text, const KeepaliveSysroot& sysroot) {
    for (size_t at = text.find(sysroot.root()); at != std::string::npos;
         at = text.find(sysroot.root(), at))
        text.replace(at, sysroot.root().size(), "@");
    return text;
}

nlohmann::json documentOf(const ToolRun& r, const KeepaliveSysroot& sysroot) {
    nlohmann::json doc = nlohmann::json::parse(rootless(r.out, sysroot));
    doc.erase("dry_run");
    return doc;
}

struct DryRunCase {
    const char* what;
    std::vector<std::string> args;
    nlohmann::json request;
    bool changed;
    std::string persisted{};  // the persisted file's text, on Linux; empty: the pair in force
};

const DryRunCase kDryRunCases[] = {
    {"both values change", {"/MKA:5,7200"}, {{"frequency_s", 5}, {"start_s", 7200}}, true},
    {"only the frequency changes", {"/MKA:5,600"}, {{"frequency_s", 5}, {"start_s", 600}}, true},
    {"only the start changes", {"/MKA:30,7200"}, {{"frequency_s", 30}, {"start_s", 7200}}, true},
    {"the pair in force and persisted already",
     {"/MKA:30,600"},
     {{"frequency_s", 30}, {"start_s", 600}},
     false},
    {"a reset", {"/MKA", "/DFLT"}, "defaults", true},
    {"the file holds the pair already, and only the frequency in force changes",
     {"/MKA:5,600"},
     {{"frequency_s", 5}, {"start_s", 600}},
     true,
     "net.ipv4.tcp_keepalive_time = 600\nnet.ipv4.tcp_keepalive_intvl = 5\n"},
};

// A dry run shows exactly what the real run shows, standard error and its
// boot-order warnings included, and in the table format says last that it
// wrote nothing; the document's request and changed are the run's.
TEST(MachineKeepaliveDryRun, ShowsWhatTheRealRunShowsAndSaysItWroteNothing) {
    for (const DryRunCase& c : kDryRunCases) {
        SCOPED_TRACE(c.what);
        KeepaliveSysroot dry, real, dryTable, realTable;
        for (KeepaliveSysroot* s : {&dry, &real, &dryTable, &realTable})
            seedEarlierPair(*s, c.persisted);
        std::vector<std::string> json = c.args;
        json.push_back("/FO:JSON");
        std::vector<std::string> dryJson = json, dryArgs = c.args;
        dryJson.push_back("/WHATIF");
        dryArgs.push_back("/WHATIF");

        const ToolRun d = runTool(dryJson, dry.runOptions());
        const ToolRun r = runTool(json, real.runOptions());
        EXPECT_EQ(d.exitCode, r.exitCode);
        EXPECT_EQ(documentOf(d, dry), documentOf(r, real));
        EXPECT_EQ(documentOf(r, real)["request"], c.request);
        EXPECT_EQ(documentOf(r, real)["changed"], c.changed);
        EXPECT_EQ(rootless(d.err, dry), rootless(r.err, real));

        const ToolRun dt = runTool(dryArgs, dryTable.runOptions());
        const ToolRun rt = runTool(c.args, realTable.runOptions());
        EXPECT_EQ(dt.exitCode, rt.exitCode);
        EXPECT_EQ(dt.out, rt.out);
        EXPECT_EQ(
            rootless(dt.err, dryTable),
            rootless(rt.err, realTable) + "dravolin: dry run (/WHATIF), nothing was written\n");
        if (!runningOnWindows()) {
            EXPECT_NE(rt.err, "") << "the later file is named";
        }
        EXPECT_EQ(dry.stored("KeepAliveTime"), 600000u);
        EXPECT_EQ(dry.stored("KeepAliveInterval"), 30000u);
        EXPECT_EQ(dryTable.persisted(), dry.persisted());
    }
}

}  // namespace
