// dravolin-apply.cmd, the script that the packages carry for Group Policy and
// Intune, run by Windows' own cmd on a registry store and a keepalive
// stand-in: it applies (or, with /CHECK, checks) a baseline document with the
// tool beside it, appends each run's entry (a header line, then the JSON
// document) to its log, and exits with the tool's code, or 3010 when a value
// that Windows reads at boot changed.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "support/keepalive_sysroot.h"
#include "support/records.h"
#include "support/store_location.h"
#include "support/tool_runner.h"

namespace {

constexpr const char* kBaseline =
    "{\"baseline\": 1,\r\n"
    " \"overrides\": {\"global\": {\"sqlhost\": {\"send_cache\": 16384, \"send_threshold\": "
    "4096}},\r\n"
    "               \"systems\": {\"HOSTA\": {\"jobexec\": {\"nagle\": false}}}}}\r\n";

// The names the header gives: a user's may hold spaces, and characters that
// cmd would take for its own.
constexpr const char* kComputer = "PC042";
constexpr const char* kUser = "jane doe & co! %PATH% (x) ^";

enum class Mode { Apply, Check };

class DeploymentScript : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(location_.addEnvironment("Production", {"HOSTA"}, true)); }

    // Runs the script from a new cmd, as a startup script runs, on a
    // baseline of `text`; `log` empty: the script's own default log.
    ToolRun apply(const std::string& text, const std::string& log, Mode mode = Mode::Apply) {
        std::ofstream(baseline(), std::ios::binary) << text;
        return applyAgain(log, mode);
    }

    // Runs the script again on the baseline that apply wrote.
    ToolRun applyAgain(const std::string& log, Mode mode = Mode::Apply) {
        ToolOptions options = location_.runOptions();
        options.program = std::getenv("ComSpec");
        options.env["VELOCAN_SYSROOT"] = sysroot_.root();
        // The default log's folder is made in a place of the test's own.
        options.env["ProgramData"] = location_.folder().file("ProgramData");
        options.env["COMPUTERNAME"] = kComputer;
        options.env["USERNAME"] = kUser;
        std::vector<std::string> args = {"/c", testBinaryDir() + "dravolin-apply.cmd"};
        if (mode == Mode::Check) args.push_back("/CHECK");
        args.push_back(baseline());
        if (!log.empty()) args.push_back(log);
        return runTool(args, options);
    }

    std::string baseline() const { return location_.folder().file("baseline.json"); }
    std::string log() const { return location_.folder().file("apply.log"); }
    std::vector<std::string> overrides() const { return overrideLines(location_.contents()); }

    StoreLocation location_;
    KeepaliveSysroot sysroot_;
};

// A log's entry: its header line and the document's one line.
struct LogEntry {
    std::string header;
    std::string document;
};

std::vector<LogEntry> entriesOf(const std::string& logged) {
    std::vector<LogEntry> entries;
    std::istringstream lines(logged);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("---- ", 0) == 0)
            entries.push_back({line, ""});
        else if (!entries.empty())
            entries.back().document += line;
        else
            entries.push_back({"", line});
    }
    return entries;
}

// The entry's document; checks that its header is exactly
// "---- <time> <mode> exit <code> on <computer> as <user>", with the time
// the document's own.
nlohmann::json checkedEntry(const LogEntry& entry, const char* mode, int code) {
    const nlohmann::json document = nlohmann::json::parse(entry.document, nullptr, false);
    EXPECT_FALSE(document.is_discarded()) << entry.document;
    if (document.is_discarded()) return document;
    static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)");
    const std::string stamp = document.value("time", "");
    EXPECT_TRUE(std::regex_match(stamp, time)) << entry.document;
    EXPECT_EQ(entry.header, "---- " + stamp + " " + mode + " exit " + std::to_string(code) +
                                " on " + kComputer + " as " + kUser);
    return document;
}

