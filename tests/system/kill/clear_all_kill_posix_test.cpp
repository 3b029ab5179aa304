// /CLR of the built tool over thousands of systems, killed with SIGKILL at
// random moments: the store stays whole, every override is either as it was
// seeded or gone, what the listing shows as done is done, and the next run
// works.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "support/killed_run.h"
#include "support/report_text.h"
#include "support/store_location.h"
#include "support/tool_runner.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSystems = 3000;
constexpr int kKills = 60;
constexpr int kKillsPerSeed = 5;

std::string systemName(int i) {
    std::string digits = std::to_string(i);
    return "SYS" + std::string(4 - digits.size(), '0') + digits;
}

// (system, service) to the record's hex, "" being the global level.
using Seeded = std::map<std::pair<std::string, std::string>, std::string>;

bool execute(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Three overrides for each system and all nineteen globally, written in one
// transaction straight into the product's tables, as a script would.
Seeded seedOverrides(const std::string& path) {
    Seeded seeded;
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    execute(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO overrides(system, service, record) VALUES(?1, ?2, ?3)", -1,
                       &insert, nullptr);
    auto add = [&](const std::string& system, int service) {
        uint8_t record[60];
        for (int b = 0; b < 60; ++b)
            record[b] = static_cast<uint8_t>(system.size() * 7 + service * 13 + b * 29 +
                                             (system.empty() ? 0 : system.back()));
        const std::string id = std::to_string(service);
        sqlite3_bind_text(insert, 1, system.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 3, record, sizeof record, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        seeded[{system, id}] = hexOf(record, sizeof record);
    };
    for (int i = 0; i < kSystems; ++i)
        for (int service : {i % 19, (i + 7) % 19, (i + 13) % 19}) add(systemName(i), service);
    for (int service = 0; service < 19; ++service) add("", service);
    sqlite3_finalize(insert);
    execute(db, "COMMIT");
    sqlite3_close(db);
    return seeded;
}

std::string queryText(sqlite3* db, const char* sql) {
    std::string text;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return sqlite3_errmsg(db);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* column = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        text += std::string(column ? column : "") + "\n";
    }
    sqlite3_finalize(stmt);
    return text;
}

// Starts `/CLR` with the answer y and kills it after `delay`, unless it has
// ended by then.
KilledRun clearAllUntilKilled(const StoreLocation& store, std::chrono::microseconds delay) {
    ToolOptions options = store.runOptions();
    options.input = "y\n";
    const KilledRun run = runUntilKilled(toolPath(), {"/CLR"}, options, delay);
    if (!run.killed) {
        EXPECT_EQ(run.exitCode, 0);
    }
    return run;
}

// The systems whose removals the listing shows as finished: each system's
// line is written before its removals, so every one but the last shown.
std::set<std::string> systemsDone(const KilledRun& run) {
    std::set<std::string> done;
    const std::vector<std::string> lines = linesOf(run.out);
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("     ", 0) == 0 && (i + 1 < lines.size() || !run.killed))
            done.insert(lines[i].substr(5));
    return done;
}

class ClearAllKilled : public ::testing::Test {
  protected:
    StoreLocation location;
    TempDir seeds;
    std::string seedFile;
    Seeded seeded;

    void SetUp() override {
        std::vector<std::string> east, west;
        for (int i = 0; i < kSystems; ++i)
            (i < kSystems / 2 ? east : west).push_back(systemName(i));
        ASSERT_TRUE(location.addEnvironment("East", east, true));
        ASSERT_TRUE(location.addEnvironment("West", west));
        seeded = seedOverrides(location.path());
        ASSERT_EQ(seeded.size(), static_cast<size_t>(kSystems * 3 + 19));
        seedFile = seeds.file("seed.db");
        fs::copy_file(location.path(), seedFile);
    }

    void reseed() {
        for (const char* suffix : {"-wal", "-shm"}) fs::remove(location.path() + suffix);
        fs::copy_file(seedFile, location.path(), fs::copy_options::overwrite_existing);
    }

