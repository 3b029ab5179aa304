// The built tool's /HELPDETAILS: the confirmation, the help page looked for
// beside the executable wherever it lies, and the viewer it is handed to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"
#include "support/tool_runner.h"
#include "support/tool_text.h"

namespace fs = std::filesystem;

namespace {

const std::string kPrompt = kHelpPrompt;

std::string separator() { return runningOnWindows() ? "\\" : "/"; }
std::string exeSuffix() { return runningOnWindows() ? ".exe" : ""; }

std::string missingLine(const std::string& folder) {
    return folder + separator() + "dravolin.htm could not be found!\n";
}

// A $BROWSER that writes its argument count and arguments to a file.
class RecordingBrowser {
  public:
    RecordingBrowser() {
        std::ofstream(script()) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.record\"\n";
        fs::permissions(script(), fs::perms::owner_all);
    }
    std::string script() const { return dir_.file("browser"); }
    std::string record() const { return readFile(script() + ".record"); }
    bool wasStarted() const { return fs::exists(script() + ".record"); }
    ToolOptions options(const std::string& answer) const {
        ToolOptions o;
        o.input = answer;
        o.env["BROWSER"] = script();
        return o;
    }

  private:
    TempDir dir_;
};

// The tool copied into `folder` under `name`, with or without its page.
std::string copyTool(const std::string& folder, const std::string& name, bool withPage) {
    const std::string copy = folder + separator() + name + exeSuffix();
    fs::copy_file(toolPath(), copy);
    if (withPage)
        fs::copy_file(testBinaryDir() + "dravolin.htm", folder + separator() + "dravolin.htm");
    return copy;
}

// The answer is read from the real standard input, up to its end.
TEST(HelpDetails, DeclinedAnswersOpenNothingAndPrintNothingMore) {
    RecordingBrowser browser;
    for (const std::string answer : {"n\n", "", "\n\n  \n"}) {
        ToolOptions options = browser.options(answer);
        // Windows cannot be watched opening the page; decline in a folder without one.
        TempDir elsewhere;
        if (runningOnWindows()) options.program = copyTool(elsewhere.path(), "dravolin", false);
        const ToolRun r = runTool({"/HELPDETAILS"}, options);
        EXPECT_EQ(r.exitCode, 0) << answer;
        EXPECT_EQ(r.out, kBanner + kPrompt) << answer;
        EXPECT_EQ(r.err, "") << answer;
    }
    EXPECT_FALSE(browser.wasStarted());
}

TEST(HelpDetails, AMissingPageIsNamedByTheFolderOfTheExecutable) {
    for (const std::string name : {"dravolin", "renamed-tool"}) {
        TempDir folder;
        ToolOptions options;
        options.input = "y\n";
        options.program = copyTool(folder.path(), name, false);
        const ToolRun r = runTool({"/HELPDETAILS", "/FOO"}, options);
        EXPECT_EQ(r.exitCode, 0) << name;
        EXPECT_EQ(r.out, kBanner + kPrompt + missingLine(folder.path())) << name;
    }
}

TEST(HelpDetails, ThePageBesideTheExecutableGoesToTheBrowser) {
    if (runningOnWindows()) GTEST_SKIP() << "the shell's opening cannot be observed under wine";
    RecordingBrowser browser;
    const ToolRun r = runTool({"/HELPDETAILS"}, browser.options("Yes\n"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kBanner + kPrompt);
    EXPECT_EQ(browser.record(), "1\n" + testBinaryDir() + "dravolin.htm\n");
}

// A browser that cannot be started is said, with the reason; the run still
// ends with 0.
TEST(HelpDetails, ABrowserThatCannotBeStartedIsSaid) {
    if (runningOnWindows()) GTEST_SKIP() << "the shell's opening cannot be observed under wine";
    TempDir folder;
    const std::string missing = folder.file("no-such-browser");
    ToolOptions options;
    options.input = "y\n";
    options.env["BROWSER"] = missing;
    const ToolRun r = runTool({"/HELPDETAILS"}, options);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kBanner + kPrompt);
    EXPECT_EQ(r.err,
              "*ERROR* " + missing + ": cannot start the browser: No such file or directory\n");
}

TEST(HelpDetails, ACopiedAndRenamedToolOpensThePageBesideItself) {
    if (runningOnWindows()) GTEST_SKIP() << "the shell's opening cannot be observed under wine";
    RecordingBrowser browser;
    TempDir folder;
    ToolOptions options = browser.options("y");
    options.program = copyTool(folder.path(), "other name", true);
    const ToolRun r = runTool({"/HELPDETAILS"}, options);
    EXPECT_EQ(r.out, kBanner + kPrompt);
    EXPECT_EQ(browser.record(), "1\n" + folder.file("dravolin.htm") + "\n");
}

// A folder below `base` whose path is exactly `length` characters long.
std::string folderOfLength(const std::string& base, size_t length) {
    std::string path = base;
    fs::create_directories(path);
    while (path.size() < length) {
        const size_t room = length - path.size() - 1;
        // Every name is between 1 and 200 characters long.
        const size_t name = room > 200 ? (room - 200 > 1 ? 200 : 150) : room;
        path += "/" + std::string(name, 'd');
        fs::create_directory(path);
    }
    EXPECT_EQ(path.size(), length);
    return path;
}

TEST(HelpDetails, PathsLongerThanTheBufferAreNeverCutOrOverrun) {
    if (runningOnWindows()) GTEST_SKIP() << "Windows paths are shorter than the buffer here";
    TempDir base;
    // The page's path is the folder, a separator and the 12 characters of
    // dravolin.htm; the buffer holds 1024 characters with the terminator.
    // Where the folder fits but the page's path does not, the page is
    // reported, not opened, although it is there.
    const struct {
        size_t folder;
        bool opened;
    } edges[] = {{1010, true}, {1011, false}, {1012, false}};
    for (const auto& edge : edges) {
        SCOPED_TRACE("a folder of " + std::to_string(edge.folder) + " characters");
        RecordingBrowser browser;
        const std::string folder =
            folderOfLength(base.path() + "/" + std::to_string(edge.folder), edge.folder);
        ToolOptions options = browser.options("y\n");
        options.program = copyTool(folder, "dravolin", true);
        const ToolRun r = runTool({"/HELPDETAILS"}, options);
        EXPECT_EQ(r.out, kBanner + kPrompt + (edge.opened ? "" : missingLine(folder)));
        EXPECT_EQ(browser.wasStarted(), edge.opened);
        if (edge.opened) {
            EXPECT_EQ(browser.record(), "1\n" + folder + "/dravolin.htm\n");
        }
    }

    // The executable's own path does not fit: the current directory is used.
    RecordingBrowser browser;
    const std::string far = folderOfLength(base.path() + "/far", 1020);
    TempDir cwd;
    ToolOptions options = browser.options("y\n");
    options.program = "env";
    const ToolRun r =
        runTool({"-C", cwd.path(), copyTool(far, "dravolin", true), "/HELPDETAILS"}, options);
    EXPECT_EQ(r.out, kBanner + kPrompt + missingLine(cwd.path()));
    EXPECT_FALSE(browser.wasStarted());
}

TEST(HelpDetails, AnInstalledToolFindsItsPage) {
    if (runningOnWindows()) GTEST_SKIP() << "the shell's opening cannot be observed under wine";
    TempDir prefix;
    ToolOptions install;
    install.program = DRAVOLIN_CMAKE_COMMAND;
    const ToolRun installed =
        runTool({"--install", DRAVOLIN_BUILD_DIR, "--prefix", prefix.path()}, install);
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
    // bin/ holds only a relative link; the tool and its page live together.
    const fs::path link = prefix.file("bin/dravolin");
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "../lib/dravolin/dravolin");
    EXPECT_FALSE(fs::exists(prefix.file("bin/dravolin.htm")));
    RecordingBrowser browser;
    ToolOptions options = browser.options("y\n");
    options.program = link.string();
    const ToolRun r = runTool({"/HELPDETAILS"}, options);
    EXPECT_EQ(r.out, kBanner + kPrompt);
    const fs::path page = fs::canonical(prefix.file("lib/dravolin/dravolin.htm"));
    EXPECT_EQ(browser.record(), "1\n" + page.string() + "\n");
}

}  // namespace
