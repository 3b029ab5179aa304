// The built tool's persisted keepalive file in sysctl.d: the mode it keeps,
// the links it never follows, the temporary file it never writes through,
// and the file as a baseline's pair reads it. Every run is pointed at a
// stand-in through VELOCAN_SYSROOT.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/keepalive_sysroot.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace {

namespace fs = std::filesystem;

// The last case plants a link under this name and every case ends by looking for it, so it has to
// match the name the tool writes to; otherwise both checks pass without testing anything.
constexpr char kTemporaryName[] = ".60-velocan-keepalive.conf.new";
// What /MKA:5,600 leaves in a file that had neither key: the start (600) first, then the interval
// (5).
const std::string kToolLines =
    "net.ipv4.tcp_keepalive_time = 600\nnet.ipv4.tcp_keepalive_intvl = 5\n";
// Its start of 60 and its comment line both differ from the tool's lines, so text copied in
// through a link shows up in the comparison.
const std::string kSecret = "# the vendor's key: 0123456789\nnet.ipv4.tcp_keepalive_time = 60\n";

// The stream is a temporary, closed at the end of its statement, so the text is on file before a
// mode that might forbid writing is set.
void writeFile(const std::string& path, const std::string& text, fs::perms mode) {
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, mode);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Does not follow a link: the mode is that of the entry itself, not of its target.
fs::perms modeOf(const std::string& path) { return fs::symlink_status(path).permissions(); }

// What the folder holds around the run, made before it.
struct FileCase {
    const char* what;
    std::function<void(const KeepaliveSysroot&, const std::string& elsewhere)> before;
    std::vector<std::string> args;
    std::optional<std::string> persisted;  // nullopt: no persisted file after the run
    // Compared only when `persisted` has a value, so the reset case's mode is not looked at.
    fs::perms mode;                        // the persisted file's after the run
    std::string umask = "022";
};

const fs::perms k0644 =
    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
const fs::perms k0600 = fs::perms::owner_read | fs::perms::owner_write;

const FileCase kCases[] = {
    {"a new file is 0644 whatever the umask",
     [](const KeepaliveSysroot&, const std::string&) {},
     {"/MKA:5,600"},
     kToolLines,
     k0644,
     "077"},
    {"a replaced file keeps its mode and its other lines",
     [](const KeepaliveSysroot& s, const std::string&) {
         // 0600 rather than the 0644 of a new file, so that a mode that was not kept is noticed.
         writeFile(s.persistFolder() + "/60-velocan-keepalive.conf", "# mine\n", k0600);
     },
     {"/MKA:5,600"},
     "# mine\n" + kToolLines,
     k0600},
    {"a link is replaced by a file of the tool's lines alone, 0644",
     [](const KeepaliveSysroot& s, const std::string& elsewhere) {
         fs::create_symlink(elsewhere, s.persistFolder() + "/60-velocan-keepalive.conf");
     },
     {"/MKA:5,600"},
     kToolLines,
     k0644},
    {"a reset removes a link, and only the link",
     [](const KeepaliveSysroot& s, const std::string& elsewhere) {
         fs::create_symlink(elsewhere, s.persistFolder() + "/60-velocan-keepalive.conf");
     },
     {"/MKA", "/DFLT"},
     std::nullopt,
     k0644},
    {"a stale temporary file that is a link is removed, never written through",
     [](const KeepaliveSysroot& s, const std::string& elsewhere) {
         fs::create_symlink(elsewhere, s.persistFolder() + "/" + kTemporaryName);
     },
     {"/MKA:5,600"},
     kToolLines,
     k0644},
};