    // Whole, nothing torn, and the sweep's one unit either all there or not
    // at all: every override as seeded, or none left and every system in the
    // listing (nothing is committed before the listing has been written).
    // `before`: the overrides the store held when the run started.
    void expectSound(const KilledRun& run, size_t before) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(location.path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(queryText(db, "PRAGMA integrity_check"), "ok\n");
        const std::string rows =
            queryText(db, "SELECT system || '|' || service || '|' || hex(record) FROM overrides");
        sqlite3_close(db);
        const std::set<std::string> done = systemsDone(run);
        size_t left = 0;
        for (const std::string& row : linesOf(rows)) {
            const size_t bar = row.find('|'), second = row.find('|', bar + 1);
            const std::string system = row.substr(0, bar);
            const auto found = seeded.find({system, row.substr(bar + 1, second - bar - 1)});
            ASSERT_NE(found, seeded.end()) << "not seeded: " << row;
            ASSERT_EQ(row.substr(second + 1), found->second) << "torn: " << row;
            ++left;
        }
        EXPECT_TRUE(left == 0 || left == before) << left << " of " << before;
        if (left == 0 && before > 0) {
            EXPECT_EQ(done.size(), static_cast<size_t>(kSystems)) << "cleared before its listing";
        }
        if (!run.killed) {
            EXPECT_EQ(left, 0u) << "a run that ended removed everything";
        }
    }

    size_t overridesHeld() {
        sqlite3* db = nullptr;
        sqlite3_open_v2(location.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        const std::string count = queryText(db, "SELECT count(*) FROM overrides");
        sqlite3_close(db);
        return std::stoul(count);
    }

    // A plain read right after the kill: works, and shows what the store holds.
    void expectNextRunWorks() {
        const ToolRun run = runTool({"/SVC:4", "/SYS:SYS0004"}, location.runOptions());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(lineStartingWith(run.out, "Current"), "Current Configuration: East - SYS0004");
        sqlite3* db = nullptr;
        sqlite3_open_v2(location.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        const std::string levels = queryText(
            db,
            "SELECT system FROM overrides WHERE service = '4' AND system IN ('', 'SYS0004') "
            "ORDER BY system DESC LIMIT 1");
        sqlite3_close(db);
        const char level = levels == "SYS0004\n" ? 'S' : levels == "\n" ? 'G' : ' ';
        EXPECT_EQ(lineStartingWith(run.out, " 4 sqlhost").substr(kLevelColumn, 1),
                  std::string(1, level));
    }
};

TEST_F(ClearAllKilled, EveryKillLeavesAWholeStore) {
    // One run to its end first: it lists every system, removes everything,
    // and tells how long a whole run takes here.
    const auto start = std::chrono::steady_clock::now();
    const KilledRun whole = clearAllUntilKilled(location, std::chrono::minutes(2));
    const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    ASSERT_FALSE(whole.killed);
    EXPECT_EQ(systemsDone(whole).size(), static_cast<size_t>(kSystems));
    expectSound(whole, seeded.size());

    // Kills fall anywhere in a whole run. A run on a freshly seeded store that
    // ends by itself says how long one takes now: a machine busy with other
    // work at the start can make the first much longer.
    std::mt19937 random(std::random_device{}());
    auto wholeRun = runTime;
    int killed = 0;
    for (int attempt = 0; attempt < kKills; ++attempt) {
        if (attempt % kKillsPerSeed == 0) reseed();
        const std::chrono::microseconds after(
            std::uniform_int_distribution<int64_t>(0, wholeRun.count())(random));
        SCOPED_TRACE("kill " + std::to_string(attempt) + " after " + std::to_string(after.count()) +
                     " us");
        const size_t before = overridesHeld();
        const auto started = std::chrono::steady_clock::now();
        const KilledRun run = clearAllUntilKilled(location, after);
        if (!run.killed && attempt % kKillsPerSeed == 0)
            wholeRun = std::min(wholeRun, std::chrono::duration_cast<std::chrono::microseconds>(
                                              std::chrono::steady_clock::now() - started));
        killed += run.killed;
        expectSound(run, before);
        expectNextRunWorks();
        if (HasFatalFailure()) return;
    }
    EXPECT_GE(killed, kKills / 2) << "most runs were cut short";
}

}  // namespace
