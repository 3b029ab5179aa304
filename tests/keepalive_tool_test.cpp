// The built tool's /MKA and /DFLT against a stand-in for the machine's
// keepalive parameters, and once against the real kernel inside a private
// network namespace.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/keepalive_sysroot.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace {

// The line breaks that come first in the output of each run.
const std::string kBanner = "\n\n\n\n";
const std::string kUpdated = "Machine keepalive settings Updated:\n";
const std::string kInvalid =
    "*ERROR* Invalid keepalive settings:           Both settings must be 1 or Greater\n";

// Frequency comes first, as in /MKA:frequency,start. Both are in seconds, whereas the stored
// values are in milliseconds.
std::string shown(uint32_t frequency, uint32_t start) {
    return "   Frequency:   " + std::to_string(frequency) + " second(s)\n" +
           "   Start After: " + std::to_string(start) + " second(s)\n\n";
}

// What the display shows for a frequency the operating system chose itself:
// Windows has no value left, Linux puts its own default back.
uint32_t systemDefaultFrequency() { return runningOnWindows() ? 1 : 75; }

class MachineKeepalive : public ::testing::Test {
  protected:
    ToolRun run(const std::vector<std::string>& args) {
        ToolOptions options;
        options.env["VELOCAN_SYSROOT"] = sysroot.root();
        return runTool(args, options);
    }

    KeepaliveSysroot sysroot;
};

TEST_F(MachineKeepalive, WritesStartThenFrequencyAndShowsThem) {
    // The second form shows that the switch ignores case and that a third value is dropped.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"/MKA:5,7200"}, {"/mka:5,7200,9"}}) {
        const ToolRun r = run(args);
        EXPECT_EQ(r.exitCode, 0) << args[0];
        EXPECT_EQ(r.out, kBanner + kUpdated + shown(5, 7200)) << args[0];
        EXPECT_EQ(r.err, "");
        // KeepAliveTime holds the start and KeepAliveInterval the frequency, each times 1000: 7200
        // becomes 7200000 and 5 becomes 5000.
        EXPECT_EQ(sysroot.stored("KeepAliveTime"), 7200000u);
        EXPECT_EQ(sysroot.stored("KeepAliveInterval"), 5000u);
    }
}

TEST_F(MachineKeepalive, InvalidValuesChangeNothingAndShowTheValuesInForce) {
    // Differs from the system defaults, so the output can show that the values in force were read
    // and not made up.
    sysroot.store("KeepAliveTime", 600000);
    sysroot.store("KeepAliveInterval", 30000);
    // Covers missing, non-numeric, zero, negative and too large values on either side. 4294968 is
    // the first that does not fit: times 1000 it is 4294968000, above the 32-bit limit of
    // 4294967295.
    for (const std::string value :
         {"/MKA", "/MKA:", "/MKA:5", "/MKA:x,60", "/MKA:-5,60", "/MKA:0,60", "/MKA:5,0",
          "/MKA:5,-60", "/MKA:,60", "/MKA:4294968,60", "/MKA:60,4294968", "/MKA:60,99999999999",
          "/MKA:99999999999,60", "/MKA:60,-99"}) {
        const ToolRun r = run({value});
        EXPECT_EQ(r.exitCode, 0) << value;
        EXPECT_EQ(r.out, kBanner + kInvalid + shown(30, 600)) << value;
        EXPECT_EQ(sysroot.stored("KeepAliveTime"), 600000u) << value;
        EXPECT_EQ(sysroot.stored("KeepAliveInterval"), 30000u) << value;
    }
    // Refused values must not reach the persisted settings either.
    EXPECT_EQ(sysroot.persisted(), std::nullopt);
}

