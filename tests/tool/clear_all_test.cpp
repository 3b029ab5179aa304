// /CLR runs of the built tool against a real store with environments and
// systems as administrators provision them: the exact listing, and a store
// with no override left once the answer was yes, not even created when it
// was not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "ostrel/results.h"
#include "support/store_location.h"
#include "support/tool_runner.h"
#include "support/tool_text.h"

namespace {

const std::string kPrompt = std::string(kBanner) + kClearAllPrompt;

StoredRecord seedRecord(size_t n) {
    StoredRecord record;
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(n * 31 + i);
    return record;
}

// Writes an override for each service listed under each system ("" is the
// global level) through the platform's own store.
void seedOverrides(const StoreLocation& location,
                   const std::map<std::string, std::vector<std::string>>& services) {
    std::string error;
    std::shared_ptr<OverrideStore> store = location.open(error);
    ASSERT_TRUE(store) << error;
    size_t n = 0;
    for (const auto& [system, ids] : services)
        for (const std::string& id : ids)
            ASSERT_EQ(store->writeOverride(system, id, seedRecord(n++)), 0u) << system << id;
}

std::vector<std::string> withoutOverrides(const std::vector<std::string>& contents) {
    std::vector<std::string> rest;
    for (const std::string& line : contents)
        if (line.rfind("override ", 0) != 0) rest.push_back(line);
    return rest;
}

ToolRun clearAll(const StoreLocation& location, const std::string& answer) {
    ToolOptions options = location.runOptions();
    options.input = answer;
    return runTool({"/CLR"}, options);
}

class ClearAllStoreRun : public ::testing::Test {
  protected:
    StoreLocation location;

    // Three environments, one of them empty, and a system listed in two;
    // overrides for every listed system (one written in another letter
    // case) and at the global level.
    void SetUp() override {
        ASSERT_TRUE(location.addEnvironment("Alpha", {"ALPHA1", "ALPHA2", "SHARED"}));
        ASSERT_TRUE(location.addEnvironment("Empty", {}));
        ASSERT_TRUE(location.addEnvironment("Gamma", {"SHARED", "ZED"}, true));
        seedOverrides(location, {{"", {"0", "4", "18"}},
                                 {"ALPHA1", {"1", "2"}},
                                 {"ALPHA2", {"18"}},
                                 {"shared", {"0", "3", "9", "17"}},
                                 {"ZED", {"5"}}});
        ASSERT_EQ(overrideLines(location.contents()).size(), 11u);
    }
};

TEST_F(ClearAllStoreRun, YesRemovesEveryOverrideAndListsWhatItVisited) {
    const std::string listing = std::string(kClearAllHeading) +
                                "  Alpha\n"
                                "     ALPHA1\n"
                                "     ALPHA2\n"
                                "     SHARED\n"
                                "  Empty\n"
                                "  Gamma\n"
                                "     SHARED\n"
                                "     ZED\n" +
                                kGlobalOverridesLine;
    for (const char* answer : {"y\n", "yes\n", "  \n\tY", "Yesterday"}) {
        SCOPED_TRACE(answer);
        const std::vector<std::string> before = location.contents();
        const ToolRun run = clearAll(location, answer);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, kPrompt + listing);
        EXPECT_EQ(run.err, "");
        const std::vector<std::string> after = location.contents();
        EXPECT_EQ(overrideLines(after), std::vector<std::string>{});
        EXPECT_EQ(withoutOverrides(after), withoutOverrides(before))
            << "environments and systems stay";
        seedOverrides(location, {{"", {"7"}}, {"ALPHA2", {"0", "18"}}, {"Zed", {"11"}}});
    }
}

// The answer is read from the real standard input: at its end, with a word
// after blanks, and with far more than the tool reads.
TEST(ClearAllRun, ADeclinedAnswerLeavesTheStoreUncreated) {
    StoreLocation location;
    for (const std::string& answer :
         std::vector<std::string>{"n\n", "", " N y", std::string(1 << 20, 'N')}) {
        SCOPED_TRACE(answer.substr(0, 10));
        const ToolRun run = clearAll(location, answer);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, kPrompt);
        EXPECT_EQ(run.err, "");
    }
    EXPECT_FALSE(location.exists());
}

TEST(ClearAllStoreRunWithoutEnvironments, OnlyTheGlobalOverridesGo) {
    StoreLocation location;
    seedOverrides(location, {{"", {"0", "1", "2", "18"}}});
    const std::vector<std::string> before = location.contents();
    const ToolRun run = clearAll(location, "Y\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, kPrompt + kClearAllHeading + kGlobalOverridesLine);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(overrideLines(location.contents()), std::vector<std::string>{});
    EXPECT_EQ(withoutOverrides(location.contents()), withoutOverrides(before));
}

// Clearing lists the systems that environments list; an override kept for a
// system that no environment lists any more goes too, without a line.
TEST(ClearAllStoreRunWithoutEnvironments, AnUnlistedSystemsOverrideGoesToo) {
    StoreLocation location;
    ASSERT_TRUE(location.addEnvironment("Prod", {"HOSTA"}, true));
    seedOverrides(location, {{"HOSTA", {"4"}}, {"RETIRED", {"4", "17"}}});
    const ToolRun run = clearAll(location, "y\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, kPrompt + kClearAllHeading + "  Prod\n     HOSTA\n" + kGlobalOverridesLine);
    EXPECT_EQ(overrideLines(location.contents()), std::vector<std::string>{});
}

// With both outputs on one terminal, or `2>&1` into one file, the line about
// an environment that could not be read stands where the sweep met it.
TEST(ClearAllRunOnOneOutput, AnEnumerationErrorStandsInItsPlaceInTheListing) {
    StoreLocation location;
    ASSERT_TRUE(location.addEnvironment("Prod", {"HOSTA"}, true));
    // Between the others both in the order they were added and by name.
    ASSERT_TRUE(location.addEnvironment(std::string(60, 'Q'), {"HOSTB"}));
    ASSERT_TRUE(location.addEnvironment("Test", {"HOSTC"}));
    ToolOptions options = location.runOptions();
    options.input = "y\n";
    options.program = runningOnWindows() ? std::getenv("ComSpec") : "sh";
    const ToolRun run =
        runTool(runningOnWindows()
                    ? std::vector<std::string>{"/c", toolPath(), "/CLR", "2>&1"}
                    : std::vector<std::string>{"-c", "exec \"$1\" /CLR 2>&1", "sh", toolPath()},
                options);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, kPrompt + kClearAllHeading + "  Prod\n     HOSTA\n" +
                           clearAllErrorLine(std::to_string(results::kBufferTooSmall)) +
                           "  Test\n     HOSTC\n" + kGlobalOverridesLine);
}

}  // namespace
