// The built tool's /MKA says every failure of the keepalive values and their
// sysctl.d file, on standard error in the table format and as the errors of
// the JSON document, with the same words. Every run is pointed at a stand-in
// through VELOCAN_SYSROOT and, when the tests run as root, runs as nobody, to
// whom a permission means something.
#include <gtest/gtest.h>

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

// Runs the tool on `sysroot`; as nobody when the tests run as root.
ToolRun runAsUser(KeepaliveSysroot& sysroot, std::vector<std::string> args) {
    ToolOptions options = sysroot.runOptions();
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
    std::vector<std::string> uncheckedFiles;       // warned of as not checked
};

void handOver(KeepaliveSysroot& sysroot) {
    if (runningAsRoot() && !keepaliveRunsAsNobody()) sysroot.handOver(kNobody);
}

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
     {"@/etc/sysctl.conf"}},
    {"a later sysctl.d folder cannot be listed: it is named as not checked",
     [](KeepaliveSysroot& s) {
         fs::create_directories(s.root() + "/usr/lib/sysctl.d");
         handOver(s);
         fs::permissions(s.root() + "/usr/lib/sysctl.d", fs::perms::none);
     },
     0,
     {},
     {"@/usr/lib/sysctl.d"}},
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
        EXPECT_EQ(t.exitCode, c.exitCode);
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
        for (const std::string& file : c.uncheckedFiles)
            unchecked.push_back(underRoot(file, table.root()) +
                                " could not be checked for net.ipv4.tcp_keepalive_time and "
                                "net.ipv4.tcp_keepalive_intvl: Permission denied");
        EXPECT_EQ(linesAfter(t.err, "*WARNING* "), unchecked);
        nlohmann::json warnings = nlohmann::json::array();
        for (const std::string& file : c.uncheckedFiles)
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

}  // namespace
