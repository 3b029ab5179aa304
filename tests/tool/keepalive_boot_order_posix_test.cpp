// The built tool's /MKA names on standard error each sysctl configuration
// file that the machine applies at boot after the file it persists and that
// sets one of its keys, since that file's value is the one in force once the
// machine has started. Every run is pointed at a stand-in through
// VELOCAN_SYSROOT and, when the tests run as root, runs as nobody, so that
// no run can reach the machine's own values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/keepalive_sysroot.h"
#include "support/tool_runner.h"
#include "support/tool_text.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kNobody = 65534;

// A file under the stand-in's root: its text, or a link to `linkTo`.
struct Placed {
    std::string path;
    std::string text;
    std::string linkTo;
};

void place(const KeepaliveSysroot& sysroot, const Placed& file) {
    const fs::path path = sysroot.root() + file.path;
    fs::create_directories(path.parent_path());
    if (!file.linkTo.empty())
        fs::create_symlink(file.linkTo, path);
    else
        std::ofstream(path, std::ios::binary) << file.text;
}

// Runs the tool on `sysroot` with `args`; as nobody when the tests run as
// root, to whom the stand-in is handed over unless its values are denied.
ToolRun runOn(KeepaliveSysroot& sysroot, std::vector<std::string> args, bool denied) {
    ToolOptions options = sysroot.runOptions();
    if (denied) sysroot.denyWrites();
    if (runningAsRoot()) {
        if (!denied) sysroot.handOver(kNobody);
        options.program = "setpriv";
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", toolPath()});
    }
    return runTool(args, options);
}

// `text` with each "@" replaced by the stand-in's root.
std::string underRoot(const std::string& text, const std::string& root) {
    std::string out;
    for (char c : text) out += c == '@' ? root : std::string(1, c);
    return out;
}

const std::string kAfterOurs =
    " and is applied after @/etc/sysctl.d/60-velocan-keepalive.conf: its value wins at boot\n";

struct BootOrderCase {
    const char* what;
    std::vector<Placed> files;
    std::vector<std::string> args;
    bool denied;
    int exitCode;
    std::string err;  // "@" for the stand-in's root
};

const BootOrderCase kCases[] = {
    {"/etc/sysctl.conf, applied last, sets the start",
     {{"/etc/sysctl.conf", "net.ipv4.tcp_keepalive_time = 60\n", ""}},
     {"/MKA:5,600"},
     false,
     0,
     "*WARNING* @/etc/sysctl.conf sets net.ipv4.tcp_keepalive_time" + kAfterOurs},
    {"a later vendor file sets the interval, with slashes and a leading '-'",
     {{"/usr/lib/sysctl.d/70-vendor.conf", "  -net/ipv4/tcp_keepalive_intvl=9\r\n", ""}},
     {"/MKA:5,600"},
     false,
     0,
     "*WARNING* @/usr/lib/sysctl.d/70-vendor.conf sets net.ipv4.tcp_keepalive_intvl" + kAfterOurs},
    {"files of every folder are named in boot order, and Debian's link to sysctl.conf once",
     {{"/run/sysctl.d/90-run.conf",
       "net.ipv4.tcp_keepalive_intvl = 1\nnet.ipv4.tcp_keepalive_time = 2\n", ""},
      {"/lib/sysctl.d/61-lib.conf", "net.ipv4.tcp_keepalive_intvl = 3\n", ""},
      {"/usr/local/lib/sysctl.d/75-local.conf", "net.ipv4.tcp_keepalive_time = 4\n", ""},
      {"/etc/sysctl.conf", "net.ipv4.tcp_keepalive_time = 5\n", ""},
      {"/etc/sysctl.d/99-sysctl.conf", "", "../sysctl.conf"}},
     {"/MKA:5,600"},
     false,
     0,
     "*WARNING* @/lib/sysctl.d/61-lib.conf sets net.ipv4.tcp_keepalive_intvl" + kAfterOurs +
         "*WARNING* @/usr/local/lib/sysctl.d/75-local.conf sets net.ipv4.tcp_keepalive_time" +
         kAfterOurs +
         "*WARNING* @/run/sysctl.d/90-run.conf sets net.ipv4.tcp_keepalive_time and "
         "net.ipv4.tcp_keepalive_intvl" +
         kAfterOurs + "*WARNING* @/etc/sysctl.d/99-sysctl.conf sets net.ipv4.tcp_keepalive_time" +
         kAfterOurs},
    {"a file applied before ours, a hidden one, comments, other keys and other names: nothing",
     {{"/etc/sysctl.d/50-early.conf", "net.ipv4.tcp_keepalive_time = 60\n", ""},
      {"/usr/lib/sysctl.d/80-hidden.conf", "net.ipv4.tcp_keepalive_time = 60\n", ""},
      {"/etc/sysctl.d/80-hidden.conf", "# the administrator's own, in place of the vendor's\n", ""},
      {"/usr/lib/sysctl.d/60-velocan-keepalive.conf", "net.ipv4.tcp_keepalive_time = 60\n", ""},
      {"/usr/lib/sysctl.d/90-not-read.txt", "net.ipv4.tcp_keepalive_time = 60\n", ""},
      {"/etc/sysctl.conf",
       "# net.ipv4.tcp_keepalive_time = 1\n; net.ipv4.tcp_keepalive_intvl = 2\n"
       "net.ipv4.tcp_keepalive_probes = 3\nnet.ipv4.tcp_keepalive_time\n",
       ""}},
     {"/MKA:5,600"},
     false,
     0,
     ""},
    {"after a reset, each file that sets a key, however early, wins over the default",
     {{"/etc/sysctl.d/50-early.conf", "net.ipv4.tcp_keepalive_time = 60\n", ""}},
     {"/MKA", "/DFLT"},
     false,
     0,
     "*WARNING* @/etc/sysctl.d/50-early.conf sets net.ipv4.tcp_keepalive_time: at boot its value "
     "takes the place of the kernel's default\n"},
    {"values out of range change nothing and name nothing",
     {{"/etc/sysctl.conf", "net.ipv4.tcp_keepalive_time = 60\n", ""}},
     {"/MKA:0,600"},
     false,
     0,
     ""},
    {"a run that may change no value names nothing, and says why it changed none",
     {{"/etc/sysctl.conf", "net.ipv4.tcp_keepalive_time = 60\n", ""}},
     {"/MKA:5,600"},
     true,
     5,
     "*ERROR* KeepAliveTime: access denied (5)\n*ERROR* KeepAliveInterval: access denied (5)\n"},
};

TEST(MachineKeepaliveBootOrder, NamesEachLaterFileThatSetsAKeyAndOnlyThose) {
    for (const BootOrderCase& c : kCases) {
        SCOPED_TRACE(c.what);
        KeepaliveSysroot sysroot;
        for (const Placed& file : c.files) place(sysroot, file);
        const ToolRun r = runOn(sysroot, c.args, c.denied);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, underRoot(c.err, sysroot.root()));
        if (c.exitCode == 0 && c.args.size() == 1 && c.args[0] == "/MKA:5,600") {
            EXPECT_EQ(sysroot.stored("KeepAliveTime"), 600000u);
            EXPECT_EQ(sysroot.stored("KeepAliveInterval"), 5000u);
        }
    }
}

}  // namespace
