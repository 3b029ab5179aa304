// What the built tool makes durable, and how, as strace sees the static
// tool's calls: the syncs of the SQLite store's WAL and of the folders that
// list a new store, and the keepalive file's write, sync, rename and the sync
// of its folder; and the runs that have nothing to change, which sync and
// rewrite nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/keepalive_sysroot.h"
#include "support/store_location.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"

namespace fs = std::filesystem;

namespace {

// The calls a run of the tool made, each as strace shows it with the paths
// of its file descriptors (`-y`): "fdatasync(4</x/store.db-wal>) = 0".
class Trace {
  public:
    Trace(const std::vector<std::string>& switches, const ToolOptions& given) {
        const TempDir dir;
        ToolOptions options = given;
        options.program = "strace";
        // LeakSanitizer cannot work under ptrace: in a sanitizer build the
        // untraced runs look for leaks.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        options.env["ASAN_OPTIONS"] =
            std::string(sanitizer ? sanitizer : "") + (sanitizer ? ":" : "") + "detect_leaks=0";
        std::vector<std::string> args = {
            "-f",
            "-qq",
            "-y",
            "-o",
            dir.file("trace"),
            "-e",
            "trace=fsync,fdatasync,sync_file_range,syncfs,rename,renameat,renameat2,openat,mkdir,"
            "mkdirat,unlink,unlinkat,pwrite64,write",
            toolPath()};
        args.insert(args.end(), switches.begin(), switches.end());
        run_ = runTool(args, options);
        std::istringstream lines(readFile(dir.file("trace")));
        for (std::string line; std::getline(lines, line);)
            calls_.push_back(line.substr(line.find_first_not_of("0123456789 ")));
    }

    const ToolRun& run() const { return run_; }
    // The paths synced, in order.
    std::vector<std::string> syncs() const {
        std::vector<std::string> paths;
        for (const std::string& call : calls_)
            if (isSync(call)) paths.push_back(fdPath(call));
        return paths;
    }
    // Where the first call that starts with `start` and holds `text` stands;
    // calls().size() when there is none.
    size_t find(const std::string& start, const std::string& text) const {
        for (size_t i = 0; i < calls_.size(); ++i)
            if (calls_[i].rfind(start, 0) == 0 && calls_[i].find(text) != std::string::npos)
                return i;
        return calls_.size();
    }
    // Where the last sync of `path` stands; calls().size() when there is none.
    size_t lastSyncOf(const std::string& path) const {
        for (size_t i = calls_.size(); i-- > 0;)
            if (isSync(calls_[i]) && fdPath(calls_[i]) == path) return i;
        return calls_.size();
    }
    const std::vector<std::string>& calls() const { return calls_; }
    std::string text() const {
        std::string all;
        for (const std::string& call : calls_) all += call + "\n";
        return all;
    }

  private:
    static bool isSync(const std::string& call) {
        for (const char* name : {"fsync(", "fdatasync(", "sync_file_range(", "syncfs("})
            if (call.rfind(name, 0) == 0) return true;
        return false;
    }
    // The path of the call's first file descriptor.
    static std::string fdPath(const std::string& call) {
        const size_t open = call.find('<');
        const size_t close = call.find(">)", open);
        return open == std::string::npos || close == std::string::npos
                   ? std::string()
                   : call.substr(open + 1, close - open - 1);
    }

    ToolRun run_;
    std::vector<std::string> calls_;
};

// Every file in `folder` with its inode, as the folder lists them.
std::vector<std::pair<std::string, ino_t>> listing(const std::string& folder) {
    std::vector<std::pair<std::string, ino_t>> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        struct stat st;
        stat(entry.path().c_str(), &st);
        files.emplace_back(entry.path().filename(), st.st_ino);
    }
    std::sort(files.begin(), files.end());
    return files;
}

class StoreDurability : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(location.addEnvironment("Prod", {"HOSTA"}, true));
        ASSERT_EQ(runTool({"/SVC:4", "/SC:200"}, location.runOptions()).exitCode, 1);
    }
    std::string wal() const { return location.path() + "-wal"; }

    StoreLocation location;
};

// A committed change is on disk once the WAL that holds it is synced: one
// sync, the least that keeps the promise, and no other file made, renamed or
// removed.
TEST_F(StoreDurability, AChangingRunOnAnExistingStoreSyncsItsWalOnce) {
    const auto before = listing(fs::path(location.path()).parent_path());
    const Trace changing({"/SVC:4,5", "/SC:300"}, location.runOptions());
    ASSERT_EQ(changing.run().exitCode, 2) << changing.run().err;
    EXPECT_EQ(changing.syncs(), std::vector<std::string>{wal()}) << changing.text();
    EXPECT_EQ(listing(fs::path(location.path()).parent_path()), before);
    EXPECT_EQ(changing.find("unlink", ""), changing.calls().size()) << changing.text();
    EXPECT_EQ(changing.find("rename", ""), changing.calls().size()) << changing.text();
}

// A run whose writes would only store what the store already holds writes
// nothing to the WAL and syncs nothing.
TEST_F(StoreDurability, ARunThatChangesNothingWritesAndSyncsNothing) {
    const std::vector<std::vector<std::string>> runs = {
        {"/SVC:4", "/SC:200"},   // the value it holds
        {"/SVC:4"},              // a report
        {"/SVC:6", "/RMV"},      // a removal of what is not there
        {"/SVC:4", "/SETTO:4"},  // a copy of what it holds onto itself
    };
    for (const auto& switches : runs) {
        SCOPED_TRACE(switches.front() + " " + switches.back());
        const Trace unchanged(switches, location.runOptions());
        EXPECT_EQ(unchanged.run().err, "");
        EXPECT_EQ(unchanged.syncs(), std::vector<std::string>()) << unchanged.text();
        EXPECT_EQ(unchanged.find("pwrite64", "<" + wal() + ">"), unchanged.calls().size())
            << unchanged.text();
    }
}

