// The built tool whose standard input cannot be read where a confirmation
// waits for its answer: a folder, a closed descriptor, a read that fails with
// an I/O error (injected with strace, which reaches the static tool). The
// answer is then no: nothing changes, the reason is on standard error, and
// the tool ends normally.
#include <gtest/gtest.h>

#include "support/store_location.h"
#include "support/tool_runner.h"
#include "support/tool_text.h"
#include "support/traced_run.h"

namespace {

struct UnreadableInput {
    const char* what;
    const char* script;  // runs the tool, $1, with the switch $2
    const char* reason;
};

const UnreadableInput kInputs[] = {
    {"a folder", "exec \"$1\" \"$2\" </", "Is a directory"},
    {"a closed descriptor", "exec \"$1\" \"$2\" <&-", "Bad file descriptor"},
    {"an I/O error",
     "exec strace -f -qq -o /dev/null -P /dev/null -e inject=read:error=EIO \"$1\" \"$2\" "
     "</dev/null",
     "Input/output error"},
};

struct Confirming {
    const char* switchText;
    std::string out;  // after the banner
};

TEST(UnreadableStandardInput, IsTheAnswerNoWithItsReasonSaid) {
    const Confirming actions[] = {
        {"/CLR",
         "\nProceeding will remove all Velocan performance overrides on the system.  "
         "Proceed? (Y/N) \n"},
        {"/HELPDETAILS",
         "This will launch the help file in your default web browser.  Proceed? (Y/N) \n"},
    };
    for (const UnreadableInput& input : kInputs) {
        for (const Confirming& action : actions) {
            SCOPED_TRACE(std::string(input.what) + ", " + action.switchText);
            StoreLocation location;
            ASSERT_TRUE(location.addEnvironment("Prod", {"HOSTA"}, true));
            ASSERT_EQ(runTool({"/SVC:4", "/SC:300"}, location.runOptions()).exitCode, 1);
            const std::vector<std::string> before = location.contents();
            ToolOptions options = location.runOptions();
            options.program = "sh";
            allowTracing(options);
            options.env["BROWSER"] = "true";
            const ToolRun r =
                runTool({"-c", input.script, "sh", toolPath(), action.switchText}, options);
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.out, kBanner + action.out);
            EXPECT_EQ(r.err, std::string("*ERROR* standard input: cannot read the answer: ") +
                                 input.reason + "\n");
            EXPECT_EQ(location.contents(), before);
        }
    }
}

}  // namespace