// 4294967 seconds are 4294967000 milliseconds, 295 below the 32-bit limit, so one more second
// would overflow.
TEST_F(MachineKeepalive, TheLargestValuesThatFitAreWritten) {
    const ToolRun r = run({"/MKA:4294967,4294967"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kBanner + kUpdated + shown(4294967, 4294967));
    EXPECT_EQ(sysroot.stored("KeepAliveTime"), 4294967000u);
    EXPECT_EQ(sysroot.stored("KeepAliveInterval"), 4294967000u);
}

// Neither the order of the switches, their case, nor a value that /MKA could not use on its own
// matters once /DFLT is given.
TEST_F(MachineKeepalive, DefaultsRemoveBothValuesWhateverMkaCarries) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"/MKA", "/DFLT"}, {"/MKA:5,60", "/DFLT"}, {"/dflt", "/mka:x"}}) {
        // Each round first sets a pair, so that the reset has something to remove.
        ASSERT_EQ(run({"/MKA:30,600"}).exitCode, 0);
        const ToolRun r = run(args);
        EXPECT_EQ(r.exitCode, 0) << args[0];
        EXPECT_EQ(r.out, kBanner + kUpdated + shown(systemDefaultFrequency(), 7200)) << args[0];
        EXPECT_EQ(sysroot.persisted(), std::nullopt) << args[0];
        // On Windows the values disappear and the display falls back to 1 and 7200; on Linux the
        // defaults are written back as 75 and 7200 seconds.
        if (runningOnWindows()) {
            EXPECT_EQ(sysroot.stored("KeepAliveTime"), std::nullopt);
            EXPECT_EQ(sysroot.stored("KeepAliveInterval"), std::nullopt);
        } else {
            EXPECT_EQ(sysroot.stored("KeepAliveTime"), 7200000u);
            EXPECT_EQ(sysroot.stored("KeepAliveInterval"), 75000u);
        }
    }
}

TEST_F(MachineKeepalive, PersistedLinesAreReplacedAndOtherLinesKept) {
    if (runningOnWindows()) GTEST_SKIP() << "the registry persists its values itself";
    const std::string foreign = "# local tuning\nnet.ipv4.tcp_keepalive_probes = 5\n";
    // Written without blanks around the equals sign, to show that such a line is also recognised
    // and replaced, not doubled.
    sysroot.persist(foreign + "net.ipv4.tcp_keepalive_intvl=9\n");
    ASSERT_EQ(run({"/MKA:5,7200"}).exitCode, 0);
    // Both keys are written anew after the kept lines, the time first, whatever was there before.
    EXPECT_EQ(sysroot.persisted(), foreign +
                                       "net.ipv4.tcp_keepalive_time = 7200\n"
                                       "net.ipv4.tcp_keepalive_intvl = 5\n");
    ASSERT_EQ(run({"/MKA:6,600"}).exitCode, 0);
    EXPECT_EQ(sysroot.persisted(), foreign +
                                       "net.ipv4.tcp_keepalive_time = 600\n"
                                       "net.ipv4.tcp_keepalive_intvl = 6\n");
    ASSERT_EQ(run({"/MKA", "/DFLT"}).exitCode, 0);
    // Only the tool's two lines go; the file itself stays because other lines are left in it.
    EXPECT_EQ(sysroot.persisted(), foreign);
    // No temporary file is left behind beside it.
    const std::filesystem::directory_iterator folder(sysroot.persistFolder());
    EXPECT_EQ(std::distance(begin(folder), end(folder)), 1);
}

TEST_F(MachineKeepalive, StoredValuesShowInWholeSecondsRoundedDown) {
    if (!runningOnWindows()) GTEST_SKIP() << "the Linux kernel holds whole seconds only";
    // The first two columns are stored milliseconds, the last two the expected seconds: 999 shows
    // as 0, 7200999 as 7200, and 0xFFFFFFFF (4294967295) as 4294967.
    const struct {
        uint32_t time, interval, start, frequency;
    } cases[] = {
        {1500, 999, 1, 0}, {7200999, 1000, 7200, 1}, {0xFFFFFFFFu, 0x80000000u, 4294967, 2147483}};
    for (const auto& c : cases) {
        sysroot.store("KeepAliveTime", c.time);
        sysroot.store("KeepAliveInterval", c.interval);
        // Zeros are refused, so this run shows the stored values without replacing them.
        const ToolRun r = run({"/MKA:0,0"});
        EXPECT_EQ(r.out, kBanner + kInvalid + shown(c.frequency, c.start)) << c.time;
    }
}

