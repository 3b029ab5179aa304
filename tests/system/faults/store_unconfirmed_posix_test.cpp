// The built tool whose commit fails on its way to the disk, the fault
// injected with strace on the calls to the store's WAL (strace reaches the
// static tool, where a preloaded library cannot). When the sync after the
// commit's frames fails, the frames may be stored all the same: the run reads
// the store afresh and claims exactly what it holds. When the frames
// themselves cannot be written, nothing is stored and nothing is claimed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/report_text.h"
#include "support/sqlite_reading.h"
#include "support/store_location.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"
#include "support/tool_text.h"
#include "support/traced_run.h"

namespace {

struct Fault {
    const char* what;
    const char* inject;
    bool stored;  // the store holds the run's changes afterwards
};

const Fault kFaults[] = {
    {"the commit's sync fails", "fdatasync:error=EIO:when=1", true},
    {"the commit's first frame cannot be written", "pwrite64:error=EIO:when=1", false},
};

ToolRun runWithFault(const StoreLocation& location, const Fault& fault,
                     const std::vector<std::string>& switches, const std::string& input = "") {
    ToolOptions options = location.runOptions();
    options.program = "strace";
    allowTracing(options);
    options.input = input;
    std::vector<std::string> args = {"-f",      "-qq",
                                     "-o",      "/dev/null",
                                     "-P",      location.path() + "-wal",
                                     "-e",      std::string("inject=") + fault.inject,
                                     toolPath()};
    args.insert(args.end(), switches.begin(), switches.end());
    return runTool(args, options);
}

std::string errorLineOf(const StoreLocation& location, const Fault& fault) {
    return "*ERROR* " + location.path() + ": " +
           (fault.stored ? "the store could not confirm its write to disk: " : "") +
           "disk I/O error\n";
}

class UnconfirmedCommit : public ::testing::Test {
  protected:
    StoreLocation location;

    void SetUp() override {
        ASSERT_TRUE(location.addEnvironment("Prod", {"HOSTA"}, true));
        ASSERT_EQ(runTool({"/SVC:ALL", "/SC:100"}, location.runOptions()).exitCode, 18);
    }
};

TEST_F(UnconfirmedCommit, AChangeIsCountedAndMarkedExactlyWhenItIsStored) {
    std::string held = "100";
    int value = 700;
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.what);
        const std::string asked = std::to_string(++value);
        const ToolRun r = runWithFault(location, fault, {"/SVC:ALL", "/SC:" + asked});
        if (fault.stored) held = asked;
        EXPECT_EQ(r.exitCode, fault.stored ? 18 : 0);
        EXPECT_EQ(r.err, errorLineOf(location, fault));
        const std::vector<std::string> rows = serviceRows(r.out);
        ASSERT_EQ(rows.size(), 19u) << r.out;
        for (uint32_t id = 1; id < 19; ++id)
            EXPECT_EQ(rows[id].substr(kSendCacheMarker, 7), (fault.stored ? "*   " : "    ") + held)
                << rows[id];
        // The next run finds what this one claimed.
        const std::string next =
            lineStartingWith(runTool({"/SVC:4"}, location.runOptions()).out, " 4 ");
        EXPECT_EQ(next.substr(kSendCacheMarker, 7), "    " + held);
    }
}

// An apply shows its change lines and counts them exactly when the commit
// stored them; either way it exits 1 with the store's error line.
TEST_F(UnconfirmedCommit, AnApplyShowsItsChangesExactlyWhenTheyAreStored) {
    TempDir documents;
    const std::string baseline = documents.file("baseline.json");
    int value = 9000;
    for (const Fault* fault : {&kFaults[1], &kFaults[0]}) {
        SCOPED_TRACE(fault->what);
        std::ofstream(baseline, std::ios::trunc)
            << R"({"baseline": 1, "overrides": {"global": {"4": {"send_cache": )" << ++value
            << "}}}}";
        const std::vector<std::string> before = overrideLines(location.contents());
        const ToolRun r = runWithFault(location, *fault, {"/APPLY:" + baseline});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, errorLineOf(location, *fault));
        EXPECT_EQ(r.out.find("global  4 sqlhost   changed: send_cache ") != std::string::npos,
                  fault->stored)
            << r.out;
        EXPECT_EQ(r.out.find("Baseline"), std::string::npos) << r.out;
        const std::vector<std::string> after = overrideLines(location.contents());
        EXPECT_EQ(after == before, !fault->stored);
        if (fault->stored) {
            EXPECT_EQ(after.size(), 1u);
        }
    }
}

