// The built tool's first run on a path where another first run makes the
// same folder or file at the same moment: between this run's look (which
// found nothing) and its own making, the other's is there. strace makes that
// moment certain, answering the look with "no such file" for a folder or
// file that exists; the run must take what it finds and go on. The load test
// (tests/system/load) races many first runs for real.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "support/tool_runner.h"
#include "support/tool_text.h"
#include "support/traced_run.h"

namespace fs = std::filesystem;

namespace {

constexpr char kStore[] = "a/b/c/store.db";

// What the other first run has made when this run looks: `missed` is the
// one whose look is answered "no such file", `made` the folder this run
// still makes itself, if any.
struct MadeMeanwhile {
    const char* what;
    void (*prepare)(const TempDir& folder);
    const char* missed;
    const char* made;
};

void foldersUpTo(const TempDir& folder, const char* last) {
    fs::create_directories(folder.file(last));
    for (const char* each : {"a", "a/b", "a/b/c"}) {
        if (fs::exists(folder.file(each))) fs::permissions(folder.file(each), fs::perms(0700));
    }
}

// The other run's store, holding the change it made.
void storeOfAnotherRun(const TempDir& folder) {
    ToolOptions options;
    options.env["VELOCAN_STORE"] = folder.file(kStore);
    ASSERT_EQ(runTool({"/SVC:3", "/SC:300"}, options).exitCode, 1);
}

const MadeMeanwhile kMadeMeanwhile[] = {
    {"the store's own folder", [](const TempDir& f) { foldersUpTo(f, "a/b/c"); }, "a/b/c", nullptr},
    {"a folder above the store's, whose last folder the run then makes",
     [](const TempDir& f) { foldersUpTo(f, "a/b"); }, "a/b", "a/b/c"},
    {"the store's file, with the other run's change in it", storeOfAnotherRun, kStore, nullptr},
};

unsigned modeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0u;
}

TEST(FirstRunsAtOnce, ARunThatFindsWhatItWasMakingMadeByAnotherGoesOn) {
    for (const MadeMeanwhile& race : kMadeMeanwhile) {
        SCOPED_TRACE(race.what);
        const TempDir folder;
        race.prepare(folder);
        ToolOptions options;
        options.env["VELOCAN_STORE"] = folder.file(kStore);
        options.program = "strace";
        allowTracing(options);
        const std::string log = folder.file("trace.log");
        const ToolRun r = runTool(
            {"-f", "-qq", "-o", log, "-P", folder.file(race.missed), "-e",
             "inject=newfstatat,statx:error=ENOENT:when=1", toolPath(), "/SVC:4", "/SC:400"},
            options);
        // The look was answered so: the moment was the one meant.
        EXPECT_NE(readFile(log).find("(INJECTED)"), std::string::npos) << readFile(log);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(" 4 sqlhost   | G01 |*   400 |"), std::string::npos) << r.out;
        if (race.made) {
            EXPECT_EQ(modeOf(folder.file(race.made)), 0700u);
        }
        options.program.clear();
        const ToolRun after = runTool({"/SVC:3,4"}, options);
        EXPECT_NE(after.out.find(" 4 sqlhost   | G01 |    400 |"), std::string::npos) << after.out;
        if (race.prepare == storeOfAnotherRun) {
            EXPECT_NE(after.out.find(" 3 spooler   | G10 |    300 |"), std::string::npos);
        }
    }
}

}  // namespace
