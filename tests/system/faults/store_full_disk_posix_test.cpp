// The built tool on a store whose disk is full: a small tmpfs mounted in a
// private mount namespace, so that nothing else on the machine fills up. The
// run says so, shows what the store holds with no change marked (a clear
// lists no system), and leaves the store whole and as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/keepalive_sysroot.h"
#include "support/report_text.h"
#include "support/store_location.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"
#include "support/tool_text.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Copies the store onto a fresh tmpfs at `mountPoint`, fills the rest of it,
// runs the tool with `switches` and `input` there, and copies the store back
// out to `out`, beside the run's output, error and exit code, and the names
// the disk held after the run (in `out`/files).
ToolRun runOnFullDisk(const StoreLocation& seed, const std::string& mountPoint,
                      const std::string& out, const std::string& switches,
                      const std::string& input) {
    ToolOptions options;
    options.program = "unshare";
    options.env["VELOCAN_STORE"] = mountPoint + "/store.db";
    const std::string script =
        "set -u; mount -t tmpfs -o size=512k tmpfs \"$1\" || exit 99; "
        "cp \"$2\" \"$2-wal\" \"$2-shm\" \"$1\"/ || exit 98; "
        "dd if=/dev/zero of=\"$1/filler\" bs=4096 2>/dev/null; "
        "printf '%s' \"$5\" | \"$3\" $4 >\"$6/out\" 2>\"$6/err\"; echo $? >\"$6/rc\"; "
        "ls -A \"$1\" >\"$6/files\"; cp \"$1\"/store.db* \"$6\"/";
    runTool({"-m", "--", "sh", "-c", script, "sh", mountPoint, seed.path(), toolPath(), switches,
             input, out},
            options);
    ToolRun run;
    run.out = readFile(out + "/out");
    run.err = readFile(out + "/err");
    const std::string rc = readFile(out + "/rc");
    run.exitCode = rc.empty() ? -1 : std::stoi(rc);
    return run;
}

std::string queryOne(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    std::string text;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK)
        while (sqlite3_step(stmt) == SQLITE_ROW)
            text += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)) + std::string("\n");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return text;
}

TEST(StoreOnAFullDisk, TheRunSaysSoAndTheStoreStaysAsItWas) {
    ToolOptions probe;
    probe.program = "unshare";
    if (!runningAsRoot() || runTool({"-m", "true"}, probe).exitCode != 0)
        GTEST_SKIP() << "needs root and unshare, to mount a small tmpfs of its own";
    StoreLocation seed;
    ASSERT_TRUE(seed.addEnvironment("Prod", {"HOSTA"}, true));
    ASSERT_EQ(runTool({"/SVC:ALL", "/SC:100"}, seed.runOptions()).exitCode, 18);
    const std::string overridesBefore = queryOne(seed.path(), "SELECT hex(record) FROM overrides");

    // A baseline that changes every override the store holds.
    TempDir documents;
    const std::string baseline = documents.file("baseline.json");
    std::ofstream(baseline) << R"({"baseline": 1, "overrides": {"global": {"4": {}},)"
                            << R"( "systems": {"HOSTA": {"7": {"send_cache": 123456}}}}})";

    struct Case {
        const char* what;
        std::string switches;
        const char* input;
        int exitCode;
        bool report;
        bool silent = false;               // nothing at all on standard output
        std::vector<std::string> parts{};  // parts that standard output holds
    };
    const Case cases[] = {
        {"a change", "/SVC:ALL /SC:12345", "", 0, true},
        {"a clear", "/CLR", "y\n", 1, false},
        // An apply that cannot commit shows no change and no summary.
        {"an apply", "/APPLY:" + baseline, "", 1, false, true},
        // Its document says that nothing changed, and why.
        {"an apply in JSON",
         "/APPLY:" + baseline + " /FO:JSON",
         "",
         1,
         false,
         false,
         {R"("changes":[])", R"("changed":false)", R"("id":"store-write-failed")"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir mountPoint, out;
        const ToolRun r = runOnFullDisk(seed, mountPoint.path(), out.path(), c.switches, c.input);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, "*ERROR* " + mountPoint.path() + "/store.db: database or disk is full\n");
        if (c.report) {
            const std::vector<std::string> rows = serviceRows(r.out);
            ASSERT_EQ(rows.size(), 19u) << r.out;
            for (uint32_t id = 1; id < 19; ++id) {
                EXPECT_EQ(rows[id].substr(kLevelColumn, 1), "G") << rows[id];
                EXPECT_EQ(rows[id].substr(kSendCacheMarker, 7), "    100") << rows[id];
                EXPECT_EQ(markersIn(rows[id]), "        ") << rows[id];
            }
        }
        // Nothing was removed, so no system is listed.
        EXPECT_EQ(r.out.find("HOSTA"), std::string::npos) << r.out;
        if (c.silent) {
            EXPECT_EQ(r.out, "");
        }
        for (const std::string& part : c.parts)
            EXPECT_NE(r.out.find(part), std::string::npos) << r.out;
        const std::string after = out.file("store.db");
        EXPECT_EQ(queryOne(after, "PRAGMA integrity_check"), "ok\n");
        EXPECT_EQ(queryOne(after, "SELECT hex(record) FROM overrides"), overridesBefore);
    }
}

// An export into a file on a full disk fails as its first write does, and
// leaves neither the file nor its temporary file: what was written of the
// document before the disk filled goes with it.
TEST(StoreOnAFullDisk, AnExportIntoAFileSaysSoAndLeavesNoFile) {
    ToolOptions probe;
    probe.program = "unshare";
    if (!runningAsRoot() || runTool({"-m", "true"}, probe).exitCode != 0)
        GTEST_SKIP() << "needs root and unshare, to mount a small tmpfs of its own";
    StoreLocation seed;
    ASSERT_TRUE(seed.addEnvironment("Prod", {"HOSTA"}, true));
    ASSERT_EQ(runTool({"/SVC:ALL", "/SC:100"}, seed.runOptions()).exitCode, 18);
    TempDir mountPoint, out;
    const std::string file = mountPoint.path() + "/baseline.json";
    const ToolRun r = runOnFullDisk(seed, mountPoint.path(), out.path(), "/EXPORT:" + file, "");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    const std::string prefix = "*ERROR* " + file + ".";
    const std::string suffix = ".tmp: No space left on device\n";
    EXPECT_EQ(r.err.substr(0, prefix.size()), prefix) << r.err;
    EXPECT_GE(r.err.size(), prefix.size() + suffix.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), suffix.size())), suffix) << r.err;
    EXPECT_EQ(readFile(out.file("files")), "filler\nstore.db\nstore.db-shm\nstore.db-wal\n");
}

}  // namespace
