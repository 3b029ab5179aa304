// A usage run sets the user's locale only to word a failure of standard
// output: the same command lines under the C locale, a UTF-8 one and a
// Latin-1 one print the same bytes, and a failure is worded as the locale
// words it, as in every other run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/built_locale.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace {

constexpr char kLatin1[] = "de_DE.ISO-8859-1";

// The locales compared, each as a run selects it.
struct RunLocale {
    const char* name;
    std::string folder;  // LOCPATH; empty: the system's own
};

ToolOptions inLocale(const RunLocale& locale, ToolOptions options = {}) {
    options.env["LC_ALL"] = locale.name;
    options.env["LANG"] = std::nullopt;
    options.env["LOCPATH"] =
        locale.folder.empty() ? std::nullopt : std::optional<std::string>(locale.folder);
    return options;
}

class UsageLocale : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!buildLocale(folder_.path(), "de_DE", "ISO-8859-1", kLatin1))
            GTEST_SKIP() << "localedef -i de_DE -f ISO-8859-1 failed (package locales)";
        locales_ = {{"C", ""}, {"C.UTF-8", ""}, {kLatin1, folder_.path()}};
    }

    TempDir folder_;
    std::vector<RunLocale> locales_;
};

struct UsageCase {
    const char* what;
    std::vector<std::string> args;
};

const UsageCase kUsageRuns[] = {
    {"no switch at all", {}},
    {"the usage switch", {"/HELP"}},
    {"the usage switch in lower case, beside a dry run's notice", {"/help", "/WHATIF"}},
    {"the question mark beside an action", {"/?", "/SVC:1"}},
    {"the word HELP", {"help"}},
    {"beside a value that is no text in any of the locales", {"/HELP", "/SYS:\xe9\xff\xc3"}},
};

TEST_F(UsageLocale, PrintsTheSameBytesInEveryLocale) {
    for (const UsageCase& c : kUsageRuns) {
        SCOPED_TRACE(c.what);
        const ToolRun inC = runTool(c.args, inLocale(locales_.front()));
        EXPECT_EQ(inC.exitCode, 0);
        EXPECT_NE(inC.out.find("Possible names for configurable services:"), std::string::npos)
            << inC.out;
        for (const RunLocale& locale : locales_) {
            SCOPED_TRACE(locale.name);
            const ToolRun run = runTool(c.args, inLocale(locale));
            EXPECT_EQ(run.exitCode, inC.exitCode);
            EXPECT_EQ(run.out, inC.out);
            EXPECT_EQ(run.err, inC.err);
        }
    }
}

// The run's standard output at /dev/full: what it says on standard error.
ToolRun runIntoFullDevice(const std::vector<std::string>& args, ToolOptions options) {
    options.program = "sh";
    std::vector<std::string> words = {"-c", "\"$@\" >/dev/full", "sh", toolPath()};
    words.insert(words.end(), args.begin(), args.end());
    return runTool(words, options);
}

TEST_F(UsageLocale, WordsAFailureOfStandardOutputAsEveryOtherRunInItsLocale) {
    for (const RunLocale& locale : locales_) {
        SCOPED_TRACE(locale.name);
        const ToolRun usage = runIntoFullDevice({"/HELP"}, inLocale(locale));
        // /VERSION sets the locale before it writes.
        const ToolRun version = runIntoFullDevice({"/VERSION"}, inLocale(locale));
        EXPECT_NE(usage.err.find("*ERROR* standard output: "), std::string::npos) << usage.err;
        EXPECT_EQ(usage.err, version.err);
    }
}

}  // namespace