TEST_F(DeploymentScript, AppliesABaselineTwiceWithExitCodeZeroAndLogsBothDocuments) {
    const ToolRun first = apply(kBaseline, log());
    const ToolRun second = apply(kBaseline, log());
    EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    // Each run shows its document on standard output, for the deployment
    // tool's own log.
    EXPECT_NE(first.out.find("\"changed\":true"), std::string::npos) << first.out;
    EXPECT_NE(second.out.find("\"changed\":false"), std::string::npos) << second.out;
    const std::vector<LogEntry> entries = entriesOf(readFile(log()));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(checkedEntry(entries[0], "apply", 0)["changed"], true);
    EXPECT_EQ(checkedEntry(entries[1], "apply", 0)["changed"], false);

    PerfSettingsRecord cached = defaultsOf(4);
    cached.sendCacheSize = 16384;
    cached.sendThreshold = 4096;
    PerfSettingsRecord withoutNagle = defaultsOf(7);
    withoutNagle.optionFlags &= ~kNagleFlag;
    std::vector<std::string> expected = {overrideLine("", 4, cached),
                                         overrideLine("HOSTA", 7, withoutNagle)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(overrides(), expected);
}

TEST_F(DeploymentScript, ChecksExitTwoOnDriftAndZeroOnceItHoldsChangingNothing) {
    const std::vector<std::string> before = location_.contents();
    const ToolRun drift = apply(kBaseline, log(), Mode::Check);
    EXPECT_EQ(drift.exitCode, 2) << drift.out << drift.err;
    EXPECT_EQ(location_.contents(), before) << "a check changes nothing";
    EXPECT_EQ(applyAgain(log()).exitCode, 0);
    const ToolRun holds = applyAgain(log(), Mode::Check);
    EXPECT_EQ(holds.exitCode, 0) << holds.out << holds.err;
    const std::vector<LogEntry> entries = entriesOf(readFile(log()));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(checkedEntry(entries[0], "check", 2)["dry_run"], true);
    EXPECT_EQ(checkedEntry(entries[1], "apply", 0)["dry_run"], false);
    EXPECT_EQ(checkedEntry(entries[2], "check", 0)["changed"], false);
}

TEST_F(DeploymentScript, ExitsWith3010WhenTheKeepalivePairChangesAndZeroOnceItHolds) {
    const std::string machine =
        "{\"baseline\": 1, \"keepalive\": {\"frequency_s\": 5, \"start_s\": 600}}";
    const ToolRun check = apply(machine, log(), Mode::Check);
    EXPECT_EQ(check.exitCode, 2) << "a check restarts nothing: " << check.out << check.err;
    const ToolRun first = apply(machine, log());
    EXPECT_EQ(first.exitCode, 3010) << first.out << first.err;
    EXPECT_EQ(sysroot_.stored("KeepAliveInterval"), 5000u);
    EXPECT_EQ(sysroot_.stored("KeepAliveTime"), 600000u);
    const ToolRun second = apply(machine, log());
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    const std::vector<LogEntry> entries = entriesOf(readFile(log()));
    ASSERT_EQ(entries.size(), 3u);
    checkedEntry(entries[0], "check", 2);
    checkedEntry(entries[1], "apply", 3010);
    checkedEntry(entries[2], "apply", 0);
}

TEST_F(DeploymentScript, ABadDocumentWhoseTextHoldsCmdsSpecialCharactersExitsOneAndChangesNothing) {
    const std::vector<std::string> before = location_.contents();
    // The key holds what would end a quoted text in cmd, its commands'
    // separators, its variables and the document's own "time" key.
    const std::string bad =
        "{\"baseline\": 1, \"overrides\": {\"global\": "
        "{\"a&b|c%PATH%\\\"d^e<f>g!h,\\\"time\\\":\\\"x\": {}}}}\r\n";
    for (const auto& [mode, word] : {std::pair{Mode::Apply, "apply"}, {Mode::Check, "check"}}) {
        SCOPED_TRACE(word);
        const ToolRun run = apply(bad, log(), mode);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_NE(run.out.find("invalid-baseline"), std::string::npos) << run.out;
        EXPECT_EQ(location_.contents(), before);
    }
    const std::vector<LogEntry> entries = entriesOf(readFile(log()));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(checkedEntry(entries[0], "apply", 1)["errors"][0]["id"], "invalid-baseline");
    EXPECT_EQ(checkedEntry(entries[1], "check", 1)["errors"][0]["id"], "invalid-baseline");
}

TEST_F(DeploymentScript, LogsInItsOwnFolderUnderProgramDataWhenNoLogIsNamed) {
    const ToolRun run = apply(kBaseline, "");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<LogEntry> entries =
        entriesOf(readFile(location_.folder().file("ProgramData\\dravolin\\apply.log")));
    ASSERT_EQ(entries.size(), 1u);
    checkedEntry(entries[0], "apply", 0);
}

TEST_F(DeploymentScript, RunsStartedTogetherEachLogOneWholeEntry) {
    std::ofstream(baseline(), std::ios::binary) << kBaseline;
    constexpr int kRuns = 64;
    std::vector<ToolRun> runs(kRuns);
    std::vector<std::thread> started;
    for (ToolRun& run : runs) started.emplace_back([&] { run = applyAgain(log()); });
    for (std::thread& t : started) t.join();
    for (const ToolRun& run : runs) EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<LogEntry> entries = entriesOf(readFile(log()));
    EXPECT_EQ(entries.size(), static_cast<size_t>(kRuns));
    size_t changed = 0;
    for (const LogEntry& entry : entries)
        changed += checkedEntry(entry, "apply", 0).value("changed", false) ? 1 : 0;
    EXPECT_EQ(changed, 1u) << "one run made the changes, each other found them made";
}

TEST_F(DeploymentScript, ALogThatCannotBeWrittenIsSaidOnStandardErrorNamingItWithExitOne) {
    const std::string file = location_.folder().file("a-file");
    std::ofstream(file) << "not a folder\r\n";
    const std::string folder = location_.folder().file("a-folder");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string held = location_.folder().file("held.log");
    ASSERT_TRUE(CreateDirectoryA((held + ".lock").c_str(), nullptr));
    const struct {
        const char* what;
        std::string log;
        std::string says;
    } cases[] = {
        {"its folder cannot be made", file + "\\apply.log", " cannot be written\n"},
        {"the log is a folder", folder, " cannot be written\n"},
        {"another run's lock stays held", held,
         " cannot be written: " + held +
             ".lock is held by another run,\nor was left by one that was stopped; remove it if "
             "no run holds it\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = apply(kBaseline, c.log);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_EQ(run.err, "dravolin-apply: the log " + c.log + c.says);
        EXPECT_NE(run.out.find("\"action\":\"apply\""), std::string::npos)
            << "the run's document is still shown: " << run.out;
    }
}

}  // namespace
