// /CLR of the built tool over thousands of systems, killed with SIGKILL at
// random moments within a run: the store stays whole, its overrides are all
// as seeded or all gone, a run cut before its commit has listed no system,
// and the next run works.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <iostream>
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

// The systems that a listing names.
std::set<std::string> systemsListed(const std::string& out) {
    std::set<std::string> listed;
    for (const std::string& line : linesOf(out))
        if (line.rfind("     ", 0) == 0) listed.insert(line.substr(5));
    return listed;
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
    // at all: every override as seeded and no system listed, or none left
    // and the listing of `whole`, a run that ended by itself, as far as the
    // run got. Returns the overrides left.
    size_t expectSound(const KilledRun& run, const KilledRun& whole) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(location.path().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(queryText(db, "PRAGMA integrity_check"), "ok\n");
        const std::string rows =
            queryText(db, "SELECT system || '|' || service || '|' || hex(record) FROM overrides");
        sqlite3_close(db);
        size_t left = 0;
        for (const std::string& row : linesOf(rows)) {
            const size_t bar = row.find('|'), second = row.find('|', bar + 1);
            const auto found =
                seeded.find({row.substr(0, bar), row.substr(bar + 1, second - bar - 1)});
            EXPECT_NE(found, seeded.end()) << "not seeded: " << row;
            if (found != seeded.end()) {
                EXPECT_EQ(row.substr(second + 1), found->second) << "torn: " << row;
            }
            ++left;
        }
        EXPECT_TRUE(left == 0 || left == seeded.size()) << left << " of " << seeded.size();
        // The listing is written once the commit has stored the sweep: as
        // far as it went, or, when the store kept its overrides, no system.
        EXPECT_EQ(whole.out.rfind(run.out, 0), 0u) << "the listing as far as it went";
        if (left != 0) {
            EXPECT_EQ(systemsListed(run.out).size(), 0u) << "listed what it did not remove";
        }
        if (!run.killed) {
            EXPECT_EQ(left, 0u) << "a run that ended removed everything";
        }
        return left;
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
    // Whole runs on a freshly seeded store first: each lists every system and
    // removes everything, and together they tell how long a run takes here,
    // so that the kills fall inside one, however fast or busy the machine.
    std::vector<KilledRun> wholes;
    const std::chrono::microseconds runLength = typicalLength(
        3, [&] { reseed(); },
        [&] { wholes.push_back(clearAllUntilKilled(location, std::chrono::minutes(2))); });
    const KilledRun& whole = wholes.back();
    for (const KilledRun& run : wholes) {
        ASSERT_FALSE(run.killed);
        EXPECT_EQ(run.out, whole.out);
    }
    EXPECT_EQ(systemsListed(whole.out).size(), static_cast<size_t>(kSystems));
    expectSound(whole, whole);

    // Every kill on a freshly seeded store, at a moment drawn from a whole run.
    std::mt19937 random(std::random_device{}());
    int ended = 0, cutBeforeCommit = 0, cutAfterCommit = 0;
    for (int attempt = 0; attempt < kKills; ++attempt) {
        reseed();
        const std::chrono::microseconds after(
            std::uniform_int_distribution<int64_t>(0, runLength.count())(random));
        SCOPED_TRACE("kill " + std::to_string(attempt) + " after " + std::to_string(after.count()) +
                     " us");
        const KilledRun run = clearAllUntilKilled(location, after);
        const bool cleared = expectSound(run, whole) == 0;
        (run.killed ? (cleared ? cutAfterCommit : cutBeforeCommit) : ended) += 1;
        expectNextRunWorks();
        if (HasFailure()) return;
    }
    // Where the kills land depends on the machine's pace: the counts say,
    // and none is required, beyond that the kills reached the runs at all.
    RecordProperty("ended", ended);
    RecordProperty("cutBeforeCommit", cutBeforeCommit);
    RecordProperty("cutAfterCommit", cutAfterCommit);
    std::cout << "runs of " << runLength.count() << " us: " << ended << " ended, "
              << cutBeforeCommit << " cut before their commit, " << cutAfterCommit << " after it"
              << std::endl;
    EXPECT_GT(cutBeforeCommit + cutAfterCommit, 0) << "no run was cut short";
}

}  // namespace