TEST(KeepaliveFile, ThePersistedFileKeepsItsModeAndNeverFollowsALink) {
    for (const FileCase& c : kCases) {
        SCOPED_TRACE(c.what);
        KeepaliveSysroot sysroot;
        // A file of someone else's, outside the folder, that a link points at.
        const std::string elsewhere = sysroot.root() + "/secret.conf";
        writeFile(elsewhere, kSecret, k0600);
        c.before(sysroot, elsewhere);
        ToolOptions options = sysroot.runOptions();
        options.program = "sh";
        // The shell takes the tool's path as $0 and the case's arguments as "$@". The umask set
        // first carries over exec, and the exit code is the tool's own. With 077, a file created
        // as 0666 would end up 0600, not the expected 0644.
        std::vector<std::string> args = {"-c", "umask " + c.umask + " && exec \"$0\" \"$@\"",
                                         toolPath()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun r = runTool(args, options);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        const std::string file = sysroot.persistFolder() + "/60-velocan-keepalive.conf";
        // Also holds when nothing is there, as after a reset.
        EXPECT_FALSE(fs::is_symlink(file));
        EXPECT_EQ(sysroot.persisted(), c.persisted);
        if (c.persisted) {
            EXPECT_EQ(modeOf(file), c.mode);
        }
        EXPECT_EQ(readFile(elsewhere), kSecret) << "what a link points at is left alone";
        EXPECT_EQ(modeOf(elsewhere), k0600);
        // Looks at the entry itself, since following it would report a dangling link as absent.
        EXPECT_FALSE(fs::exists(fs::symlink_status(sysroot.persistFolder() + "/" + kTemporaryName)))
            << "no temporary file is left";
    }
}

// A baseline's pair against what the machine holds: the live values, the
// persisted file and what it reads as. The pair holds only when both the
// values in force and the persisted pair are the baseline's.
struct PersistedPairCase {
    const char* what;
    uint32_t liveFrequency, liveStart;     // seconds in force before the run
    std::optional<std::string> persisted;  // the file before the run; nullopt: none
    const char* keepalive;                 // the baseline's "keepalive" value
    bool changed;                          // the document's "changed", the apply's and the pair's
    nlohmann::json persistedBefore;        // the document's "persisted"
    std::optional<std::string> persistedAfter;  // the file after the run
};

const std::string kCrlfPair =
    "net.ipv4.tcp_keepalive_time = 600\r\nnet.ipv4.tcp_keepalive_intvl = 5\r\n";
const std::string kLaterCrlfLine =
    "net.ipv4.tcp_keepalive_time = 600\n"
    "net.ipv4.tcp_keepalive_intvl = 30\n"
    "net.ipv4.tcp_keepalive_intvl = 5\r\n";

const PersistedPairCase kPersistedPairCases[] = {
    {"a change only to the persisted frequency is a change",
     5,
     600,
     "net.ipv4.tcp_keepalive_time = 600\nnet.ipv4.tcp_keepalive_intvl = 30\n",
     R"({"frequency_s": 5, "start_s": 600})",
     true,
     {{"frequency_s", 30}, {"start_s", 600}},
     kToolLines},
    {"a reset does not hold while the file still sets the keys",
     75,
     7200,
     "net.ipv4.tcp_keepalive_time = 7200\nnet.ipv4.tcp_keepalive_intvl = 75\n",
     R"("defaults")",
     true,
     {{"frequency_s", 75}, {"start_s", 7200}},
     std::nullopt},
    {"a reset holds once no file sets the keys",
     75,
     7200,
     "# nothing of ours\n",
     R"("defaults")",
     false,
     {{"frequency_s", nullptr}, {"start_s", nullptr}},
     "# nothing of ours\n"},
    {"a file with CRLF line ends reads as the pair it sets",
     5,
     600,
     kCrlfPair,
     R"({"frequency_s": 5, "start_s": 600})",
     false,
     {{"frequency_s", 5}, {"start_s", 600}},
     kCrlfPair},
    {"a later line with a CRLF line end wins, as at boot",
     5,
     600,
     kLaterCrlfLine,
     R"({"frequency_s": 5, "start_s": 600})",
     false,
     {{"frequency_s", 5}, {"start_s", 600}},
     kLaterCrlfLine},
};

TEST(KeepaliveFile, ABaselinesPairHoldsOnlyWhenTheFileReadsAsIt) {
    for (const PersistedPairCase& c : kPersistedPairCases) {
        SCOPED_TRACE(c.what);
        KeepaliveSysroot sysroot;
        sysroot.store("KeepAliveInterval", c.liveFrequency * 1000);
        sysroot.store("KeepAliveTime", c.liveStart * 1000);
        if (c.persisted) sysroot.persist(*c.persisted);
        const TempDir place;
        const std::string baseline = place.file("baseline.json");
        std::ofstream(baseline) << R"({"baseline": 1, "keepalive": )" << c.keepalive << "}";
        ToolOptions options = sysroot.runOptions();
        options.env["VELOCAN_STORE"] = place.file("velocan.db");
        const ToolRun r = runTool({"/APPLY:" + baseline, "/FO:JSON"}, options);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << r.out;
        EXPECT_EQ(doc["changed"], c.changed);
        EXPECT_EQ(doc["keepalive"]["changed"], c.changed);
        EXPECT_EQ(doc["keepalive"]["persisted"], c.persistedBefore);
        EXPECT_EQ(sysroot.persisted(), c.persistedAfter);
        EXPECT_FALSE(
            fs::exists(fs::symlink_status(sysroot.persistFolder() + "/" + kTemporaryName)));
    }
}

}  // namespace