TEST_F(MachineKeepalive, AnUnprivilegedWriteExitsWithAccessDenied) {
    if (runningOnWindows()) GTEST_SKIP() << "wine does not enforce registry permissions";
    sysroot.denyWrites();
    ToolOptions options;
    options.env["VELOCAN_SYSROOT"] = sysroot.root();
    std::vector<std::string> args = {"/MKA:5,60"};
    if (runningAsRoot()) {
        // Root passes every permission check: run the tool as nobody instead.
        options.program = "setpriv";
        // setpriv drops the user, the group and the extra groups, then starts the tool with the
        // switch that follows its path.
        args = {"--reuid=65534", "--regid=65534", "--clear-groups", toolPath(), "/MKA:5,60"};
    }
    const ToolRun r = runTool(args, options);
    EXPECT_EQ(r.exitCode, 5);
    // The values shown are those still in force, 75 and 7200, not the 5 and 60 that were asked
    // for.
    EXPECT_EQ(r.out, kBanner + kUpdated + shown(75, 7200));
    EXPECT_EQ(sysroot.stored("KeepAliveTime"), 7200000u);
    EXPECT_EQ(sysroot.stored("KeepAliveInterval"), 75000u);
    EXPECT_EQ(sysroot.persisted(), std::nullopt);
}

// A file that cannot be opened reads as empty text, so a test that cares about absence has to
// check for existence.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the tool once per switch set inside a fresh network and mount
// namespace, with /etc/sysctl.d replaced by `persistFolder`; after each run
// the script adds its exit code, and at the end the live kernel values.
ToolRun runInPrivateNamespace(const std::string& persistFolder,
                              const std::vector<std::string>& switchSets) {
    ToolOptions options;
    options.program = "unshare";
    options.env["VELOCAN_SYSROOT"] = std::nullopt;
    // The second "sh" becomes $0, the folder $1 and the tool $2; shift 2 leaves only the switch
    // sets. $s is unquoted on purpose, so "/MKA /DFLT" splits into two arguments. If the mount
    // fails, exit 99 ends the script before the tool can touch the host's own folder.
    std::vector<std::string> args = {
        "-n",
        "-m",
        "--",
        "sh",
        "-c",
        "mount --bind \"$1\" /etc/sysctl.d || exit 99; tool=$2; shift 2; "
        "for s in \"$@\"; do \"$tool\" $s; echo \"rc=$?\"; done; "
        "cat /proc/sys/net/ipv4/tcp_keepalive_intvl /proc/sys/net/ipv4/tcp_keepalive_time",
        "sh",
        persistFolder,
        toolPath()};
    args.insert(args.end(), switchSets.begin(), switchSets.end());
    return runTool(args, options);
}

TEST(MachineKeepaliveKernel, SetsAndResetsTheRealKernelInAPrivateNamespace) {
    if (runningOnWindows()) GTEST_SKIP() << "Linux kernel only";
    ToolOptions probe;
    probe.program = "unshare";
    // Being root is not enough, as a container may forbid new namespaces, so unshare is tried with
    // a harmless command first.
    if (!runningAsRoot() || !std::filesystem::is_directory("/etc/sysctl.d") ||
        runTool({"-n", "-m", "true"}, probe).exitCode != 0)
        GTEST_SKIP() << "needs root, unshare and /etc/sysctl.d";
    const std::string hostTime = readFile("/proc/sys/net/ipv4/tcp_keepalive_time");
    const std::string hostInterval = readFile("/proc/sys/net/ipv4/tcp_keepalive_intvl");
    TempDir persisted;
    const std::string file = persisted.file("60-velocan-keepalive.conf");

    ToolRun r = runInPrivateNamespace(persisted.path(), {"/MKA:5,600"});
    // The last two numbers are the kernel's own, interval before time, as the script prints them.
    EXPECT_EQ(r.out, kBanner + kUpdated + shown(5, 600) + "rc=0\n5\n600\n");
    EXPECT_EQ(readFile(file),
              "net.ipv4.tcp_keepalive_time = 600\nnet.ipv4.tcp_keepalive_intvl = 5\n");

    // The namespace is new, but the folder still holds the file from the first run. The live
    // values are printed once, after both switch sets, so they show the reset pair.
    r = runInPrivateNamespace(persisted.path(), {"/MKA:4294967,60", "/MKA /DFLT"});
    EXPECT_EQ(r.out, kBanner + kUpdated + shown(4294967, 60) + "rc=0\n" + kBanner + kUpdated +
                         shown(75, 7200) + "rc=0\n75\n7200\n");
    // With no other lines to keep, the reset removes the whole file.
    EXPECT_FALSE(std::filesystem::exists(file));

    // The host's values were read before the first run; equal values now show that the changes
    // stayed inside the namespaces.
    EXPECT_EQ(readFile("/proc/sys/net/ipv4/tcp_keepalive_time"), hostTime);
    EXPECT_EQ(readFile("/proc/sys/net/ipv4/tcp_keepalive_intvl"), hostInterval);
}

}  // namespace
