// The library's SQLite store under a writer killed with SIGKILL at random
// moments: every write it reported as done is there afterwards, and the
// database stays whole.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <map>
#include <random>
#include <sstream>

#include "support/killed_run.h"
#include "support/store_location.h"
#include "support/tool_runner.h"
#include "support/writer_record.h"

namespace {

std::string integrityOf(const std::string& database) {
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW)
                result += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return result;
}

// Starts the writer, lets it run a while, kills it, and returns the steps it
// reported as written.
std::vector<uint32_t> writeUntilKilled(const StoreLocation& store, const std::string& prefix,
                                       std::chrono::microseconds runFor) {
    const KilledRun run =
        runUntilKilled(programBeside("store_writer"), {prefix, "0"}, store.runOptions(), runFor);
    std::vector<uint32_t> steps;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("wrote ", 0) == 0) steps.push_back(std::stoul(line.substr(6)));
    return steps;
}

TEST(SqliteStoreKilled, ReportedWritesSurviveKillNine) {
    StoreLocation location;
    // Whole runs of kWholeSteps writes first tell how long a run takes here,
    // so that the kills fall inside one, however fast or busy the machine.
    constexpr int kWholeSteps = 400;
    ToolOptions writer = location.runOptions();
    writer.program = programBeside("store_writer");
    int whole = 0;
    const std::chrono::microseconds runLength = typicalLength(
        3, [] {},
        [&] {
            const ToolRun run =
                runTool({"whole" + std::to_string(whole++), std::to_string(kWholeSteps)}, writer);
            EXPECT_EQ(run.exitCode, 0) << run.out;
        });
    std::mt19937 random(std::random_device{}());
    std::map<std::string, std::vector<uint32_t>> written;
    for (int round = 0; round < 8; ++round) {
        const std::string prefix = "round" + std::to_string(round);
        const std::chrono::microseconds runFor(
            std::uniform_int_distribution<int64_t>(0, runLength.count())(random));
        written[prefix] = writeUntilKilled(location, prefix, runFor);
        ASSERT_EQ(integrityOf(location.path()), "ok");
        std::string error;
        const std::shared_ptr<OverrideStore> store = location.open(error);
        ASSERT_TRUE(store) << error;
        for (const auto& [writtenPrefix, steps] : written)
            for (uint32_t step : steps) {
                StoredRecord record;
                bool found = false;
                ASSERT_EQ(store->readOverride(writerSystem(writtenPrefix, step),
                                              writerService(step), record, found),
                          0u);
                ASSERT_TRUE(found) << writtenPrefix << " step " << step;
                ASSERT_EQ(record, writerRecord(writtenPrefix, step));
            }
    }
    size_t total = 0;
    for (const auto& entry : written) total += entry.second.size();
    EXPECT_GT(total, 0u) << "the writer got some writes done";
}

}  // namespace