// The WAL and its index stay between runs: no run creates or removes them.
TEST_F(StoreDurability, AFewWritingRunsLeaveTheWalInPlace) {
    const std::string folder = fs::path(location.path()).parent_path();
    const auto before = listing(folder);
    ASSERT_EQ(before.size(), 3u) << "the database, its WAL and its index";
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(
            runTool({"/SVC:4", "/SC:" + std::to_string(300 + i)}, location.runOptions()).exitCode,
            1);
        EXPECT_EQ(listing(folder), before) << "after run " << i;
    }
}

// A new store file is durable once each folder that lists it, or lists a
// folder the run made for it, is synced after it was made.
TEST(NewStoreDurability, TheFoldersThatListANewStoreAreSynced) {
    const struct {
        const char* what;
        const char* name;
        std::vector<const char*> madeFolders;
    } cases[] = {
        {"a store in a folder that exists", "store.db", {}},
        {"a store in folders the run makes", "a/b/store.db", {"a", "a/b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        ToolOptions options;
        options.env["VELOCAN_STORE"] = dir.file(c.name);
        const Trace first({"/SVC:4", "/SC:300"}, options);
        ASSERT_EQ(first.run().exitCode, 1) << first.run().err;
        const size_t created = first.find("openat", dir.file(c.name) + "\", O_RDWR|O_CREAT");
        ASSERT_LT(created, first.calls().size()) << first.text();
        const std::string storeFolder = fs::path(dir.file(c.name)).parent_path();
        EXPECT_GT(first.lastSyncOf(storeFolder), created) << first.text();
        EXPECT_LT(first.lastSyncOf(storeFolder), first.calls().size()) << first.text();
        for (const char* made : c.madeFolders) {
            const std::string parent = fs::path(dir.file(made)).parent_path();
            // By its path, or by its name in its parent, open.
            size_t mkdir = first.find("mkdir", "\"" + dir.file(made) + "\"");
            if (mkdir == first.calls().size())
                mkdir = first.find(
                    "mkdirat", "<" + parent + ">, \"" + fs::path(made).filename().string() + "\"");
            ASSERT_LT(mkdir, first.calls().size()) << first.text();
            EXPECT_GT(first.lastSyncOf(parent), mkdir) << parent << "\n" << first.text();
            EXPECT_LT(first.lastSyncOf(parent), first.calls().size()) << parent;
        }
    }
}

const char kPersisted[] = "60-velocan-keepalive.conf";
const char kTemporary[] = ".60-velocan-keepalive.conf.new";

// A new pair goes to disk as a whole file: the temporary file is synced
// before it is renamed over the old one, and the folder after, so that the
// rename itself is on disk; a removal of the file syncs the folder.
TEST(KeepaliveDurability, ANewPairIsSyncedBeforeItsRenameAndItsFolderAfter) {
    const KeepaliveSysroot sysroot;
    const std::string folder = sysroot.persistFolder();
    const Trace changing({"/MKA:5,600"}, sysroot.runOptions());
    ASSERT_EQ(changing.run().exitCode, 0) << changing.run().err;
    EXPECT_EQ(changing.syncs(), (std::vector<std::string>{folder + "/" + kTemporary, folder}))
        << changing.text();
    const size_t renamed = changing.find("rename", kTemporary);
    ASSERT_LT(renamed, changing.calls().size()) << changing.text();
    EXPECT_LT(changing.lastSyncOf(folder + "/" + kTemporary), renamed);
    EXPECT_GT(changing.lastSyncOf(folder), renamed);

    const Trace removing({"/MKA", "/DFLT"}, sysroot.runOptions());
    ASSERT_EQ(removing.run().exitCode, 0) << removing.run().err;
    EXPECT_EQ(sysroot.persisted(), std::nullopt);
    const size_t removed = removing.find("unlink", std::string("\"") + kPersisted + "\"");
    ASSERT_LT(removed, removing.calls().size()) << removing.text();
    EXPECT_EQ(removing.syncs(), std::vector<std::string>{folder}) << removing.text();
    EXPECT_GT(removing.lastSyncOf(folder), removed);
}

// The pair in force already: the file is not touched at all (same inode,
// same time of change), and nothing is synced.
TEST(KeepaliveDurability, APairAlreadyInForceLeavesTheFileUntouched) {
    const KeepaliveSysroot sysroot;
    ASSERT_EQ(runTool({"/MKA:5,600"}, sysroot.runOptions()).exitCode, 0);
    const std::string file = sysroot.persistFolder() + "/" + kPersisted;
    struct stat before, after;
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    const Trace again({"/MKA:5,600"}, sysroot.runOptions());
    ASSERT_EQ(again.run().exitCode, 0) << again.run().err;
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(again.syncs(), std::vector<std::string>()) << again.text();
    EXPECT_EQ(again.find("rename", ""), again.calls().size()) << again.text();
    EXPECT_EQ(again.find("openat", kTemporary), again.calls().size()) << again.text();
}

}  // namespace
