// The built tool's /MKA says every failure of the keepalive values and their
// sysctl.d file, on standard error in the table format and as the errors of
// the JSON document, with the same words. Every run is pointed at a stand-in
// through VELOCAN_SYSROOT and, when the tests run as root, runs as nobody, to
// whom a permission means something.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/keepalive_sysroot.h"
#include "support/tool_runner.h"
#include "support/tool_text.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kNobody = 65534;
// Far beyond a run's length, even under valgrind: a run that waits on a FIFO
// fails its case instead of holding the suite.
constexpr std::chrono::seconds kHang{60};

// Runs the tool on `sysroot`; as nobody when the tests run as root.
ToolRun runAsUser(KeepaliveSysroot& sysroot, std::vector<std::string> args) {
    ToolOptions options = sysroot.runOptions();
    options.timeout = kHang;
    if (runningAsRoot() && !keepaliveRunsAsNobody()) {
        options.program = "setpriv";
        args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", toolPath()});
    }
    return runTool(args, options);
}

// The lines of `text` that begin with `prefix`, without it.
std::vector<std::string> linesAfter(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line.substr(prefix.size()));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// `text` with each "@" replaced by the stand-in's root.
std::string underRoot(const std::string& text, const std::string& root) {
    std::string out;
    for (char c : text) out += c == '@' ? root : std::string(1, c);
    return out;
}

struct FailureCase {
    const char* what;
    std::function<void(KeepaliveSysroot&)> fault;  // made after the hand-over to nobody
    int exitCode;                                  // of the table format
    std::vector<std::string> errors;               // "@" for the stand-in's root
    // Warned of as not checked: the file ("@" for the stand-in's root) and why.
    std::vector<std::pair<std::string, std::string>> uncheckedFiles;
};

void handOver(KeepaliveSysroot& sysroot) {
    if (runningAsRoot() && !keepaliveRunsAsNobody()) sysroot.handOver(kNobody);
}

void makeFifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << path; }

const std::string kPersisted = "@/etc/sysctl.d/60-velocan-keepalive.conf";
const std::string kLeftAlone = ": the keepalive values are left as they are";

const FailureCase kCases[] = {
    {"the sysctl.d folder is missing",
     [](KeepaliveSysroot& s) {
         handOver(s);
         fs::remove(s.persistFolder());
     },
     2,
     {"@/etc/sysctl.d: No such file or directory"},
     {}},
    {"the sysctl.d folder is a file",
     [](KeepaliveSysroot& s) {
         handOver(s);
         fs::remove(s.persistFolder());
         std::ofstream(s.persistFolder()) << "net.ipv4.tcp_keepalive_time = 60\n";
     },
     3,
     {"@/etc/sysctl.d: Not a directory"},
     {}},
    {"a later sysctl file cannot be read: the pair is set, and the file named as not checked",
     [](KeepaliveSysroot& s) {
         std::ofstream(s.root() + "/etc/sysctl.conf") << "net.ipv4.tcp_keepalive_time = 60\n";
         handOver(s);
         fs::permissions(s.root() + "/etc/sysctl.conf", fs::perms::none);
     },
     0,
     {},
     {{"@/etc/sysctl.conf", "Permission denied"}}},
    {"a later sysctl.d folder cannot be listed: it is named as not checked",
     [](KeepaliveSysroot& s) {
         fs::create_directories(s.root() + "/usr/lib/sysctl.d");
         handOver(s);
         fs::permissions(s.root() + "/usr/lib/sysctl.d", fs::perms::none);
     },
     0,
     {},
     {{"@/usr/lib/sysctl.d", "Permission denied"}}},
    {"later entries that are no readable file are each named as not checked, and never opened",
     [](KeepaliveSysroot& s) {
         fs::create_directories(s.root() + "/usr/lib/sysctl.d");
         fs::create_directories(s.root() + "/run/sysctl.d/72-folder.conf");
         fs::create_symlink("70-loop.conf", s.persistFolder() + "/70-loop.conf");
         fs::create_symlink("nowhere.conf", s.root() + "/usr/lib/sysctl.d/71-dangling.conf");
         makeFifo(s.persistFolder() + "/73-fifo.conf");
         fs::create_symlink("/dev/zero", s.persistFolder() + "/74-device.conf");
         handOver(s);
     },
     0,
     {},
     {{"@/etc/sysctl.d/70-loop.conf", "Too many levels of symbolic links"},
      {"@/usr/lib/sysctl.d/71-dangling.conf", "No such file or directory"},
      {"@/run/sysctl.d/72-folder.conf", "Is a directory"},
      {"@/etc/sysctl.d/73-fifo.conf", "not a regular file"},
      {"@/etc/sysctl.d/74-device.conf", "not a regular file"}}},
    {"a FIFO at the persisted file's path stops the run before any value goes live",
     [](KeepaliveSysroot& s) {
         handOver(s);
         makeFifo(s.persistFolder() + "/60-velocan-keepalive.conf");
     },
     13,
     {kPersisted + ": not a regular file but a FIFO" + kLeftAlone},
     {}},
    {"a folder at the persisted file's path stops the run before any value goes live",
     [](KeepaliveSysroot& s) {
         fs::create_directories(s.persistFolder() + "/60-velocan-keepalive.conf");
         handOver(s);
     },
     13,
     {kPersisted + ": not a regular file but a folder" + kLeftAlone},
     {}},
    {"the run may not write the values",
     [](KeepaliveSysroot& s) { s.denyWrites(); },
     5,
     {"KeepAliveTime: access denied (5)", "KeepAliveInterval: access denied (5)"},
     {}},
};

