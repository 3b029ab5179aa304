// The built tool's /MKA whose sysctl.d file cannot be persisted, the fault
// injected with strace on the one file or folder that matters, against a
// stand-in for the machine's parameters (VELOCAN_SYSROOT), so that the
// machine's own are never reached. A pair that cannot be persisted is not
// left in force; one whose file is in place but whose folder's sync failed
// stays, and the run says its durability is not confirmed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/keepalive_sysroot.h"
#include "support/tool_runner.h"
#include "support/tool_text.h"
#include "support/traced_run.h"

namespace {

constexpr char kFileName[] = "60-velocan-keepalive.conf";
constexpr char kTemporaryName[] = ".60-velocan-keepalive.conf.new";
const std::string kOldPair =
    "net.ipv4.tcp_keepalive_time = 600\nnet.ipv4.tcp_keepalive_intvl = 30\n";
const std::string kNewPair =
    "net.ipv4.tcp_keepalive_time = 7200\nnet.ipv4.tcp_keepalive_intvl = 5\n";

struct PersistFault {
    const char* what;
    // The one file in the persisted folder whose calls fail; empty: the
    // folder itself; null: every call (the run renames one file only).
    const char* path;
    const char* inject;
    const char* reason;
    bool inPlace;  // the new file is in place
};

const PersistFault kFaults[] = {
    {"the temporary file's write", kTemporaryName, "write:error=ENOSPC", "No space left on device",
     false},
    {"the temporary file's sync", kTemporaryName, "fsync:error=EIO", "Input/output error", false},
    {"the rename", nullptr, "renameat:error=EIO", "Input/output error", false},
    {"the folder's sync", "", "fsync:error=EIO", "Input/output error", true},
};

TEST(KeepalivePersist, APairThatCannotBePersistedIsPutBackAndSaid) {
    for (const PersistFault& fault : kFaults) {
        SCOPED_TRACE(fault.what);
        KeepaliveSysroot sysroot;
        sysroot.store("KeepAliveTime", 600000);
        sysroot.store("KeepAliveInterval", 30000);
        sysroot.persist(kOldPair);
        const std::string folder = sysroot.persistFolder();
        std::vector<std::string> args = {"-f", "-qq", "-o", "/dev/null"};
        if (fault.path != nullptr)
            args.insert(args.end(), {"-P", *fault.path ? folder + "/" + fault.path : folder});
        args.insert(args.end(),
                    {"-e", std::string("inject=") + fault.inject, toolPath(), "/MKA:5,7200"});
        ToolOptions options = sysroot.runOptions();
        options.program = "strace";
        allowTracing(options);
        const ToolRun r = runTool(args, options);
        const std::string file = folder + "/" + kFileName;
        // The general failure that an I/O error of the system is.
        EXPECT_EQ(r.exitCode, 31);
        if (fault.inPlace) {
            EXPECT_EQ(r.out, kBanner + std::string(kKeepaliveUpdated) + keepaliveShown(5, 7200));
            EXPECT_EQ(r.err, "*ERROR* " + file +
                                 ": the keepalive values are in force and in this file, but its "
                                 "durability is not confirmed: " +
                                 fault.reason + "\n");
            EXPECT_EQ(sysroot.stored("KeepAliveTime"), 7200000u);
            EXPECT_EQ(sysroot.stored("KeepAliveInterval"), 5000u);
            EXPECT_EQ(sysroot.persisted(), kNewPair);
        } else {
            EXPECT_EQ(r.out, kBanner + std::string(kKeepaliveUpdated) + keepaliveShown(30, 600));
            EXPECT_EQ(r.err, "*ERROR* " + file + ": cannot be written: " + fault.reason +
                                 "; the keepalive values in force are put back as they were\n");
            EXPECT_EQ(sysroot.stored("KeepAliveTime"), 600000u);
            EXPECT_EQ(sysroot.stored("KeepAliveInterval"), 30000u);
            EXPECT_EQ(sysroot.persisted(), kOldPair);
        }
        EXPECT_FALSE(std::filesystem::exists(folder + "/" + kTemporaryName));
    }
}

// In a container /proc/sys is often mounted read-only: a value that cannot be
// set there is access denied, as for a user without the right, not a general
// failure. Each value is read before it is written and after: the opens for
// the writes, the second and the fourth, fail.
TEST(KeepalivePersist, AReadOnlyProcSysIsAccessDenied) {
    KeepaliveSysroot sysroot;
    sysroot.store("KeepAliveTime", 600000);
    sysroot.store("KeepAliveInterval", 30000);
    const std::string live = sysroot.root() + "/proc/sys/net/ipv4/";
    ToolOptions options = sysroot.runOptions();
    options.program = "strace";
    allowTracing(options);
    const ToolRun r = runTool({"-f", "-qq", "-o", "/dev/null", "-P", live + "tcp_keepalive_time",
                               "-P", live + "tcp_keepalive_intvl", "-e",
                               "inject=openat:error=EROFS:when=2..4+2", toolPath(), "/MKA:5,7200"},
                              options);
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_EQ(r.out, kBanner + std::string(kKeepaliveUpdated) + keepaliveShown(30, 600));
    EXPECT_EQ(r.err,
              "*ERROR* KeepAliveTime: access denied (5)\n"
              "*ERROR* KeepAliveInterval: access denied (5)\n");
    EXPECT_EQ(sysroot.persisted(), std::nullopt);
}

}  // namespace