// The apply's document claims what the store holds: a commit whose frames
// are not stored lists no change and says nothing changed; one whose frames
// are stored but unconfirmed lists them, and says so.
TEST_F(UnconfirmedCommit, AnApplysDocumentSaysChangedExactlyWhenTheCommitStoredIt) {
    TempDir documents;
    const std::string baseline = documents.file("baseline.json");
    int value = 9100;
    for (const Fault* fault : {&kFaults[1], &kFaults[0]}) {
        SCOPED_TRACE(fault->what);
        std::ofstream(baseline, std::ios::trunc)
            << R"({"baseline": 1, "overrides": {"global": {"4": {"send_cache": )" << ++value
            << "}}}}";
        const ToolRun r = runWithFault(location, *fault, {"/APPLY:" + baseline, "/FO:JSON"});
        EXPECT_EQ(r.exitCode, 1);
        const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_TRUE(doc.is_object()) << r.out;
        EXPECT_EQ(doc["changed"], fault->stored);
        // The baseline's one change and the removals of the 17 other overrides.
        EXPECT_EQ(doc["changes"].size(), fault->stored ? 18u : 0u) << doc["changes"];
        ASSERT_EQ(doc["errors"].size(), 1u) << doc["errors"];
        EXPECT_EQ(doc["errors"][0]["id"],
                  fault->stored ? "store-unconfirmed" : "store-write-failed");
    }
}

TEST_F(UnconfirmedCommit, AClearListsWhatItRemovedExactlyWhenItIsStored) {
    // The fault that stores nothing first, so that the second clear still
    // has overrides to remove.
    for (const Fault* fault : {&kFaults[1], &kFaults[0]}) {
        SCOPED_TRACE(fault->what);
        const std::vector<std::string> before = overrideLines(location.contents());
        ASSERT_EQ(before.size(), 18u);
        const ToolRun r = runWithFault(location, *fault, {"/CLR"}, "y\n");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, errorLineOf(location, *fault));
        EXPECT_EQ(r.out.find("     HOSTA\n") != std::string::npos, fault->stored) << r.out;
        EXPECT_EQ(overrideLines(location.contents()),
                  fault->stored ? std::vector<std::string>{} : before);
    }
}

// A unit whose first change is a no-op (a removal of an override that is not
// there) is settled by its first real change: when the commit's frames are
// not stored, nothing is claimed, however true the no-op reads afterwards.
TEST_F(UnconfirmedCommit, AUnitWhoseFirstChangeIsANoOpIsSettledByItsFirstRealChange) {
    ASSERT_EQ(runTool({"/SVC:1", "/RMV"}, location.runOptions()).exitCode, 1);
    for (const Fault* fault : {&kFaults[1], &kFaults[0]}) {
        SCOPED_TRACE(fault->what);
        const ToolRun r = runWithFault(location, *fault, {"/SVC:1,2", "/RMV"});
        EXPECT_EQ(r.err, errorLineOf(location, *fault));
        EXPECT_EQ(r.exitCode, fault->stored ? 2 : 0);
        EXPECT_EQ(markersIn(lineStartingWith(r.out, " 2 ")),
                  fault->stored ? "********" : "        ");
        const std::string next =
            lineStartingWith(runTool({"/SVC:2"}, location.runOptions()).out, " 2 ");
        EXPECT_EQ(next.substr(kLevelColumn, 1), fault->stored ? " " : "G");
    }
}

}  // namespace

// In the JSON format a commit so settled as stored is the error
// store-unconfirmed, with what was stored counted; one that stored nothing
// is another error and counts nothing. Either way the run exits 1.
TEST_F(UnconfirmedCommit, TheJsonDocumentSaysWhetherTheChangeIsStored) {
    const std::string unconfirmed = "\"id\":\"store-unconfirmed\"";
    int value = 800;
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.what);
        const ToolRun r = runWithFault(location, fault,
                                       {"/SVC:ALL", "/SC:" + std::to_string(++value), "/FO:JSON"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out.find(unconfirmed) != std::string::npos, fault.stored) << r.out;
        EXPECT_NE(r.out.find(fault.stored ? "\"handled\":18" : "\"handled\":0"), std::string::npos)
            << r.out;
    }
    const ToolRun clear = runWithFault(location, kFaults[0], {"/CLR", "/FO:JSON"}, "y\n");
    EXPECT_EQ(clear.exitCode, 1);
    EXPECT_NE(clear.out.find(unconfirmed), std::string::npos) << clear.out;
    EXPECT_NE(clear.out.find("\"overrides_removed\":18"), std::string::npos) << clear.out;
    EXPECT_EQ(overrideLines(location.contents()), std::vector<std::string>{});
}

