// The built tool's /MKA and /DFLT against the real Linux kernel, inside a
// private network namespace whose /etc/sysctl.d is a temporary folder, so
// the machine's own settings are never touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/keepalive_sysroot.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"
#include "support/tool_text.h"

namespace {

std::string updated(uint32_t frequency, uint32_t start) {
    return kKeepaliveUpdated + keepaliveShown(frequency, start);
}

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
    ToolOptions probe;
    probe.program = "unshare";
    if (!runningAsRoot() || !std::filesystem::is_directory("/etc/sysctl.d") ||
        runTool({"-n", "-m", "true"}, probe).exitCode != 0)
        GTEST_SKIP() << "needs root, unshare and /etc/sysctl.d";
    const std::string hostTime = readFile("/proc/sys/net/ipv4/tcp_keepalive_time");
    const std::string hostInterval = readFile("/proc/sys/net/ipv4/tcp_keepalive_intvl");
    TempDir persisted;
    const std::string file = persisted.file("60-velocan-keepalive.conf");

    ToolRun r = runInPrivateNamespace(persisted.path(), {"/MKA:5,600"});
    EXPECT_EQ(r.out, kBanner + updated(5, 600) + "rc=0\n5\n600\n");
    EXPECT_EQ(readFile(file),
              "net.ipv4.tcp_keepalive_time = 600\nnet.ipv4.tcp_keepalive_intvl = 5\n");

    r = runInPrivateNamespace(persisted.path(), {"/MKA:4294967,60", "/MKA /DFLT"});
    EXPECT_EQ(r.out, kBanner + updated(4294967, 60) + "rc=0\n" + kBanner + updated(75, 7200) +
                         "rc=0\n75\n7200\n");
    EXPECT_FALSE(std::filesystem::exists(file));

    EXPECT_EQ(readFile("/proc/sys/net/ipv4/tcp_keepalive_time"), hostTime);
    EXPECT_EQ(readFile("/proc/sys/net/ipv4/tcp_keepalive_intvl"), hostInterval);
}

}  // namespace
