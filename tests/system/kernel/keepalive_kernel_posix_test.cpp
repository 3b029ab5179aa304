// The built tool's /MKA and /DFLT against the real Linux kernel, inside a
// private network namespace whose /etc/sysctl.d is a temporary folder, so
// the machine's own settings are never touched; and the guard that keeps
// every keepalive run of the tests there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "support/keepalive_guard.h"
#include "support/keepalive_rounds.h"
#include "support/keepalive_sysroot.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"
#include "support/tool_text.h"

namespace {

std::string updated(uint32_t frequency, uint32_t start) {
    return kKeepaliveUpdated + keepaliveShown(frequency, start);
}

// A script run by the test runner's keepalive guard in a fresh network and
// mount namespace, with /etc/sysctl.d replaced by `persistFolder`.
ToolOptions privateNamespace(const std::string& persistFolder) {
    ToolOptions options;
    options.program = "sh";
    options.sysctlFolder = persistFolder;
    options.env["VELOCAN_SYSROOT"] = std::nullopt;
    return options;
}

// Runs the tool once per switch set in a private namespace; after each run
// the script adds its exit code, and at the end the live kernel values.
ToolRun runInPrivateNamespace(const std::string& persistFolder,
                              const std::vector<std::string>& switchSets) {
    std::vector<std::string> args = {
        "-c",
        "tool=$1; shift; for s in \"$@\"; do \"$tool\" $s; echo \"rc=$?\"; done; "
        "cat /proc/sys/net/ipv4/tcp_keepalive_intvl /proc/sys/net/ipv4/tcp_keepalive_time",
        "sh", toolPath()};
    args.insert(args.end(), switchSets.begin(), switchSets.end());
    return runTool(args, privateNamespace(persistFolder));
}

bool privateNamespaceAllowed() { return keepaliveGuard() == KeepaliveGuard::Namespace; }

TEST(MachineKeepaliveKernel, SetsAndResetsTheRealKernelInAPrivateNamespace) {
    if (!privateNamespaceAllowed()) GTEST_SKIP() << "needs root, unshare and /etc/sysctl.d";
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

// Runs the rounds of runs at once inside one fresh network and mount
// namespace, /etc/sysctl.d replaced by `persistFolder`, each run's standard
// error kept in `errors`/<frequency>. For each round the script writes
// "round <r>", a line "rc <frequency> <exit code>" per run, then
// "live <frequency> <start>" from the kernel, "files <names>" of the
// persisted folder and the persisted file itself.
ToolRun runRoundsInPrivateNamespace(const std::string& persistFolder, const std::string& errors,
                                    int rounds) {
    ToolOptions options = privateNamespace(persistFolder);
    // Each run may wait for all the others: on a busy machine that can take
    // longer than a run waits by default.
    options.env["VELOCAN_STORE_WAIT"] = "600";
    const std::vector<std::string> args = {
        "-c",
        "tool=$1; errors=$2; rounds=$3; runs=$4; "
        "offset=$5; ipv4=/proc/sys/net/ipv4; r=0; "
        "while [ $r -lt $rounds ]; do echo \"round $r\"; i=0; "
        "  while [ $i -lt $runs ]; do f=$((1 + r * runs + i)); "
        "    ( \"$tool\" /MKA:$f,$((f + offset)) >/dev/null 2>\"$errors/$f\"; echo \"rc $f $?\" ) "
        "& "
        "    i=$((i + 1)); done; wait; "
        "  echo \"live $(cat $ipv4/tcp_keepalive_intvl) $(cat $ipv4/tcp_keepalive_time)\"; "
        "  echo \"files $(ls -A /etc/sysctl.d | tr '\\n' ' ')\"; "
        "  cat /etc/sysctl.d/60-velocan-keepalive.conf; r=$((r + 1)); done",
        "sh",
        toolPath(),
        errors,
        std::to_string(rounds),
        std::to_string(kRoundRuns),
        std::to_string(kStartOffset)};
    return runTool(args, options);
}

// What the script said of one round.
struct RoundSeen {
    std::set<uint32_t> succeeded;  // the frequencies of the runs that exited 0
    uint32_t frequency = 0, start = 0;
    std::string files;
    std::string persisted;
};

std::vector<RoundSeen> roundsOf(const std::string& out) {
    std::vector<RoundSeen> rounds;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "round") {
            rounds.emplace_back();
        } else if (rounds.empty()) {
            continue;
        } else if (word == "rc") {
            uint32_t frequency = 0;
            int rc = -1;
            if (words >> frequency >> rc && rc == 0) rounds.back().succeeded.insert(frequency);
        } else if (word == "live") {
            words >> rounds.back().frequency >> rounds.back().start;
        } else if (word == "files") {
            rounds.back().files = line.substr(6);
        } else {
            rounds.back().persisted += line + "\n";
        }
    }
    return rounds;
}