namespace {

void session(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// Where a run creates a name in the store's folder: the store itself, the
// rollback journal and WAL of the switch to WAL, a WAL that an sqlite3
// session closing last removed.
struct NewName {
    const char* what;
    void (*prepare)(const std::string& path);
};

const NewName kNewNames[] = {
    {"a new store in a folder that exists", [](const std::string&) {}},
    {"the DDL's store, switched to WAL",
     [](const std::string& path) { session(path, kProductSchema); }},
    {"a WAL store whose WAL an sqlite3 session removed",
     [](const std::string& path) {
         ToolOptions options;
         options.env["VELOCAN_STORE"] = path;
         ASSERT_EQ(runTool({"/SVC:4", "/SC:100"}, options).exitCode, 1);
         session(path, "PRAGMA wal_checkpoint(TRUNCATE)");
         ASSERT_FALSE(std::filesystem::exists(path + "-wal"));
     }},
};

// A folder whose sync fails after a run created a name in it: the change is
// stored and counted, and the run says that the store could not confirm its
// write to disk, in the JSON format as store-unconfirmed.
TEST(UnconfirmedFolder, AFailedSyncOfTheFolderThatListsANewNameIsSaid) {
    for (const NewName& name : kNewNames) {
        for (const bool json : {false, true}) {
            SCOPED_TRACE(std::string(name.what) + (json ? ", JSON" : ""));
            const TempDir folder;
            const std::string path = folder.file("store.db");
            name.prepare(path);
            ToolOptions options;
            options.env["VELOCAN_STORE"] = path;
            options.program = "strace";
            allowTracing(options);
            std::vector<std::string> args = {
                "-f",       "-qq",         "-o",     "/dev/null",
                "-P",       folder.path(), "-e",     "inject=fsync,fdatasync:error=EIO",
                toolPath(), "/SVC:4",      "/SC:300"};
            if (json) args.push_back("/FO:JSON");
            const ToolRun r = runTool(args, options);
            const std::string reason = path +
                                       ": the store could not confirm its write to disk: cannot "
                                       "sync folder " +
                                       folder.path() + ": Input/output error";
            if (json) {
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_NE(r.out.find("{\"id\":\"store-unconfirmed\",\"message\":\"" + reason),
                          std::string::npos)
                    << r.out;
                EXPECT_NE(r.out.find("\"handled\":1"), std::string::npos) << r.out;
            } else {
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_EQ(r.err, "*ERROR* " + reason + "\n");
                EXPECT_EQ(lineStartingWith(r.out, " 4 ").substr(kSendCacheMarker, 7), "*   300");
            }
            options.program.clear();
            const ToolRun next = runTool({"/SVC:4"}, options);
            EXPECT_EQ(lineStartingWith(next.out, " 4 ").substr(kSendCacheMarker, 7), "    300");
        }
    }
}

}  // namespace

namespace {

// The stores whose change begins in a rollback journal.
const NewName kJournalled[] = {
    {"the DDL's store, whose switch to WAL is written through one",
     [](const std::string& path) { session(path, kProductSchema); }},
    {"a new store, whose first transaction is", [](const std::string&) {}},
};

// Where the first line of the traced run's log that holds `what` begins.
size_t lineWith(const std::string& log, const std::string& what) {
    const size_t at = log.find(what);
    return at == std::string::npos ? at : log.rfind('\n', at) + 1;
}

// The name of a rollback journal must reach the disk before the journal is
// relied on: the folder is synced as soon as the journal is created, and a
// failure of that sync is said as for a WAL's. The trace shows which name's
// sync was the one that failed.
TEST(UnconfirmedFolder, AFailedSyncAfterARollbackJournalIsCreatedIsSaid) {
    for (const NewName& name : kJournalled) {
        SCOPED_TRACE(name.what);
        const TempDir folder;
        const std::string path = folder.file("store.db");
        name.prepare(path);
        ToolOptions options;
        options.env["VELOCAN_STORE"] = path;
        options.program = "strace";
        allowTracing(options);
        const std::string log = folder.file("trace.log");
        const ToolRun r =
            runTool({"-f", "-qq", "-o", log, "-P", folder.path(), "-P", path + "-journal", "-P",
                     path + "-wal", "-e", "trace=openat,fsync,fdatasync", "-e",
                     "inject=fsync:error=EIO:when=1", toolPath(), "/SVC:4", "/SC:300"},
                    options);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "*ERROR* " + path +
                             ": the store could not confirm its write to disk: cannot sync "
                             "folder " +
                             folder.path() + ": Input/output error\n");
        const std::string trace = readFile(log);
        const size_t journal = lineWith(trace, "store.db-journal\", O_RDWR|O_CREAT");
        const size_t failed = lineWith(trace, "(INJECTED)");
        const size_t wal = lineWith(trace, "store.db-wal\"");
        EXPECT_NE(journal, std::string::npos) << trace;
        EXPECT_LT(journal, failed) << trace;
        EXPECT_LT(failed, wal) << trace;
        options.program.clear();
        const ToolRun next = runTool({"/SVC:4"}, options);
        EXPECT_EQ(lineStartingWith(next.out, " 4 ").substr(kSendCacheMarker, 7), "    300");
    }
}

}  // namespace
