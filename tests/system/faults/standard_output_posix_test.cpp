// The built tool whose standard output does not take all it writes: writes
// that the kernel takes in part or refuses, injected with strace on the
// output's own file (strace reaches the static tool), /dev/full, and a small
// tmpfs in a private mount namespace that fills up in the middle of the
// document. What a write took in part has its rest written after it; when
// that or any write fails, the run says "*ERROR* standard output: " with the
// reason of the first write that failed, and a script's run exits 1.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "support/keepalive_sysroot.h"
#include "support/store_location.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"
#include "support/traced_run.h"

namespace {

enum class Target {
    File,         // a file in a temporary folder
    DevFull,      // /dev/full: every write fails with ENOSPC
    FullingDisk,  // a 4 KiB tmpfs whose file already holds kFillerSize bytes
};

// The tmpfs holds one page: past these bytes the document has 4096 -
// kFillerSize bytes of room, so the first write of 4096 is taken in part.
constexpr size_t kFillerSize = 1000;

struct OutputFault {
    const char* what;
    bool json;  // /SVC:ALL /FO:JSON, else /SVC:ALL's table
    Target target;
    std::vector<const char*> injections;  // strace's inject= rules, on the output only
    const char* reason;                   // empty: the run writes all and says nothing
    // The part of the run's usual output that the file holds after it
    // (/dev/full keeps none).
    size_t from, to;
};

constexpr size_t kAll = std::string::npos;

// A document goes out in pieces of 4096 bytes by writev; what remains of a
// piece that writev took in part goes by write. A table goes out a line at a
// time, by write. strace makes the call it injects do nothing, so the bytes
// it says were taken are missing from the file.
const OutputFault kFaults[] = {
    {"A piece of the document taken in part has its rest written after it",
     true,
     Target::File,
     {"writev:retval=100:when=1"},
     "",
     100,
     kAll},
    {"The document's last piece taken in part, whose rest is refused, fails the run",
     true,
     Target::File,
     {"writev:retval=100:when=2", "write:error=EIO"},
     "Input/output error",
     0,
     4096},
    {"The table's first failed line gives the reason, not the lines after it",
     false,
     Target::DevFull,
     {"write:error=EIO:when=1"},
     "Input/output error",
     0,
     0},
    {"A disk that fills up in the middle of a write keeps the part it took and says it is full",
     true,
     Target::FullingDisk,
     {},
     "No space left on device",
     0,
     4096 - kFillerSize},
};

// Runs the tool with `switches`, through strace with `fault`'s rules where
// it has any, its standard output at the fault's target; `held` is what the
// output's file holds after the run.
ToolRun runWithFault(const OutputFault& fault, const std::vector<std::string>& switches,
                     const StoreLocation& location, std::string& held) {
    TempDir folder;
    const std::string kept = folder.file("out");
    const std::string mountPoint = folder.file("disk");
    const std::string out = fault.target == Target::DevFull       ? "/dev/full"
                            : fault.target == Target::FullingDisk ? mountPoint + "/out"
                                                                  : kept;
    std::vector<std::string> command;
    if (!fault.injections.empty()) {
        command = {"strace", "-f", "-qq", "-o", "/dev/null", "-P", out};
        for (const char* rule : fault.injections)
            command.insert(command.end(), {"-e", std::string("inject=") + rule});
    }
    command.push_back(toolPath());
    command.insert(command.end(), switches.begin(), switches.end());
    // $1 the output, $2 the file that keeps it, $3 the full disk's mount
    // point; the command from $4.
    std::string script = "out=$1; kept=$2; shift 3; \"$@\" >>\"$out\"; rc=$?; ";
    ToolOptions options = location.runOptions();
    allowTracing(options);
    options.program = "sh";
    std::vector<std::string> args;
    if (fault.target == Target::FullingDisk) {
        script = "mkdir \"$3\" && mount -t tmpfs -o size=4k tmpfs \"$3\" || exit 99; head -c " +
                 std::to_string(kFillerSize) + " /dev/zero >\"$1\"; " + script +
                 "cp \"$out\" \"$kept\"; ";
        options.program = "unshare";
        args = {"-m", "--", "sh"};
    }
    args.insert(args.end(), {"-c", script + "exit $rc", "sh", out, kept, mountPoint});
    args.insert(args.end(), command.begin(), command.end());
    const ToolRun run = runTool(args, options);
    held = fault.target == Target::DevFull ? "" : readFile(kept);
    return run;
}

TEST(StandardOutputFaults, AreSaidWithTheFirstReasonAndAScriptsRunFails) {
    StoreLocation location;
    ASSERT_TRUE(location.addEnvironment("Prod", {"HOSTA"}, true));
    ToolOptions probe;
    probe.program = "unshare";
    const bool canMount = runningAsRoot() && runTool({"-m", "true"}, probe).exitCode == 0;
    for (const OutputFault& fault : kFaults) {
        SCOPED_TRACE(fault.what);
        if (fault.target == Target::FullingDisk && !canMount) {
            std::cout << "skipped, needs root and unshare: " << fault.what << "\n";
            continue;
        }
        std::vector<std::string> switches = {"/SVC:ALL"};
        if (fault.json) switches.push_back("/FO:JSON");
        const ToolRun usual = runTool(switches, location.runOptions());
        if (fault.json) {
            ASSERT_GT(usual.out.size(), 4096u) << "a document of two pieces";
        }
        std::string held;
        const ToolRun r = runWithFault(fault, switches, location, held);
        const std::string reason = fault.reason;
        EXPECT_EQ(r.err, reason.empty() ? "" : "*ERROR* standard output: " + reason + "\n");
        EXPECT_EQ(r.exitCode, reason.empty() || !fault.json ? usual.exitCode : 1);
        if (fault.target == Target::DevFull) continue;
        const std::string filler =
            fault.target == Target::FullingDisk ? std::string(kFillerSize, '\0') : "";
        EXPECT_EQ(held, filler + usual.out.substr(fault.from, fault.to - fault.from));
    }
}

}  // namespace
