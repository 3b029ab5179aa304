// The built tool reading SQLite stores in the states an administrator's
// tools and killed runs leave: a run that only reads, a dry run above all,
// leaves every file as it was, byte for byte, and a file that is not this
// store's is refused, never given the tables or cleared.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "support/report_text.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace fs = std::filesystem;

namespace {

const char kDdl[] =
    "CREATE TABLE environments(position INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE "
    "NOCASE, active INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE systems(environment TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL COLLATE "
    "NOCASE, PRIMARY KEY(environment, name));"
    "CREATE TABLE overrides(system TEXT NOT NULL COLLATE NOCASE, service TEXT NOT NULL, record "
    "BLOB NOT NULL, PRIMARY KEY(system, service));"
    "INSERT INTO environments VALUES (1, 'Prod', 1); INSERT INTO systems VALUES ('Prod', 'HOSTA');";

// Runs `sql` in an sqlite3 session of its own. With `keepWal` its WAL and
// index stay when it closes, as a run of the tool leaves them; without, the
// session closing last removes them, as the sqlite3 shell does.
void session(const std::string& path, const std::string& sql, bool keepWal = false) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    int persist = keepWal ? 1 : 0;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Every file of the folder with its size and a hash of its bytes. The index
// (-shm) is SQLite's shared memory, which every reader updates: only its
// presence counts.
std::map<std::string, std::string> filesIn(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const bool index = name.size() > 4 && name.compare(name.size() - 4, 4, "-shm") == 0;
        const std::string bytes = readFile(entry.path().string());
        files[name] = index ? "the index"
                            : std::to_string(bytes.size()) + " bytes, hash " +
                                  std::to_string(std::hash<std::string>{}(bytes));
    }
    return files;
}

struct StoreState {
    const char* what;
    void (*make)(const std::string& path);
    // Empty: the state reads as an empty store; else the error line's reason.
    const char* refusal;
};

void fileOfNoBytes(const std::string& path) { std::ofstream{path}; }
void noTablesInRollback(const std::string& path) { session(path, "PRAGMA user_version=7"); }
void noTablesInWalWithout(const std::string& path) {
    session(path, "PRAGMA journal_mode=WAL; PRAGMA user_version=7");
}
void noTablesInWalWith(const std::string& path) {
    session(path, "PRAGMA journal_mode=WAL; PRAGMA user_version=7", true);
}
void noTablesInWalWithoutIndex(const std::string& path) {
    noTablesInWalWith(path);
    fs::remove(path + "-shm");
}
void ddlInRollback(const std::string& path) { session(path, kDdl); }
void ddlInWalWithout(const std::string& path) {
    session(path, std::string("PRAGMA journal_mode=WAL;") + kDdl);
}
void ddlInWalWith(const std::string& path) {
    session(path, std::string("PRAGMA journal_mode=WAL;") + kDdl, true);
}
void overridesWithoutRecord(const std::string& path) {
    session(path,
            "PRAGMA journal_mode=WAL;"
            "CREATE TABLE environments(position INTEGER PRIMARY KEY, name TEXT, active INTEGER);"
            "CREATE TABLE systems(environment TEXT, name TEXT);"
            "CREATE TABLE overrides(system TEXT, service TEXT, value BLOB);"
            "INSERT INTO overrides VALUES ('', '2', zeroblob(60))");
}
void anotherProgramsTable(const std::string& path) {
    session(path, "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES ('keep me')");
}

const StoreState kStates[] = {
    {"a file of no bytes", fileOfNoBytes, ""},
    {"an SQLite file without tables in the rollback journal", noTablesInRollback, ""},
    {"an SQLite file without tables in WAL, without -wal and -shm", noTablesInWalWithout, ""},
    {"an SQLite file without tables in WAL, with -wal and -shm", noTablesInWalWith, ""},
    {"an SQLite file without tables in WAL, with -wal but no -shm", noTablesInWalWithoutIndex, ""},
    {"the DDL's store in the rollback journal", ddlInRollback, ""},
    {"the DDL's store in WAL, without -wal and -shm", ddlInWalWithout, ""},
    {"the DDL's store in WAL, with -wal and -shm", ddlInWalWith, ""},
    {"a store whose overrides table lacks record", overridesWithoutRecord,
     "not an override store: table overrides lacks column record"},
    {"a database of another program's table", anotherProgramsTable,
     "not an override store: table environments lacks column position"},
};

struct ReadingRun {
    std::vector<std::string> switches;
    int exitCode;         // when the store reads
    int refusedExitCode;  // when it is refused
};

const ReadingRun kReadingRuns[] = {
    {{"/SVC:2", "/SC:100", "/WHATIF"}, 1, 0},
    {{"/CLR", "/WHATIF"}, 0, 1},
    {{"/SVC:2"}, 1, 0},
};

TEST(StoreReads, ADryRunOrAReportLeavesEveryStoreStateAsItWas) {
    for (const StoreState& state : kStates) {
        SCOPED_TRACE(state.what);
        const TempDir folder;
        const std::string path = folder.file("store.db");
        state.make(path);
        const std::map<std::string, std::string> before = filesIn(folder.path());
        ToolOptions options;
        options.env["VELOCAN_STORE"] = path;
        const bool refused = *state.refusal != '\0';
        for (const ReadingRun& run : kReadingRuns) {
            SCOPED_TRACE(run.switches.front() +
                         (run.switches.size() > 1 ? " ... " + run.switches.back() : ""));
            const ToolRun r = runTool(run.switches, options);
            EXPECT_EQ(r.exitCode, refused ? run.refusedExitCode : run.exitCode) << r.err;
            if (refused)
                EXPECT_NE(r.err.find("*ERROR* " + path + ": " + state.refusal + "\n"),
                          std::string::npos)
                    << r.err;
            else
                EXPECT_EQ(r.err.find("*ERROR*"), std::string::npos) << r.err;
            EXPECT_EQ(filesIn(folder.path()), before);
        }
        // A real clear, confirmed, removes nothing from a store it refuses.
        if (refused) {
            options.input = "y\n";
            EXPECT_EQ(runTool({"/CLR"}, options).exitCode, 1);
            EXPECT_EQ(filesIn(folder.path()), before);
        }
    }
}

// A file without the tables reads as an empty store, and the first run that
// changes something gives it the tables, in WAL.
TEST(StoreReads, AFileWithoutTablesReadsAsEmptyUntilARunChangesIt) {
    for (const StoreState& state : kStates) {
        if (state.make == ddlInRollback) break;
        SCOPED_TRACE(state.what);
        const TempDir folder;
        const std::string path = folder.file("store.db");
        state.make(path);
        ToolOptions options;
        options.env["VELOCAN_STORE"] = path;
        const ToolRun dry = runTool({"/SVC:2", "/SC:100", "/WHATIF"}, options);
        EXPECT_EQ(lineStartingWith(dry.out, " 2 ").substr(kLevelColumn, 21),
                  "G10 |*   100 |*   100");
        const ToolRun changed = runTool({"/SVC:2", "/SC:100"}, options);
        EXPECT_EQ(changed.exitCode, 1) << changed.err;
        EXPECT_EQ(changed.err, "");
        const ToolRun report = runTool({"/SVC:2"}, options);
        EXPECT_EQ(lineStartingWith(report.out, " 2 ").substr(kLevelColumn, 21),
                  "G10 |    100 |    100");
        const std::string header = readFile(path).substr(0, 20);
        ASSERT_EQ(header.size(), 20u);
        EXPECT_EQ(header[18], 2) << "in WAL";
    }
}

}  // namespace
