// /MKA of the built tool against a keepalive stand-in, killed with SIGKILL at
// random moments within a run: the persisted file is always one run's whole
// pair, the one before the killed run or the one it asked for, never torn or
// missing; at most one temporary file is ever left, and the next run, even
// one with nothing new to persist, removes it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <string>

#include "support/keepalive_rounds.h"
#include "support/keepalive_sysroot.h"
#include "support/killed_run.h"
#include "support/tool_runner.h"

namespace fs = std::filesystem;

namespace {

constexpr int kKills = 100;
constexpr char kPersistedName[] = "60-velocan-keepalive.conf";
constexpr char kTemporaryName[] = ".60-velocan-keepalive.conf.new";

// What the persisted folder holds besides the persisted file.
std::set<std::string> othersIn(const std::string& folder) {
    std::set<std::string> others;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != kPersistedName) others.insert(entry.path().filename());
    return others;
}

KilledRun keepaliveUntilKilled(const KeepaliveSysroot& sysroot, uint32_t frequency,
                               std::chrono::microseconds after) {
    return runUntilKilled(
        toolPath(),
        {"/MKA:" + std::to_string(frequency) + "," + std::to_string(frequency + kStartOffset)},
        sysroot.runOptions(), after);
}

TEST(MachineKeepaliveKilled, ThePersistedFileIsAlwaysOneWholePair) {
    KeepaliveSysroot sysroot;
    // Whole runs first, each with a new pair: they tell how long a run takes
    // here, so that the kills fall inside one, however fast or busy the
    // machine.
    uint32_t frequency = 1;
    const std::chrono::microseconds runLength = typicalLength(
        3, [&] { ++frequency; },
        [&] {
            const KilledRun whole =
                keepaliveUntilKilled(sysroot, frequency, std::chrono::minutes(1));
            EXPECT_FALSE(whole.killed);
            EXPECT_EQ(whole.exitCode, 0);
        });
    ASSERT_EQ(sysroot.persisted(), persistedPair(frequency));
    uint32_t persistedFrequency = frequency;

    std::mt19937 random(std::random_device{}());
    int ended = 0, cutBefore = 0, cutAfter = 0, temporaries = 0;
    for (int attempt = 0; attempt < kKills; ++attempt) {
        const std::string before = *sysroot.persisted();
        ++frequency;
        const std::chrono::microseconds after(
            std::uniform_int_distribution<int64_t>(0, runLength.count())(random));
        SCOPED_TRACE("kill " + std::to_string(attempt) + " after " + std::to_string(after.count()) +
                     " us");
        const KilledRun run = keepaliveUntilKilled(sysroot, frequency, after);
        const std::optional<std::string> persisted = sysroot.persisted();
        ASSERT_TRUE(persisted == before || persisted == persistedPair(frequency))
            << (persisted ? *persisted : "missing");
        const std::set<std::string> others = othersIn(sysroot.persistFolder());
        if (!run.killed) {
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(persisted, persistedPair(frequency));
            EXPECT_EQ(others, std::set<std::string>()) << "a run that ended left nothing";
            persistedFrequency = frequency;
            ++ended;
            continue;
        }
        if (persisted == before) {
            ++cutBefore;
        } else {
            ++cutAfter;
            persistedFrequency = frequency;
        }
        ASSERT_TRUE(others.empty() || others == std::set<std::string>{kTemporaryName})
            << "at most the one temporary file";
        if (others.empty()) continue;
        ++temporaries;
        // Every other stale temporary is left for the next killed run to meet;
        // the rest go to a run that has nothing new to persist.
        if (temporaries % 2 == 1) continue;
        const KilledRun next =
            keepaliveUntilKilled(sysroot, persistedFrequency, std::chrono::minutes(1));
        EXPECT_EQ(next.exitCode, 0);
        EXPECT_EQ(sysroot.persisted(), persisted) << "nothing new was persisted";
        EXPECT_EQ(othersIn(sysroot.persistFolder()), std::set<std::string>())
            << "the next run removed the temporary file";
    }
    // Where the kills land depends on the machine's pace: the counts say,
    // and none is required, beyond that the kills reached the runs at all.
    RecordProperty("ended", ended);
    RecordProperty("cutBefore", cutBefore);
    RecordProperty("cutAfter", cutAfter);
    RecordProperty("temporaries", temporaries);
    std::cout << "runs of " << runLength.count() << " us: " << ended << " ended, " << cutBefore
              << " cut before their file was replaced, " << cutAfter << " after it, " << temporaries
              << " of them leaving the temporary file" << std::endl;
    EXPECT_GT(cutBefore + cutAfter, 0) << "no run was cut short";
}

}  // namespace
