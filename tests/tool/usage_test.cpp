// The built tool, run as an administrator runs it: exact standard output and
// exit codes of the usage and syntax-error paths, which never touch the
// store.
#include <gtest/gtest.h>

#include <sstream>

#include "support/store_location.h"
#include "support/tool_runner.h"
#include "support/tool_text.h"

namespace {

TEST(UsageRun, NoArgumentsPrintBannerAndUsageAndExitZero) {
    const ToolRun run = runTool({});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::string(kBanner) + kUsageText);
    EXPECT_EQ(run.err, "");
}

// Help wins over whatever else is on the line: "/help:x" takes a value, any letter case and
// further good switches without acting on them. A first word with no slash, such as "plain", gets
// the same text.
TEST(UsageRun, HelpRequestsGiveTheSameText) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"/HELP"}, {"/help:x", "/SVC:1", "/SC:5"}, {"/?"}, {"HELP", "/SVC:1"}, {"plain"}}) {
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 0) << args[0];
        EXPECT_EQ(run.out, std::string(kBanner) + kUsageText) << args[0];
    }
}

TEST(UsageRun, DescriptionDashStandsInColumn36) {
    std::istringstream lines(kUsageText);
    std::string line;
    int described = 0;
    // Counting ends at the first line that begins with "Possible"; blank lines before it are
    // skipped.
    while (std::getline(lines, line) && line.rfind("Possible", 0) != 0) {
        if (line.empty()) continue;
        ++described;
        // find counts from zero and finds the space before the dash, so 34 puts the dash at index
        // 35, which is column 36 counted from one.
        EXPECT_EQ(line.find(" - "), 34u) << line;
    }
    // Without this count the test would also pass if no line had been looked at.
    EXPECT_EQ(described, 17);
}

TEST(InvalidSyntaxRun, ErrorLineThenUsageAndExit20) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"/FOO"}, {"/RMV"}, {"/SVC:1", "/svc:2"}, {"/"}, {"/:"}, {"//"}}) {
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 20) << args[0];
        EXPECT_EQ(run.out, std::string(kBanner) + kInvalidSyntaxLine + kUsageText) << args[0];
    }
}

TEST(InvalidSyntaxRun, HostileArgumentsNeitherCrashNorChangeTheText) {
    // A Windows command line holds at most 32767 characters in all.
    const size_t longest = runningOnWindows() ? 15000 : 100 * 1024;
    std::string pieces;
    // Builds "0,1,2,..." up to the wanted length. The third case below carries the list twice, so
    // 15000 gives about 30000 characters, still under the Windows limit.
    for (int i = 0; pieces.size() < longest; ++i) pieces += (i ? "," : "") + std::to_string(i);
    const std::vector<std::vector<std::string>> cases = {
        {"", "/FOO"},
        {"/" + std::string(longest, 'Q')},
        {"/SVC:" + pieces, "/BAD:" + pieces},
        {"/\xff\xfe\x80\x81", "\xe9"},
        {"/SMX:99999999999999999999", "/MKA:-99999999999,99999999999", "/X"},
    };
    for (const auto& args : cases) {
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.exitCode, 20);
        EXPECT_EQ(run.out, std::string(kBanner) + kInvalidSyntaxLine + kUsageText);
    }
}

TEST(UsageRun, LineEndsAreThePlatformsOwn) {
    ToolOptions options;
    options.keepLineEnds = true;
    const ToolRun run = runTool({}, options);
    const std::string lineEnd = runningOnWindows() ? "\r\n" : "\n";
    // The banner opens with four line ends: eight characters are compared on Windows, four
    // elsewhere.
    EXPECT_EQ(run.out.substr(0, 4 * lineEnd.size()), lineEnd + lineEnd + lineEnd + lineEnd);
}

TEST(UsageRun, HelpAndBadSyntaxCreateNoStore) {
    for (const char* args : {"/HELP", "/FOO"}) {
        SCOPED_TRACE(args);
        // A new location for each argument, so that one run cannot hide what the other leaves.
        StoreLocation location;
        const ToolRun run = runTool({args}, location.runOptions());
        // Some output proves that the tool ran; otherwise a missing store would prove nothing.
        EXPECT_NE(run.out, "");
        EXPECT_FALSE(location.exists());
    }
}

}  // namespace
