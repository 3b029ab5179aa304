// /SVC:ALL with a value switch, killed with SIGKILL at random moments of its
// run: its eighteen changes are one unit, so the store holds all of them or
// none, and stays whole.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <random>
#include <set>

#include "support/killed_run.h"
#include "support/sqlite_reading.h"
#include "support/store_location.h"
#include "support/tool_runner.h"

namespace {

TEST(ServiceRunKilled, EveryKillLeavesAllEighteenChangesOrNone) {
    StoreLocation location;
    ASSERT_TRUE(location.addEnvironment("Prod", {"HOSTA"}, true));
    // One whole run first: it sets the values, and tells how long a run takes.
    const auto start = std::chrono::steady_clock::now();
    const KilledRun first = runUntilKilled(toolPath(), {"/SVC:ALL", "/SC:1000"},
                                           location.runOptions(), std::chrono::seconds(60));
    const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    ASSERT_FALSE(first.killed);
    std::mt19937 random(std::random_device{}());
    uint32_t value = 1000;
    int cut = 0;
    for (int attempt = 0; attempt < 60; ++attempt) {
        const uint32_t next = 1001 + static_cast<uint32_t>(attempt);
        const std::chrono::microseconds after(
            std::uniform_int_distribution<int64_t>(0, runTime.count())(random));
        SCOPED_TRACE("kill after " + std::to_string(after.count()) + " us");
        const KilledRun run = runUntilKilled(
            toolPath(), {"/SVC:ALL", "/SC:" + std::to_string(next)}, location.runOptions(), after);
        cut += run.killed;
        std::string integrity;
        const std::multiset<uint32_t> caches = globalSendCaches(location.path(), integrity);
        ASSERT_EQ(integrity, "ok");
        ASSERT_EQ(caches.size(), 18u);
        const uint32_t held = *caches.begin();
        ASSERT_EQ(caches.count(held), 18u) << "a unit cut in part";
        ASSERT_TRUE(held == value || held == next) << held;
        if (!run.killed) {
            ASSERT_EQ(held, next) << "a run that ended stored its change";
        }
        value = held;
    }
    // What the kills hit depends on the machine's pace; it is said, not required.
    std::cout << cut << " of 60 runs were cut short" << std::endl;
}

}  // namespace
