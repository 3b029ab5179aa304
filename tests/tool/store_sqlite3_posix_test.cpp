// The built tool beside what an administrator does to the SQLite store with
// the sqlite3 shell: a session that holds the store locked, and a store
// whose overrides table has a damaged page.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ostrel/results.h"
#include "support/report_text.h"
#include "support/store_location.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"
#include "support/tool_text.h"

namespace fs = std::filesystem;

namespace {

// An interactive sqlite3 shell on `path`, fed one statement at a time as an
// administrator types them.
class Sqlite3Session {
  public:
    explicit Sqlite3Session(const std::string& path) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
            execlp("sqlite3", "sqlite3", "-batch", path.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Sqlite3Session() { end(); }

    // Sends `sql` and a marker query, and returns what the shell printed
    // before the marker: the statement has run when this returns.
    std::string run(const std::string& sql) {
        const std::string text = sql + "\nSELECT 'done';\n";
        if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return "(the shell is gone)";
        std::string printed;
        char c;
        while (printed.size() < 5 || printed.compare(printed.size() - 5, 5, "done\n") != 0) {
            if (read(out_, &c, 1) != 1) return printed + "(the shell is gone)";
            printed.push_back(c);
        }
        return printed.substr(0, printed.size() - 5);
    }

    // Ends the session as .quit does; returns its exit status.
    int end() {
        if (pid_ <= 0) return 0;
        close(in_);
        close(out_);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t pid_ = 0;
    int in_ = -1, out_ = -1;
};

// Whether the database file's header says WAL (read and write versions 2).
bool inWalMode(const std::string& path) {
    const std::string header = readFile(path).substr(0, 20);
    return header.size() == 20 && header[18] == 2 && header[19] == 2;
}

struct HeldLockCase {
    const char* name;
    bool walAlready;  // a run of the tool has switched the store to WAL
    std::vector<std::string> args;
    const char* hold = "BEGIN EXCLUSIVE;";  // what the session holds the store with
    const char* holdPrints = "";
};

// In WAL a session's BEGIN EXCLUSIVE holds off writers only; in the
// rollback journal the DDL's store starts in, readers too. A session that
// only reads a store in the rollback journal holds off its switch to WAL,
// which the first changing run makes.
const HeldLockCase kHeldLockCases[] = {
    {"a change waits for a session on a WAL store", true, {"/SVC:2", "/KA:1"}},
    {"a report waits for a session on the DDL's fresh store", false, {"/SVC:2"}},
    {"a change waits for a session on the DDL's fresh store", false, {"/SVC:2", "/KA:1"}},
    {"a change waits for a session reading the DDL's fresh store",
     false,
     {"/SVC:2", "/KA:1"},
     "BEGIN; SELECT count(*) FROM overrides;",
     "0\n"},
};

TEST(Sqlite3Session, ARunWaitsForASessionThatHoldsTheStoreAndGoesOnWhenItCommits) {
    for (const HeldLockCase& c : kHeldLockCases) {
        SCOPED_TRACE(c.name);
        StoreLocation location;
        ASSERT_TRUE(location.addEnvironment("Prod", {"HOSTA"}, true));
        if (c.walAlready) {
            ASSERT_EQ(runTool({"/SVC:2", "/KA:0"}, location.runOptions()).exitCode, 1);
        }
        ASSERT_EQ(inWalMode(location.path()), c.walAlready);

        Sqlite3Session session(location.path());
        ASSERT_EQ(session.run(c.hold), c.holdPrints);
        ToolOptions options = location.runOptions();
        options.errorFile = location.folder().file("err");
        ToolRun r;
        std::thread run([&] { r = runTool(c.args, options); });
        EXPECT_TRUE(waitForFileText(options.errorFile, "Waiting for"));
        EXPECT_EQ(session.run("COMMIT;"), "");
        run.join();
        EXPECT_EQ(session.end(), 0);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "Waiting for the override store " + location.path() +
                             ", which another program holds locked...\n");
        // The same run now finds the store as that one left it.
        const ToolRun again = runTool(c.args, location.runOptions());
        EXPECT_EQ(again.exitCode, 1);
        EXPECT_EQ(again.err, "");
        EXPECT_EQ(again.out, r.out);
        // A change switches the DDL's store to WAL; a report, which only
        // reads, leaves the journal mode as it found it.
        const bool changes = c.args.size() > 1;
        EXPECT_EQ(inWalMode(location.path()), c.walAlready || changes);
    }
}

// A database file that an administrator made and switched to WAL before any
// table: the first run finds no table and makes them, as in a new file.
TEST(Sqlite3Session, AnEmptyDatabaseAlreadyInWalModeGetsItsTables) {
    TempDir folder;
    const std::string path = folder.file("store.db");
    {
        Sqlite3Session session(path);
        ASSERT_EQ(session.run("PRAGMA journal_mode=WAL;"), "wal\n");
    }
    ASSERT_TRUE(inWalMode(path));
    ToolOptions options;
    options.env["VELOCAN_STORE"] = path;
    const ToolRun r = runTool({"/SVC:4", "/SC:300"}, options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "");
    const ToolRun again = runTool({"/SVC:4"}, options);
    EXPECT_EQ(lineStartingWith(again.out, " 4 ").substr(kLevelColumn, 21), "G01 |    300 |    300");
    Sqlite3Session session(path);
    EXPECT_EQ(session.run("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name;"),
              "environments\noverrides\nsystems\n");
}

TEST(Sqlite3Session, PastItsBoundARunGivesUpAndTheStoreStaysInItsJournalMode) {
    StoreLocation location;
    ASSERT_TRUE(location.addEnvironment("Prod", {"HOSTA"}, true));
    Sqlite3Session session(location.path());
    ASSERT_EQ(session.run("BEGIN EXCLUSIVE;"), "");
    ToolOptions options = location.runOptions();
    options.env["VELOCAN_STORE_WAIT"] = "1";
    const ToolRun r = runTool({"/SVC:2", "/KA:1"}, options);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(withoutWaitNotices(r.err),
              "*ERROR* " + location.path() + ": still locked by another program after 1 second\n");
    EXPECT_EQ(session.run("SELECT count(*) FROM overrides; COMMIT;"), "0\n");
    EXPECT_EQ(session.end(), 0);
    EXPECT_FALSE(inWalMode(location.path()));
}

// Copying the WAL back is housekeeping: while a session holds a read
// transaction open, the runs that pass the copy's threshold (32 frames, one
// or so a run here) never wait for the session. Two at a time, a run may
// wait for the other's commit, which on a busy machine can pass the second
// after which a wait is said; such a wait ends with the other run, while one
// for the session, which keeps its read open throughout, would last the
// run's whole bound. A run alone beside the session has nothing else to wait
// for, so it says nothing at all.
TEST(Sqlite3Session, AReaderThatStaysOpenHoldsUpNoWritingRun) {
    using Clock = std::chrono::steady_clock;
    using Seconds = std::chrono::duration<double>;
    constexpr std::chrono::seconds kPairBound{30};
    StoreLocation location;
    ASSERT_TRUE(location.addEnvironment("Prod", {"HOSTA"}, true));
    ASSERT_EQ(runTool({"/SVC:ALL", "/SC:10"}, location.runOptions()).exitCode, 18);
    Sqlite3Session session(location.path());
    ASSERT_EQ(session.run("BEGIN; SELECT count(*) FROM overrides;"), "18\n");
    ToolOptions pairOptions = location.runOptions();
    pairOptions.env["VELOCAN_STORE_WAIT"] = std::to_string(kPairBound.count());
    const std::string otherRunsNotice = "Waiting for the override store " + location.path() +
                                        ", which another program holds locked...\n";
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        struct Timed {
            ToolRun run;
            Clock::duration took{};
        } runs[2];
        auto timed = [&](Timed& t, int cache) {
            const Clock::time_point start = Clock::now();
            t.run = runTool({"/SVC:ALL", "/SC:" + std::to_string(cache)}, pairOptions);
            t.took = Clock::now() - start;
        };
        std::thread second([&] { timed(runs[1], 2000 + round); });
        timed(runs[0], 1000 + round);
        second.join();
        for (const Timed& t : runs) {
            EXPECT_EQ(t.run.exitCode, 18);
            if (t.run.err != "") {
                EXPECT_EQ(t.run.err, otherRunsNotice);
            }
            ASSERT_LT(Seconds(t.took).count(), Seconds(kPairBound).count())
                << "a run waited its bound out: the session held it up";
        }
    }
    // The WAL, which the session's snapshot keeps from starting over, is now
    // past the threshold: each run from here on tries the copy.
    ASSERT_GT(fs::file_size(location.path() + "-wal"), 32u * (24 + 4096) + 32);
    ToolOptions aloneOptions = location.runOptions();
    aloneOptions.env["VELOCAN_STORE_WAIT"] = "2";
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE("alone, " + std::to_string(run));
        const ToolRun r = runTool({"/SVC:ALL", "/SC:" + std::to_string(3000 + run)}, aloneOptions);
        EXPECT_EQ(r.exitCode, 18);
        EXPECT_EQ(r.err, "");
    }
    // The session still reads its own snapshot, and ends well.
    EXPECT_EQ(session.run("SELECT count(*) FROM overrides; COMMIT;"), "18\n");
    EXPECT_EQ(session.end(), 0);
}

