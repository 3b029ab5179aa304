// dravolin-apply.cmd, the script that the packages carry for Group Policy and
// Intune, run by Windows' own cmd on a registry store: each line of its list
// is one run of the tool beside it in JSON format, and the first run that
// fails ends the script with that run's exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "support/records.h"
#include "support/store_location.h"
#include "support/tool_runner.h"

namespace {

class DeploymentScript : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(location_.addEnvironment("Production", {"HOSTA"}, true)); }

    // Runs the script from a new cmd, as a startup script runs, on `lines`.
    ToolRun apply(const std::string& lines) {
        const std::string list = location_.folder().file("overrides.txt");
        std::ofstream(list, std::ios::binary) << lines;
        ToolOptions options = location_.runOptions();
        options.program = std::getenv("ComSpec");
        return runTool({"/c", testBinaryDir() + "dravolin-apply.cmd", list}, options);
    }

    std::vector<std::string> overrides() const { return overrideLines(location_.contents()); }

    StoreLocation location_;
};

size_t occurrences(const std::string& text, const std::string& word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

PerfSettingsRecord cachedWithoutNagle(uint32_t id) {
    PerfSettingsRecord r = defaultsOf(id);
    r.sendCacheSize = 16384;
    r.sendThreshold = 4096;
    r.optionFlags &= ~kNagleFlag;
    return r;
}

PerfSettingsRecord timedOut(uint32_t id, uint32_t ms) {
    PerfSettingsRecord r = defaultsOf(id);
    r.sendTimeout = ms;
    r.receiveTimeout = ms;
    return r;
}

TEST_F(DeploymentScript, AppliesEveryLineOfItsListAndExitsZero) {
    const ToolRun run = apply(
        "# the database services, everywhere\r\n"
        "/SVC:sqlhost,dbbridge /SC:16384,4096 /NGL:0\r\n"
        "/SVC:docstore /SYS:HOSTA /ST:30 /RT:30\r\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("dravolin-apply: every line applied"), std::string::npos) << run.err;
    // One JSON document per run on standard output.
    EXPECT_EQ(occurrences(run.out, "\"tool\""), 2u) << run.out;
    std::vector<std::string> expected = {
        overrideLine("", 4, cachedWithoutNagle(4)),
        overrideLine("", 5, cachedWithoutNagle(5)),
        overrideLine("HOSTA", 2, timedOut(2, 30000)),
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(overrides(), expected);
}

TEST_F(DeploymentScript, StopsAtTheFirstRunThatFailsWithItsExitCode) {
    const ToolRun run = apply(
        "/SVC:sqlhost /SC:16384,4096 /NGL:0\n"
        "/SVC:spooler /SYS:NOSUCH /KA:1\n"
        "/SVC:jobexec /KA:1\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("dravolin-apply: exit code 1 from: /SVC:spooler /SYS:NOSUCH /KA:1"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("no-such-system"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("every line applied"), std::string::npos);
    // The line after the failure never ran.
    EXPECT_EQ(overrides(), std::vector<std::string>{overrideLine("", 4, cachedWithoutNagle(4))});
}

TEST_F(DeploymentScript, ALineTheToolCannotReadEndsTheScriptWithTwenty) {
    const ToolRun run = apply("/SVC:sqlhost /NGL:0 /NGL:1\r\n/SVC:jobexec /KA:1\r\n");
    EXPECT_EQ(run.exitCode, 20);
    EXPECT_NE(run.out.find("invalid-syntax"), std::string::npos) << run.out;
    EXPECT_TRUE(overrides().empty());
}

TEST_F(DeploymentScript, AListThatCannotBeReadEndsTheScriptWithTwo) {
    ToolOptions options = location_.runOptions();
    options.program = std::getenv("ComSpec");
    const ToolRun run = runTool(
        {"/c", testBinaryDir() + "dravolin-apply.cmd", location_.folder().file("missing.txt")},
        options);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("dravolin-apply: cannot read"), std::string::npos) << run.err;
    EXPECT_FALSE(location_.exists() && !overrides().empty());
}

}  // namespace
