// The built tool's /CLR when the answer is no: nothing after the prompt, and
// the store is not even opened.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace {

TEST(ClearAllRun, ADeclinedAnswerLeavesTheStoreUnopened) {
    TempDir dir;
    const std::string store = runningOnWindows()
                                  ? "Software\\dravolin-tests\\" + uniqueName("store-")
                                  : dir.file("store.db");
    for (const std::string& answer :
         std::vector<std::string>{"n\n", "ok", "1\n", "", std::string(1 << 20, 'N')}) {
        ToolOptions options;
        options.input = answer;
        options.env["VELOCAN_STORE"] = store;
        const ToolRun r = runTool({"/CLR", "/SYS:A"}, options);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out,
                  "\n\n\n\n\nProceeding will remove all Velocan performance overrides on the "
                  "system.  Proceed? (Y/N) \n");
        EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("store.db")));
}

}  // namespace