// A store whose overrides table spans many pages, one of which is then
// overwritten: `PRAGMA integrity_check` fails, and sqlite3 says "database
// disk image is malformed" when it reads the table.
void damageTheOverridesTable(const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < 400) INSERT INTO overrides SELECT 'SYS' || i, '3', "
                           "zeroblob(60) FROM n;"
                           "PRAGMA wal_checkpoint(TRUNCATE);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = 'overrides'", -1, &stmt,
                       nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    const int root = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    const int pageSize = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    // The root is an interior page now: its cells point at the leaves.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(root - 1) * pageSize + 12);
    const std::string garbage(200, '\xA5');
    file.write(garbage.data(), garbage.size());
    ASSERT_TRUE(file.good());
}

std::string integrityOf(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    const std::string first = sqlite3_step(stmt) == SQLITE_ROW
                                  ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                                  : sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return first;
}

struct DamagedRun {
    std::vector<std::string> args;
    std::string input;
    int exitCode;
    std::string out;
};

TEST(DamagedStore, ADamagedPageIsAnErrorOfTheStoreAndTheStoreIsLeftAsItWas) {
    // Damaged in use, and damaged before the tool ever opened it, still in
    // the DDL's journal mode, which no run may then change.
    for (const bool usedBefore : {true, false}) {
        SCOPED_TRACE(usedBefore ? "a store in use" : "a store the tool never opened");
        StoreLocation location;
        ASSERT_TRUE(location.addEnvironment("Prod", {"HOSTA"}, true));
        if (usedBefore) {
            ASSERT_EQ(runTool({"/SVC:4", "/SC:100"}, location.runOptions()).exitCode, 1);
        }
        damageTheOverridesTable(location.path());
        ASSERT_NE(integrityOf(location.path()), "ok");
        const std::string before = readFile(location.path());

        const DamagedRun runs[] = {
            {{"/SVC:4", "/SC:200"}, "", 0, kBanner},
            {{"/SVC:4"}, "", 0, kBanner},
            {{"/CLR"}, "y\n", 1, kBanner + std::string(kClearAllPrompt)},
        };
        for (const DamagedRun& run : runs) {
            SCOPED_TRACE(run.args[0] + (run.args.size() > 1 ? " " + run.args[1] : ""));
            ToolOptions options = location.runOptions();
            options.input = run.input;
            const ToolRun r = runTool(run.args, options);
            EXPECT_EQ(r.exitCode, run.exitCode);
            EXPECT_EQ(r.out, run.out);
            EXPECT_EQ(r.err.rfind("*ERROR* " + location.path() + ": ", 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(readFile(location.path()), before);
        }
        EXPECT_EQ(inWalMode(location.path()), usedBefore);
    }
}

// Overwrites the header of every page that is the root of `table` or of an
// index of it, once the table spans many pages: no page of it can be read.
void damageTheRootsOf(const std::string& path, const std::string& table) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::vector<int> roots;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE tbl_name = ?1", -1, &stmt,
                       nullptr);
    sqlite3_bind_text(stmt, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW) roots.push_back(sqlite3_column_int(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    const std::string garbage(200, '\xA5');
    for (int root : roots) {
        file.seekp(static_cast<std::streamoff>(root - 1) * 4096);
        file.write(garbage.data(), garbage.size());
    }
    ASSERT_TRUE(file.good());
}

// A store whose system list cannot be read: /CLR says the store's failure,
// and the environment's line that the sweep could not complete, though it
// lists nothing and exits 1.
TEST(DamagedStore, AClearingSweepThatCannotReadASystemListSaysSo) {
    StoreLocation location;
    std::vector<std::string> systems;
    for (int i = 0; i < 400; ++i) systems.push_back("SYSTEM" + std::to_string(i));
    ASSERT_TRUE(location.addEnvironment("Prod", systems, true));
    ASSERT_EQ(runTool({"/SVC:4", "/SC:100"}, location.runOptions()).exitCode, 1);
    damageTheRootsOf(location.path(), "systems");
    ToolOptions options = location.runOptions();
    options.input = "y\n";
    const ToolRun r = runTool({"/CLR"}, options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, kBanner + std::string(kClearAllPrompt));
    EXPECT_EQ(r.err, "*ERROR* " + location.path() + ": database disk image is malformed\n" +
                         clearAllErrorLine(std::to_string(results::kStoreUnavailable)));
}

// What SQLite's own check finds first in the store at `path`, its lines
// (the database's heading left out) joined as one line.
std::string firstFindingOf(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
    std::string text = sqlite3_step(stmt) == SQLITE_ROW
                           ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))
                           : "";
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    std::istringstream lines(text);
    std::string joined;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("*** in database", 0) != 0) joined += (joined.empty() ? "" : "; ") + line;
    return joined;
}

// A damaged store that the tool checks before its first change: the check's
// findings stand on the one error line, without SQLite's heading.
TEST(DamagedStore, TheChecksFindingsStandOnTheErrorLine) {
    StoreLocation location;
    ASSERT_TRUE(location.addEnvironment("Prod", {"HOSTA"}, true));
    damageTheOverridesTable(location.path());
    const std::string findings = firstFindingOf(location.path());
    ASSERT_NE(findings, "");
    const ToolRun r = runTool({"/SVC:4", "/SC:200"}, location.runOptions());
    EXPECT_EQ(r.err, "*ERROR* " + location.path() + ": damaged: " + findings + "\n");
}

}  // namespace
