// The built tool's work on a real store as one unit: a run that finds the
// store locked waits, says so and goes on, or gives up past its bound and
// changes nothing; a damaged record stops the run before any change.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/records.h"
#include "support/report_text.h"
#include "support/store_location.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"
#include "support/tool_text.h"

namespace {

// Another program holding the store's write lock until the test lets it go:
// store_writer in its holding mode, in the background.
class LockHolder {
  public:
    explicit LockHolder(const StoreLocation& location) : held_(location.folder().file("held")) {
        ToolOptions options = location.runOptions();
        options.program = programBeside("store_writer");
        thread_ = std::thread([this, options] {
            result_ = runTool({"--hold", held_}, options);
            ended_ = true;
        });
        // Until it holds the lock, nothing is tested.
        while (!std::filesystem::exists(held_) && !ended_)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!std::filesystem::exists(held_)) ADD_FAILURE() << "the holder could not take the lock";
    }
    ~LockHolder() { release(); }

    // Lets the lock go and waits for the holder to end.
    const ToolRun& release() {
        if (thread_.joinable()) {
            std::ofstream(held_ + ".release") << "go\n";
            thread_.join();
        }
        return result_;
    }

  private:
    std::string held_;
    std::thread thread_;
    std::atomic<bool> ended_{false};
    ToolRun result_;
};

class StoreUnit : public ::testing::Test {
  protected:
    StoreLocation location;

    void SetUp() override {
        ASSERT_TRUE(location.addEnvironment("Prod", {"HOSTA"}, true));
        ASSERT_EQ(run({"/SVC:2", "/SC:100"}).exitCode, 1);
    }

    ToolRun run(const std::vector<std::string>& args, const std::string& wait = "",
                const std::string& input = "") {
        ToolOptions options = location.runOptions();
        if (!wait.empty()) options.env["VELOCAN_STORE_WAIT"] = wait;
        options.input = input;
        return runTool(args, options);
    }

    std::string waitingLine() const {
        return "Waiting for the override store " + storeName() +
               ", which another program holds locked...\n";
    }
    std::string storeName() const {
        return runningOnWindows() ? "HKEY_CURRENT_USER\\" + location.path() : location.path();
    }
};

// The lock is let go only once the run has said that it waits, so the test
// holds however slow the machine.
TEST_F(StoreUnit, ARunThatFindsTheStoreLockedWaitsSaysSoAndGoesOn) {
    LockHolder holder(location);
    ToolOptions options = location.runOptions();
    options.errorFile = location.folder().file("err");
    ToolRun r;
    std::thread run([&] { r = runTool({"/SVC:2", "/KA:1"}, options); });
    EXPECT_TRUE(waitForFileText(options.errorFile, "Waiting for"));
    EXPECT_EQ(holder.release().exitCode, 0);
    run.join();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, waitingLine());
    EXPECT_EQ(lineStartingWith(r.out, " 2 ").substr(kLevelColumn, 21), "G11*|    100 |    100");
}

TEST_F(StoreUnit, PastItsBoundARunGivesUpAndChangesNothing) {
    const std::vector<std::string> before = location.contents();
    LockHolder holder(location);
    const ToolRun r = run({"/SVC:2", "/KA:1"}, "1");
    const std::string failure =
        "*ERROR* " + storeName() + ": still locked by another program after 1 second\n";
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kBanner) << "no report of a store that could not be had";
    EXPECT_EQ(withoutWaitNotices(r.err), failure);
    // /CLR waits before its listing, so it lists nothing as removed.
    const ToolRun clear = run({"/CLR"}, "1", "y\n");
    EXPECT_EQ(clear.exitCode, 1);
    EXPECT_EQ(clear.out, kBanner + std::string(kClearAllPrompt));
    EXPECT_EQ(withoutWaitNotices(clear.err), failure);
    EXPECT_EQ(holder.release().exitCode, 0);
    EXPECT_EQ(location.contents(), before);
}

// The bound is the whole wait, on every platform: a run bound to one second
// takes at least about a second, and gives up about a second later than one
// bound to none.
TEST_F(StoreUnit, ARunBoundToOneSecondGivesUpAboutASecondLater) {
    const auto timed = [this](const char* bound) {
        const auto start = std::chrono::steady_clock::now();
        run({"/SVC:2", "/KA:1"}, bound);
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    LockHolder holder(location);
    const auto bound = timed("1");
    // The short side is held by the run alone: taking its start away would
    // let a yardstick slowed by other work (wine's above all) make the wait
    // look shorter than it was. Some slack for a timer that wakes a little
    // early.
    EXPECT_GE(bound, 950) << "milliseconds";
    // The long side against runs that give up at once, which do all that the
    // bound one does but its wait (a free run would also probe the stack and
    // print the report); the quickest of a few.
    const auto none = std::min({timed("0"), timed("0"), timed("0")});
    EXPECT_LT(bound - none, 1900) << "milliseconds";
}

TEST_F(StoreUnit, NoWaitAtAllWhenTheBoundIsZero) {
    LockHolder holder(location);
    const ToolRun r = run({"/SVC:2", "/RMV"}, "0");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err,
              "*ERROR* " + storeName() + ": still locked by another program after 0 seconds\n");
}

// A record whose length is not 60 is damage: the run says so, shows no
// report, changes nothing, and leaves the store as it was.
TEST_F(StoreUnit, ARecordOfAnotherLengthIsDamageAndStopsTheRun) {
    for (const size_t length : {59u, 61u}) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(location.putRawOverride("", "7", std::string(length, '\x01')));
        const std::vector<std::string> before = location.contents();
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"/SVC:4", "/SC:200"}, std::vector<std::string>{"/SVC:7"},
              std::vector<std::string>{"/SVC:7", "/RMV"}}) {
            SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
            const ToolRun r = run(args);
            EXPECT_EQ(r.exitCode, 0);
            EXPECT_EQ(r.out, kBanner);
            EXPECT_EQ(r.err, "*ERROR* " + storeName() + ": the override of service 7 for the " +
                                 "global level is damaged: " + std::to_string(length) +
                                 " bytes instead of 60\n");
            EXPECT_EQ(location.contents(), before);
        }
    }
}

}  // namespace