TEST(MachineKeepaliveFailures, EachIsSaidInTheTableAndInTheDocumentAlike) {
    for (const FailureCase& c : kCases) {
        SCOPED_TRACE(c.what);
        KeepaliveSysroot table;
        KeepaliveSysroot script;
        c.fault(table);
        c.fault(script);
        const ToolRun t = runAsUser(table, {"/MKA:5,600"});
        const ToolRun j = runAsUser(script, {"/MKA:5,600", "/FO:JSON"});
        ASSERT_FALSE(t.timedOut || j.timedOut) << "the run hangs";
        EXPECT_EQ(t.exitCode, c.exitCode);
        if (c.exitCode != 0) {
            EXPECT_EQ(table.stored("KeepAliveTime"), 7200000u) << "nothing went live";
            EXPECT_EQ(table.stored("KeepAliveInterval"), 75000u);
        }
        EXPECT_EQ(t.out, kBanner + std::string(kKeepaliveUpdated) +
                             (c.exitCode == 0 ? keepaliveShown(5, 600) : keepaliveShown(75, 7200)));
        std::vector<std::string> expected;
        for (const std::string& e : c.errors) expected.push_back(underRoot(e, table.root()));
        EXPECT_EQ(linesAfter(t.err, "*ERROR* "), expected);

        EXPECT_EQ(j.exitCode, c.errors.empty() ? 0 : 1);
        const nlohmann::json doc = nlohmann::json::parse(j.out);
        std::vector<std::string> messages;
        for (const auto& e : doc["errors"]) {
            EXPECT_EQ(e["id"], "keepalive-write-failed");
            messages.push_back(underRoot(e["message"].get<std::string>(), "@"));
        }
        std::vector<std::string> scriptExpected;
        for (const std::string& e : c.errors) scriptExpected.push_back(underRoot(e, script.root()));
        EXPECT_EQ(messages, scriptExpected);
        EXPECT_EQ(linesAfter(j.err, "*ERROR* "), scriptExpected)
            << "standard error keeps its lines";

        std::vector<std::string> unchecked;
        for (const auto& [file, why] : c.uncheckedFiles)
            unchecked.push_back(underRoot(file, table.root()) +
                                " could not be checked for net.ipv4.tcp_keepalive_time and "
                                "net.ipv4.tcp_keepalive_intvl: " +
                                why);
        EXPECT_EQ(linesAfter(t.err, "*WARNING* "), unchecked);
        nlohmann::json warnings = nlohmann::json::array();
        for (const auto& [file, why] : c.uncheckedFiles)
            warnings.push_back({{"file", underRoot(file, script.root())}, {"key", nullptr}});
        EXPECT_EQ(doc["warnings"], warnings);
    }
}

// A later file is read line by line, and no further than its first MiB: a
// key set beyond it is not seen, and a huge file costs the run no memory.
TEST(MachineKeepaliveFailures, ALaterFileIsReadOnlyAsFarAsItsFirstMebibyte) {
    const struct {
        const char* what;
        size_t padding;  // bytes of comment lines before the key's line
        bool named;
    } cases[] = {{"a key within the first MiB is named", (1u << 20) - 4096, true},
                 {"a key past the first MiB is not read", (1u << 20) + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KeepaliveSysroot sysroot;
        {
            std::ofstream conf(sysroot.root() + "/etc/sysctl.conf", std::ios::binary);
            const std::string comment = "#" + std::string(62, 'x') + "\n";
            for (size_t done = 0; done < c.padding; done += comment.size())
                conf << comment.substr(0, std::min(comment.size(), c.padding - done));
            conf << "\nnet.ipv4.tcp_keepalive_time = 60\n";
        }
        handOver(sysroot);
        const ToolRun r = runAsUser(sysroot, {"/MKA:5,600"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(linesAfter(r.err, "*WARNING* ").size(), c.named ? 1u : 0u) << r.err;
    }
}

// A baseline's keepalive pair goes through the same unit: a FIFO at the
// persisted file's path stops it too, before any value goes live.
TEST(MachineKeepaliveFailures, ABaselinesPairStopsAtAFifoInThePersistedFilesPlace) {
    KeepaliveSysroot sysroot;
    const std::string baseline = sysroot.root() + "/baseline.json";
    std::ofstream(baseline)
        << R"({"baseline": 1, "keepalive": {"frequency_s": 5, "start_s": 600}})";
    handOver(sysroot);
    makeFifo(sysroot.persistFolder() + "/60-velocan-keepalive.conf");
    const ToolRun r = runAsUser(sysroot, {"/APPLY:" + baseline});
    ASSERT_FALSE(r.timedOut) << "the run hangs";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(linesAfter(r.err, "*ERROR* "),
              std::vector<std::string>{underRoot(kPersisted, sysroot.root()) +
                                       ": not a regular file but a FIFO" + kLeftAlone});
    EXPECT_EQ(sysroot.stored("KeepAliveTime"), 7200000u);
    EXPECT_EQ(sysroot.stored("KeepAliveInterval"), 75000u);
}

}  // namespace