// Twenty runs at once against the real kernel, round after round: the live
// pair and the persisted pair are the same, one run's, and nothing else is
// left in the folder.
TEST(MachineKeepaliveKernel, RunsAtOnceLeaveOneRunsPairLiveAndPersisted) {
    if (!privateNamespaceAllowed()) GTEST_SKIP() << "needs root, unshare and /etc/sysctl.d";
    constexpr int kRounds = 10;
    TempDir persisted, errors;
    const ToolRun r = runRoundsInPrivateNamespace(persisted.path(), errors.path(), kRounds);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<RoundSeen> rounds = roundsOf(r.out);
    ASSERT_EQ(rounds.size(), static_cast<size_t>(kRounds)) << r.out;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const RoundSeen& seen = rounds[round];
        std::set<uint32_t> asked;
        for (int i = 0; i < kRoundRuns; ++i) asked.insert(askedFrequency(round, i));
        EXPECT_EQ(seen.succeeded, asked);
        EXPECT_TRUE(isAskedPair(seen.frequency, seen.start, round))
            << seen.frequency << "," << seen.start;
        EXPECT_EQ(seen.persisted, persistedPair(seen.frequency));
        EXPECT_EQ(seen.files, "60-velocan-keepalive.conf ") << "no temporary file is left";
        for (uint32_t frequency : asked)
            EXPECT_EQ(withoutWaitNotices(readFile(errors.file(std::to_string(frequency)))), "")
                << frequency;
    }
}

// What a run that the test runner starts sees of the places where keepalive
// values live: whether its network namespace is the machine's, the file
// system over /etc/sysctl.d, and its user.
std::string placesSeenBy(const std::vector<std::string>& words, const ToolOptions& given) {
    ToolOptions options = given;
    options.program = "sh";
    struct stat machineNet;
    if (stat("/proc/self/ns/net", &machineNet) != 0) return "no namespace";
    std::vector<std::string> args = {
        "-c",
        "[ \"$(stat -L -c %i /proc/self/ns/net)\" = \"$1\" ] && echo 'machine net' || "
        "echo 'own net'; echo \"$(stat -f -c %T /etc/sysctl.d) sysctl.d\"; echo \"uid $(id -u)\"",
        "sh", std::to_string(machineNet.st_ino)};
    args.insert(args.end(), words.begin(), words.end());
    return runTool(args, options).out;
}

// Every run that may write keepalive values, whatever it does with
// VELOCAN_SYSROOT, gets a network namespace and an /etc/sysctl.d of its
// own, or is made as nobody; other runs see the machine as it is.
TEST(KeepaliveGuard, EveryRunThatMayWriteKeepaliveValuesIsKeptFromTheMachinesOwn) {
    const KeepaliveGuard guard = keepaliveGuard();
    if (guard == KeepaliveGuard::None) GTEST_SKIP() << "this user cannot write them anyway";
    ToolOptions sysroot, noSysroot, plain;
    sysroot.env["VELOCAN_SYSROOT"] = "/nonexistent";
    noSysroot.env["VELOCAN_SYSROOT"] = std::nullopt;
    const std::string kept = guard == KeepaliveGuard::Namespace
                                 ? "own net\ntmpfs sysctl.d\nuid 0\n"
                                 : "uid " + std::to_string(kNobodyId) + "\n";
    const struct {
        const char* what;
        std::vector<std::string> words;
        const ToolOptions& options;
    } cases[] = {
        {"a run naming MKA", {"/mka:5,600"}, plain},
        {"a run given a stand-in", {}, sysroot},
        {"a run whose stand-in is removed", {}, noSysroot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string seen = placesSeenBy(c.words, c.options);
        if (guard == KeepaliveGuard::Namespace)
            EXPECT_EQ(seen, kept);
        else
            EXPECT_NE(seen.find(kept), std::string::npos) << seen;
    }
    EXPECT_EQ(placesSeenBy({"/SVC:4"}, plain).substr(0, 12), "machine net\n");
}

}  // namespace
