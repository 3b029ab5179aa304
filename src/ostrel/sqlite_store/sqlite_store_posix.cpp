// The override store on POSIX: one SQLite database file whose tables are a
// contract with administrators (they provision environments and systems with
// the sqlite3 tool), so the store only ever reads those tables as they are and
// creates them in a database that holds no table at all.
//
// The store is made of the pieces of this folder, each handed what it needs:
// the file and its folders before SQLite opens it (store_file), SQLite's
// layer to the operating system (vfs), the connection and its waits for a
// lock (connection), the units of work and their durability (unit_of_work),
// the tables and their check (schema), and every query (queries).
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "connection_posix.h"
#include "os/lock_wait.h"
#include "os/startup_environment.h"
#include "ostrel/override_store.h"
#include "ostrel/results.h"
#include "queries_posix.h"
#include "schema_posix.h"
#include "store_file_posix.h"
#include "unit_of_work_posix.h"
#include "vfs_posix.h"

namespace sqlite_store {

namespace {

// The store as the client library's interface presents it. The queries go
// before the connection closes.
class SqliteStore : public OverrideStore {
  public:
    SqliteStore(std::string path, CreatedPlaces created, std::chrono::seconds lockWait,
                std::ostream& notices)
        : connection_(std::move(path), lockWait, notices),
          queries_(connection_),
          schema_(connection_),
          unit_(connection_, queries_, schema_, std::move(created)) {}

    bool open(const FileFacts& facts, std::string& reason) { return unit_.open(facts, reason); }

    std::string where() const override { return connection_.path(); }
    std::string lastFailure() const override { return connection_.lastFailure(); }
    uint32_t begin(UnitKind kind) override { return unit_.begin(kind); }
    uint32_t commit() override { return unit_.endUnit(); }
    bool rollback() override { return unit_.rollback(); }
    bool undoesChanges() const override { return true; }

    // A file without the tables answers as an empty store (see
    // UnitOfWork::readsAsEmpty); a changing unit has created them.
    uint32_t readOverride(const std::string& system, const std::string& service,
                          StoredRecord& record, bool& found) override {
        found = false;
        if (unit_.readsAsEmpty()) return results::kOk;
        return queries_.readOverride(system, service, record, found);
    }
    uint32_t writeOverride(const std::string& system, const std::string& service,
                           const StoredRecord& record) override {
        return queries_.writeOverride(system, service, record);
    }
    uint32_t removeOverride(const std::string& system, const std::string& service) override {
        return queries_.removeOverride(system, service);
    }
    uint32_t removeAllOverrides() override {
        if (unit_.readsAsEmpty()) return results::kOk;
        return queries_.removeAllOverrides();
    }
    uint32_t overrideKeys(std::vector<OverrideKey>& keys) override {
        keys.clear();
        if (unit_.readsAsEmpty()) return results::kOk;
        return queries_.overrideKeys(keys);
    }
    uint32_t eachOverride(const TakeOverride& take) override {
        if (unit_.readsAsEmpty()) return results::kOk;
        return queries_.eachOverride(take);
    }
    uint32_t activeEnvironment(std::string& name) override {
        name.clear();
        if (unit_.readsAsEmpty()) return results::kOk;
        return queries_.activeEnvironment(name);
    }
    uint32_t environmentNames(std::vector<std::string>& names) override {
        names.clear();
        if (unit_.readsAsEmpty()) return results::kOk;
        return queries_.environmentNames(names);
    }
    uint32_t systemNames(const std::string& environment, std::vector<std::string>& names) override {
        names.clear();
        if (unit_.readsAsEmpty()) return results::kNotFound;
        return queries_.systemNames(environment, names);
    }
    uint32_t systemInEnvironment(const std::string& environment, const std::string& system,
                                 bool& exists) override {
        exists = false;
        if (unit_.readsAsEmpty()) return results::kOk;
        return queries_.systemInEnvironment(environment, system, exists);
    }

  private:
    Connection connection_;
    Queries queries_;
    Schema schema_;
    UnitOfWork unit_;
};

}  // namespace

}  // namespace sqlite_store

namespace {

std::string valueOr(const std::optional<std::string>& value) { return value.value_or(""); }

}  // namespace

StoreSettings platformStoreSettings(const StartupEnvironment& env) {
    StoreSettings settings;
    settings.lockWait = lockWaitLimit(env.storeWait);
    std::string path = valueOr(env.store);
    if (!path.empty()) {
        settings.location = path;
        return settings;
    }
    // A relative XDG_CONFIG_HOME is not a place, as the XDG rules say.
    std::string config = valueOr(env.configHome);
    if (config.empty() || config.front() != '/') {
        const std::string home = valueOr(env.home);
        if (home.empty()) return settings;
        config = home + "/.config";
    }
    settings.location = config + "/velocan/store.db";
    return settings;
}

std::unique_ptr<OverrideStore> openPlatformStore(const StoreSettings& settings,
                                                 std::ostream& notices, std::string& error) {
    using namespace sqlite_store;
    configureSqlite();
    const std::string& path = settings.location;
    if (path.empty()) {
        error = "override store: neither VELOCAN_STORE, XDG_CONFIG_HOME nor HOME is set";
        return nullptr;
    }
    std::string reason;
    std::vector<std::string> created;
    std::string createdIn;
    FileFacts facts;
    if (!createFolders(folderOf(path), created, reason) || !inspectFile(path, facts, reason) ||
        (!facts.exists && !createPrivateFile(path, createdIn, reason))) {
        error = path + ": " + reason;
        return nullptr;
    }
    auto store = std::make_unique<SqliteStore>(path, CreatedPlaces(createdIn, std::move(created)),
                                               settings.lockWait, notices);
    if (!store->open(facts, reason)) {
        error = path + ": " + reason;
        return nullptr;
    }
    return store;
}
