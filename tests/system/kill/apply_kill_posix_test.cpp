// /APPLY of the built tool bringing a thousand systems to a baseline of
// 19,000 records, killed with SIGKILL at random moments within a run: the
// store stays whole and holds either every override as seeded or exactly
// what a whole run leaves, never a part of the apply, and a run cut before
// its commit has shown no change.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <set>

#include "support/killed_run.h"
#include "support/report_text.h"
#include "support/store_location.h"
#include "support/tool_runner.h"

namespace fs = std::filesystem;

namespace {

// Each attempt starts from the same store: the fixture seeds it once, keeps a copy, and restores
// that copy before every run. Uncut runs come first and supply two references, the length of a run
// and the set of overrides a finished apply leaves. Then each attempt draws a delay within that
// length, kills the tool after it, reads the store back and compares it with the seeded and the
// applied set.
constexpr int kSystems = 1000;
constexpr int kKills = 30;

// Pads to four digits, so 7 gives "SYS0007". Keep i within 0 to 9999: with five digits the
// unsigned subtraction wraps round.
std::string systemName(int i) {
    std::string digits = std::to_string(i);
    return "SYS" + std::string(4 - digits.size(), '0') + digits;
}

bool execute(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Every override as "system|service|hex", sorted, and whether the store
// passes its own check.
std::set<std::string> overridesOf(const std::string& path, bool& whole) {
    std::set<std::string> rows;
    sqlite3* db = nullptr;
    // Opened for writing so that SQLite can recover what a killed writer left behind; without the
    // create flag, a missing store is not made anew.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* stmt = nullptr;
    // A sound database answers with the single row "ok", so the first row decides.
    whole = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW &&
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) == "ok";
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(db, "SELECT system || '|' || service || '|' || hex(record) FROM overrides",
                       -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        rows.insert(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// Three overrides of each system, straight into the product's tables.
void seedOverrides(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // One transaction spares a commit for each of the 3000 inserts. Their results go unchecked
    // here; the test's count of seeded rows catches a shortfall.
    execute(db, "BEGIN");
    // The offsets 0, 7 and 13 differ modulo 19, so a system never gets the same service twice: i =
    // 15 gives 15, 3 and 9.
    for (int i = 0; i < kSystems; ++i)
        for (int service : {i % 19, (i + 7) % 19, (i + 13) % 19})
            execute(db, "INSERT INTO overrides VALUES('" + systemName(i) + "', '" +
                            std::to_string(service) + "', randomblob(60))");
    execute(db, "COMMIT");
    sqlite3_close(db);
}

// Every system with all nineteen services, each entry a little different.
std::string baselineText() {
    std::string text = R"({"baseline": 1, "overrides": {"global": {}, "systems": {)";
    for (int i = 0; i < kSystems; ++i) {
        text += (i ? ", \"" : "\"") + systemName(i) + "\": {";
        // System 5 with service 2 gets send_cache 40005 and send_timeout_ms 3.
        for (int service = 0; service < 19; ++service)
            text += (service ? ", \"" : "\"") + std::to_string(service) + R"(": {"send_cache": )" +
                    std::to_string(40000 + i) + R"(, "send_threshold": 0, "send_timeout_ms": )" +
                    std::to_string(1 + service) + "}";
        text += "}";
    }
    return text + "}}}";
}

class ApplyKilled : public ::testing::Test {
  protected:
    StoreLocation location;
    // Must stay declared before the two paths below, whose initializers call it.
    TempDir files;
    std::string seedFile = files.file("seed.db");
    std::string baseline = files.file("baseline.json");

    void SetUp() override {
        std::vector<std::string> systems;
        for (int i = 0; i < kSystems; ++i) systems.push_back(systemName(i));
        ASSERT_TRUE(location.addEnvironment("East", systems, true));
        seedOverrides(location.path());
        // Copied only after seedOverrides has closed its connection, since this takes the main
        // database file alone.
        fs::copy_file(location.path(), seedFile);
        std::ofstream(baseline) << baselineText();
    }

    void reseed() {
        // A log left by a killed run belongs to the replaced database, and SQLite could replay it
        // onto the restored one. Removing a file that isn't there is no error.
        for (const char* suffix : {"-wal", "-shm"}) fs::remove(location.path() + suffix);
        fs::copy_file(seedFile, location.path(), fs::copy_options::overwrite_existing);
    }

    KilledRun applyUntilKilled(std::chrono::microseconds delay) {
        return runUntilKilled(toolPath(), {"/APPLY:" + baseline}, location.runOptions(), delay);
    }
};

TEST_F(ApplyKilled, EveryKillLeavesTheSeededStoreOrTheWholeApply) {
    bool whole = false;
    const std::set<std::string> seeded = overridesOf(seedFile, whole);
    ASSERT_EQ(seeded.size(), static_cast<size_t>(kSystems * 3));
    std::vector<KilledRun> wholes;
    const std::chrono::microseconds runLength = typicalLength(
        3, [&] { reseed(); }, [&] { wholes.push_back(applyUntilKilled(std::chrono::minutes(2))); });
    // Only the last whole run is checked, as its store becomes the applied reference below.
    ASSERT_FALSE(wholes.back().killed);
    ASSERT_EQ(wholes.back().exitCode, 0);
    const std::set<std::string> applied = overridesOf(location.path(), whole);
    // 19,000 rows against 3000 seeded also proves that the two references differ, so no store can
    // match both.
    ASSERT_EQ(applied.size(), static_cast<size_t>(kSystems * 19));

    std::mt19937 random(std::random_device{}());
    int ended = 0, cutBefore = 0, cutAfter = 0;
    for (int attempt = 0; attempt < kKills; ++attempt) {
        reseed();
        const std::chrono::microseconds after(
            std::uniform_int_distribution<int64_t>(0, runLength.count())(random));
        SCOPED_TRACE("kill " + std::to_string(attempt) + " after " + std::to_string(after.count()) +
                     " us");
        const KilledRun run = applyUntilKilled(after);
        const std::set<std::string> left = overridesOf(location.path(), whole);
        EXPECT_TRUE(whole);
        const bool none = left == seeded, all = left == applied;
        EXPECT_TRUE(none || all) << left.size() << " overrides, neither as seeded nor applied";
        // The change lines leave once the commit has stored the apply.
        if (none) {
            // The reverse isn't required: a run killed just after its commit may have stored
            // everything and printed nothing.
            EXPECT_EQ(run.out, "");
        }
        (run.killed ? (all ? cutAfter : cutBefore) : ended) += 1;
        // EXPECT failures don't leave the loop, and the next reseed would overwrite the failing
        // store.
        if (HasFailure()) return;
    }
    std::cout << "runs of " << runLength.count() << " us: " << ended << " ended, " << cutBefore
              << " cut before their commit, " << cutAfter << " after it" << std::endl;
    // If every run had ended by itself, the checks above would say nothing about kills.
    EXPECT_GT(cutBefore + cutAfter, 0) << "no run was cut short";
}

}  // namespace
