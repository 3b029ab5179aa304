// The built tool reading SQLite stores in the states an administrator's
// tools and killed runs leave: a run that only reads, a dry run above all,
// and an apply that finds nothing to change leave every file as it was, byte
// for byte, and a file that is not this
// store's is refused, never given the tables or cleared.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "support/keepalive_sysroot.h"
#include "support/report_text.h"
#include "support/sqlite_reading.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace fs = std::filesystem;

namespace {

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
        if (!entry.is_regular_file()) {
            files[name] = "no regular file";  // a FIFO is never opened: it would wait
            continue;
        }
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
// The tables as administrators make them, with one environment listing one
// system.
const std::string kSeededStore =
    std::string(kProductSchema) +
    "INSERT INTO environments VALUES (1, 'Prod', 1); INSERT INTO systems VALUES ('Prod', 'HOSTA');";

void ddlInRollback(const std::string& path) { session(path, kSeededStore); }
void ddlInWalWithout(const std::string& path) {
    session(path, "PRAGMA journal_mode=WAL;" + kSeededStore);
}
void ddlInWalWith(const std::string& path) {
    session(path, "PRAGMA journal_mode=WAL;" + kSeededStore, true);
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
    const char* input;    // standard input: the baseline of "/APPLY:-"
};

// A baseline that every state which reads holds: no override at all.
constexpr char kNoOverrides[] = R"({"baseline": 1, "overrides": {}})";

const ReadingRun kReadingRuns[] = {
    {{"/SVC:2", "/SC:100", "/WHATIF"}, 1, 0, ""},
    {{"/CLR", "/WHATIF"}, 0, 1, ""},
    {{"/CLR", "/WHATIF", "/FO:JSON"}, 0, 1, ""},
    {{"/SVC:2"}, 1, 0, ""},
    {{"/EXPORT"}, 0, 1, ""},
    {{"/APPLY:-", "/WHATIF"}, 0, 1, kNoOverrides},
    // An apply that finds nothing to change writes nothing either.
    {{"/APPLY:-"}, 0, 1, kNoOverrides},
    {{"/APPLY:-", "/FO:JSON"}, 0, 1, kNoOverrides},
};

TEST(StoreReads, ARunThatWritesNothingLeavesEveryStoreStateAsItWas) {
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
            options.input = run.input;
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

// A system named on a file without the tables is one no environment lists:
// the run says so as for any store, with the table's own line or JSON's
// no-such-system, never as a store it cannot use. One that only reads leaves
// the file as it was.
TEST(StoreReads, ASystemNamedOnAFileWithoutTablesIsNotFound) {
    struct SystemRun {
        std::vector<std::string> switches;
        int exitCode;
        const char* out;  // a part of standard output
        bool reads;       // the run writes nothing
    };
    const std::string line = "System named does not exist, no changes can be made.";
    const std::string table = "\n*ERROR* " + line + "\n";
    const std::string json =
        R"("errors":[{"id":"no-such-system","message":")" + line + R"(","system":"HOSTA"}])";
    const SystemRun runs[] = {
        {{"/SVC:2", "/SYS:HOSTA"}, 0, table.c_str(), true},
        {{"/SVC:2", "/SYS:HOSTA", "/FO:JSON"}, 1, json.c_str(), true},
        {{"/SVC:2", "/SYS:HOSTA", "/SC:100", "/WHATIF"}, 0, table.c_str(), true},
        {{"/SVC:2", "/SYS:HOSTA", "/SC:100", "/FO:JSON"}, 1, json.c_str(), false},
        {{"/SVC:2", "/SYS:HOSTA", "/SC:100"}, 0, table.c_str(), false},
    };
    for (const StoreState& state : kStates) {
        if (state.make == ddlInRollback) break;
        SCOPED_TRACE(state.what);
        for (const SystemRun& run : runs) {
            SCOPED_TRACE(run.switches.back());
            const TempDir folder;
            const std::string path = folder.file("store.db");
            state.make(path);
            ToolOptions options;
            options.env["VELOCAN_STORE"] = path;
            const std::map<std::string, std::string> before = filesIn(folder.path());
            const ToolRun r = runTool(run.switches, options);
            EXPECT_EQ(r.exitCode, run.exitCode) << r.err;
            EXPECT_EQ(r.err.find("*ERROR*"), std::string::npos) << r.err;
            EXPECT_NE(r.out.find(run.out), std::string::npos) << r.out.substr(0, 400);
            if (run.reads) {
                EXPECT_EQ(filesIn(folder.path()), before);
            }
        }
    }
}

// Places at VELOCAN_STORE that an administrator's scripts give: each run
// ends promptly with the store's report or its error line, and leaves the
// place as it was.
struct StorePlace {
    const char* what;
    std::string (*make)(const TempDir& folder);  // the store's path
    const char* refusal;                         // empty: the store reads
};

// A WAL store without its WAL and index, which a run opens for reading only
// by a URI built from the path.
std::string readOnlyStoreAt(const std::string& path) {
    ToolOptions options;
    options.env["VELOCAN_STORE"] = path;
    EXPECT_EQ(runTool({"/SVC:2", "/SC:100"}, options).exitCode, 1);
    session(path, "PRAGMA wal_checkpoint(TRUNCATE)");
    return path;
}

const StorePlace kStorePlaces[] = {
    {"a name with a space and bytes outside A-Z a-z 0-9 - . _ ~ /",
     [](const TempDir& folder) {
         fs::create_directory(folder.file("a b%41?x=1#&\xC3\xA9"));
         return readOnlyStoreAt(folder.file("a b%41?x=1#&\xC3\xA9/st ore.db"));
     },
     ""},
    {"a FIFO",
     [](const TempDir& folder) {
         EXPECT_EQ(mkfifo(folder.file("store.db").c_str(), 0600), 0);
         return folder.file("store.db");
     },
     "not a regular file"},
    {"a folder",
     [](const TempDir& folder) {
         fs::create_directory(folder.file("store.db"));
         return folder.file("store.db");
     },
     "is a folder, not a database file"},
};

TEST(StorePaths, EachPlaceGivesItsReportOrItsErrorLinePromptly) {
    for (const StorePlace& place : kStorePlaces) {
        SCOPED_TRACE(place.what);
        const TempDir folder;
        const std::string path = place.make(folder);
        const std::map<std::string, std::string> before = filesIn(fs::path(path).parent_path());
        ToolOptions options;
        options.program = "timeout";
        options.env["VELOCAN_STORE"] = path;
        const bool refused = *place.refusal != '\0';
        for (const std::vector<std::string>& run :
             {std::vector<std::string>{"/SVC:2"}, {"/SVC:2", "/SC:200", "/WHATIF"}}) {
            SCOPED_TRACE(run.back());
            std::vector<std::string> args = {"20", toolPath()};
            args.insert(args.end(), run.begin(), run.end());
            const ToolRun r = runTool(args, options);
            EXPECT_EQ(r.exitCode, refused ? 0 : 1) << r.err;
            if (refused) {
                EXPECT_EQ(r.err.find("*ERROR* " + path + ": " + place.refusal + "\n"), 0u) << r.err;
            } else {
                EXPECT_EQ(r.err.find("*ERROR*"), std::string::npos) << r.err;
                EXPECT_EQ(lineStartingWith(r.out, " 2 ").substr(0, kLevelColumn + 1),
                          std::string(" 2 docstore  | G"));
            }
            EXPECT_EQ(filesIn(fs::path(path).parent_path()), before);
        }
    }
}

// The store's names are text of any bytes: one with a NUL in it is never
// shown or used cut at the NUL, as another name ("HOST" for "HOST\0B").
TEST(StoreNames, ANameWithANulIsNeverCut) {
    const TempDir folder;
    const std::string path = folder.file("store.db");
    session(path, kSeededStore +
                      "INSERT INTO environments VALUES (2, 'Te' || char(0) || 'st', 0);"
                      "INSERT INTO systems VALUES ('Prod', 'HOST' || char(0) || 'B'),"
                      " ('Te' || char(0) || 'st', 'HOSTC')");
    ToolOptions options;
    options.env["VELOCAN_STORE"] = path;
    options.input = "y\n";
    for (const std::vector<std::string>& run :
         {std::vector<std::string>{"/CLR", "/WHATIF"}, {"/CLR"}}) {
        SCOPED_TRACE(run.back());
        const ToolRun r = runTool(run, options);
        EXPECT_NE(r.out.find("  Prod\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("     HOST\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("  Te\n"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("*ERROR* 123: "), std::string::npos) << r.err;
    }
}

constexpr uid_t kNobody = 65534;

// Where a first run creates a store, in the home of a user (nobody) whose
// folders root's run reaches: the path given, and the file that holds the
// store then, relative to the home.
struct NewPlace {
    const char* what;
    const char* storePath;
    const char* storeFile;
    std::vector<const char*> madeFolders;
    void (*prepare)(const std::string& home);
};

void nothingMore(const std::string&) {}
void userFolder(const std::string& home) {
    fs::create_directory(home + "/velocan");
    ASSERT_EQ(chown((home + "/velocan").c_str(), kNobody, kNobody), 0);
}
// A link to a store still to be made, as a dotfiles manager leaves one.
void danglingLink(const std::string& home) {
    userFolder(home);
    fs::create_symlink("velocan/store.db", home + "/link.db");
}

const NewPlace kNewPlaces[] = {
    {"folders the run makes",
     ".config/velocan/store.db",
     ".config/velocan/store.db",
     {".config", ".config/velocan"},
     nothingMore},
    {"a folder of the user's", "velocan/store.db", "velocan/store.db", {}, userFolder},
    {"a link to nothing in the user's folder", "link.db", "velocan/store.db", {}, danglingLink},
};

struct Owned {
    uid_t owner;
    gid_t group;
    unsigned mode;
    bool operator==(const Owned& o) const {
        return owner == o.owner && group == o.group && mode == o.mode;
    }
};
std::ostream& operator<<(std::ostream& out, const Owned& o) {
    return out << o.owner << ":" << o.group << " " << std::oct << o.mode << std::dec;
}
Owned ownedOf(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return {0, 0, 0};
    return {st.st_uid, st.st_gid, static_cast<unsigned>(st.st_mode & 07777)};
}

// Root's run on a user's store path (an Ansible task with VELOCAN_STORE
// under that user's home) leaves the user's store the user's: the file, its
// WAL and index 0600 and the folders it makes 0700, each with the owner of
// the folder that holds it, whatever root's umask and wherever a link
// points; the user's own run then changes the store.
TEST(NewStore, TakesItsModeAndTheOwnerOfTheFolderThatHoldsIt) {
    if (!runningAsRoot()) GTEST_SKIP() << "needs root, to create files in another user's folder";
    for (const NewPlace& place : kNewPlaces) {
        SCOPED_TRACE(place.what);
        const TempDir home;
        ASSERT_EQ(chown(home.path().c_str(), kNobody, kNobody), 0);
        place.prepare(home.path());
        ToolOptions options;
        options.program = "sh";
        options.env["VELOCAN_STORE"] = home.file(place.storePath);
        const ToolRun r =
            runTool({"-c", "umask 022; exec \"$@\"", "sh", toolPath(), "/SVC:4", "/KA:0"}, options);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err, "");
        for (const char* suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(ownedOf(home.file(place.storeFile) + suffix), (Owned{kNobody, kNobody, 0600}))
                << suffix;
        for (const char* folder : place.madeFolders)
            EXPECT_EQ(ownedOf(home.file(folder)), (Owned{kNobody, kNobody, 0700})) << folder;
        options.program = "setpriv";
        const ToolRun own = runTool(
            {"--reuid=65534", "--regid=65534", "--clear-groups", toolPath(), "/SVC:4", "/KA:1"},
            options);
        EXPECT_EQ(own.exitCode, 1) << own.err;
        EXPECT_EQ(own.err, "");
    }
}

// Stores that hold a baseline and that the user (nobody) cannot write, as a
// fleet's read-only image or a store root provisioned for a service leaves
// them: the path of the store, made holding `kOneOverride`.
struct ReadOnlyStore {
    const char* what;
    std::string (*make)(const TempDir& folder);
};

constexpr char kOneOverride[] =
    R"({"baseline": 1, "overrides": {"global": {"docstore": {"send_cache": 16384}}}})";
constexpr char kAnotherOverride[] =
    R"({"baseline": 1, "overrides": {"global": {"docstore": {"send_cache": 32768}}}})";

// The store made by root's apply, every file of it readable by all, in a
// folder that only root can write.
std::string storeHoldingTheBaseline(const TempDir& folder) {
    const std::string path = folder.file("store.db");
    ToolOptions options;
    options.env["VELOCAN_STORE"] = path;
    options.input = kOneOverride;
    EXPECT_EQ(runTool({"/APPLY:-"}, options).exitCode, 0);
    fs::permissions(folder.path(), fs::perms(0755));
    return path;
}
void readableByAll(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm"})
        if (fs::exists(path + suffix)) fs::permissions(path + suffix, fs::perms(0644));
}
void ownedByNobody(const std::string& folder) {
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
}

const ReadOnlyStore kReadOnlyStores[] = {
    {"a WAL store with -wal and -shm, in a folder the user cannot write",
     [](const TempDir& folder) {
         const std::string path = storeHoldingTheBaseline(folder);
         readableByAll(path);
         return path;
     }},
    {"a WAL store without -wal and -shm, in a folder the user cannot write",
     [](const TempDir& folder) {
         const std::string path = storeHoldingTheBaseline(folder);
         session(path, "PRAGMA wal_checkpoint(TRUNCATE)");
         readableByAll(path);
         return path;
     }},
    {"a WAL store with -wal and -shm that the user cannot write, in the user's folder",
     [](const TempDir& folder) {
         const std::string path = storeHoldingTheBaseline(folder);
         readableByAll(path);
         ownedByNobody(folder.path());
         return path;
     }},
    {"a store in the rollback journal that the user cannot write, in the user's folder",
     [](const TempDir& folder) {
         const std::string path = storeHoldingTheBaseline(folder);
         session(path, "PRAGMA journal_mode=DELETE");
         readableByAll(path);
         ownedByNobody(folder.path());
         return path;
     }},
    // The user may write the store's files, but where no -wal or -shm can be
    // made a change cannot be stored: the run says so in the store's words,
    // not in SQLite's.
    {"a WAL store the user can write, without -wal and -shm, in a folder the user cannot write",
     [](const TempDir& folder) {
         const std::string path = storeHoldingTheBaseline(folder);
         session(path, "PRAGMA wal_checkpoint(TRUNCATE)");
         ownedByNobody(path);
         return path;
     }},
    {"a WAL store the user can write, with its -wal but no -shm, in a folder the user cannot "
     "write",
     [](const TempDir& folder) {
         const std::string path = storeHoldingTheBaseline(folder);
         fs::remove(path + "-shm");
         ownedByNobody(path);
         ownedByNobody(path + "-wal");
         return path;
     }},
};

struct RunAsNobody {
    const char* what;
    std::vector<std::string> switches;
    const char* input;  // the baseline of "/APPLY:-", or the answer of /CLR
    int exitCode;
    const char* out;  // the whole of standard output, or with `outPart` a part of it
    bool outPart;
    const char* err;  // the whole of standard error
};

constexpr char kRefused[] = "*ERROR* {store}: the store can be read but not changed\n";

const RunAsNobody kRunsAsNobody[] = {
    {"an apply that finds the baseline held",
     {"/APPLY:-"},
     kOneOverride,
     0,
     "Baseline already holds.\n",
     false,
     ""},
    {"an apply in JSON that finds the baseline held",
     {"/APPLY:-", "/FO:JSON"},
     kOneOverride,
     0,
     R"("errors":[],"changes":[])",
     true,
     ""},
    {"an apply that would change the store",
     {"/APPLY:-"},
     kAnotherOverride,
     1,
     "",
     false,
     kRefused},
    {"an apply in JSON that would change the store",
     {"/APPLY:-", "/FO:JSON"},
     kAnotherOverride,
     1,
     R"("errors":[{"id":"store-read-only",)"
     R"("message":"{store}: the store can be read but not changed"}],"changes":[])",
     true,
     kRefused},
    {"a change of a service, shown as the store holds it",
     {"/SVC:2", "/SC:200"},
     "",
     0,
     " 2 docstore  | G10 |  16384 |   8192 |",
     true,
     kRefused},
    {"a confirmed clear", {"/CLR"}, "y\n", 1, "(Y/N) \n", true, kRefused},
};

std::string withStore(std::string text, const std::string& path) {
    const std::string mark = "{store}";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
        text.replace(at, mark.size(), path);
    return text;
}

// An apply is planned in a reading unit first: on a store it cannot write,
// one that already holds the document says so and succeeds, and a run that
// would change it (an apply, a change of a service, a clear) fails as the
// store's refusal; none writes a byte.
TEST(ReadOnlyStores, ARunThatChangesNothingSucceedsAndOneThatWouldChangeIsRefused) {
    if (!runningAsRoot()) GTEST_SKIP() << "needs root, to run the tool as a user who cannot write";
    for (const ReadOnlyStore& store : kReadOnlyStores) {
        SCOPED_TRACE(store.what);
        const TempDir folder;
        const std::string path = store.make(folder);
        const std::map<std::string, std::string> before = filesIn(folder.path());
        ToolOptions options;
        options.program = "setpriv";
        options.env["VELOCAN_STORE"] = path;
        for (const RunAsNobody& run : kRunsAsNobody) {
            SCOPED_TRACE(run.what);
            std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                             toolPath()};
            args.insert(args.end(), run.switches.begin(), run.switches.end());
            options.input = run.input;
            const ToolRun r = runTool(args, options);
            EXPECT_EQ(r.exitCode, run.exitCode) << r.err;
            const std::string out = withStore(run.out, path);
            if (run.outPart)
                EXPECT_NE(r.out.find(out), std::string::npos) << r.out;
            else
                EXPECT_EQ(r.out, out);
            EXPECT_EQ(r.err, withStore(run.err, path));
            EXPECT_EQ(filesIn(folder.path()), before);
        }
    }
}

}  // namespace
