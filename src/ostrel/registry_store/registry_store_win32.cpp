// The override store on Windows: keys and values under HKEY_CURRENT_USER, in
// the layout that administrators provision with `reg add`. The registry gives
// case-insensitive names and atomic single-value writes; each write is one
// RegSetValueEx.
//
// Units of work: the registry has no transactions, so the runs that use one
// store key are serialised by a named mutex derived from the key's path,
// held from the unit's begin to its end; no two runs' read-modify-writes
// interleave. A commit flushes the key, so a run that ended normally has its
// changes on disk. Nothing can be undone: a unit that fails keeps the changes
// made before the failure, and the run stops changing there. The mutex lives
// in the session's namespace (Local\), where no other user can take its name
// first; runs of one user in two sessions are not serialised.
//
// Names are data: a key path is never built from a name that holds a
// backslash, since it would address some other key. No such system or
// environment exists, so reads find nothing and changes fail.
#include <windows.h>

#include <string>
#include <vector>

#include "os/lock_wait.h"
#include "os/named_mutex_win32.h"
#include "os/startup_environment.h"
#include "ostrel/override_store.h"
#include "registry_key_win32.h"

namespace registry_store {

namespace {

const char* const kDefaultRoot = "Software\\Velocan\\Client";

// The name of the mutex of the store whose key the registry names `name`:
// every spelling that reaches the key shares it, as the registry reports the
// key's name as stored, whichever spelling opened it.
std::string mutexNameOf(const std::string& name) {
    return "Local\\" + mutexStemOf("dravolin-store", name);
}

class RegistryStore : public OverrideStore {
  public:
    RegistryStore(HKEY root, std::string where, const std::string& reportedName,
                  std::chrono::seconds lockWait, std::ostream& notices)
        : root_(root),
          where_(std::move(where)),
          mutex_(mutexNameOf(reportedName)),
          wait_(lockWait, notices, "the override store " + where_) {}
    ~RegistryStore() override { RegCloseKey(root_); }

    std::string where() const override { return where_; }
    std::string lastFailure() const override { return lastFailure_; }

    uint32_t begin(UnitKind) override {
        const LONG rc = mutex_.acquire(wait_);
        if (rc == WAIT_TIMEOUT) {
            lastFailure_ = wait_.timeoutReason();
            return results::kLockTimeout;
        }
        return rc == ERROR_SUCCESS ? results::kOk : fail(rc);
    }

    uint32_t commit() override {
        const LONG rc = RegFlushKey(root_);
        mutex_.release();
        return rc == ERROR_SUCCESS ? results::kOk : fail(rc);
    }

    bool rollback() override {
        mutex_.release();
        return false;
    }
    bool undoesChanges() const override { return false; }

    uint32_t readOverride(const std::string& system, const std::string& service,
                          StoredRecord& record, bool& found) override {
        found = false;
        std::vector<std::string> keyPath;
        if (!overridesKey(system, keyPath)) return results::kOk;
        Key key;
        const LONG opened = key.open(root_, keyPath, KEY_QUERY_VALUE);
        if (opened == ERROR_FILE_NOT_FOUND) return results::kOk;
        if (opened != ERROR_SUCCESS) return fail(opened);
        DWORD type = 0, size = kPerfRecordLength;
        const LONG rc =
            RegQueryValueExA(key.get(), service.c_str(), nullptr, &type, record.data(), &size);
        if (rc == ERROR_FILE_NOT_FOUND) return results::kOk;
        if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return fail(rc);
        if (type != REG_BINARY) return damaged(system, service, "not a binary value");
        // A longer value is not read: `size` then holds its length.
        if (size != kPerfRecordLength)
            return damaged(system, service, std::to_string(size) + " bytes instead of 60");
        found = true;
        return results::kOk;
    }

    uint32_t writeOverride(const std::string& system, const std::string& service,
                           const StoredRecord& record) override {
        std::vector<std::string> keyPath;
        if (!overridesKey(system, keyPath)) return badName(system);
        Key key;
        if (LONG rc = key.create(root_, keyPath, KEY_SET_VALUE)) return fail(rc);
        const LONG rc = RegSetValueExA(key.get(), service.c_str(), 0, REG_BINARY, record.data(),
                                       kPerfRecordLength);
        return rc == ERROR_SUCCESS ? results::kOk : fail(rc);
    }

    // The system's key stays when its last value goes: deleting it could race
    // with another process writing a value into it and lose that write.
    uint32_t removeOverride(const std::string& system, const std::string& service) override {
        std::vector<std::string> keyPath;
        if (!overridesKey(system, keyPath)) return badName(system);
        Key key;
        const LONG opened = key.open(root_, keyPath, KEY_SET_VALUE);
        if (opened == ERROR_FILE_NOT_FOUND) return results::kOk;
        if (opened != ERROR_SUCCESS) return fail(opened);
        const LONG rc = RegDeleteValueA(key.get(), service.c_str());
        return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? results::kOk : fail(rc);
    }

    // Every value under the global key and under each system's key goes.
    uint32_t removeAllOverrides() override {
        if (uint32_t rc = removeValuesOf({"Overrides", "Global"})) return rc;
        Key systems;
        const LONG opened = systems.open(root_, {"Overrides", "Systems"}, KEY_ENUMERATE_SUB_KEYS);
        if (opened == ERROR_FILE_NOT_FOUND) return results::kOk;
        if (opened != ERROR_SUCCESS) return fail(opened);
        std::vector<std::string> names;
        if (uint32_t rc = checked(subkeyNames(systems.get(), names))) return rc;
        for (const std::string& name : names)
            if (uint32_t rc = removeValuesOf({"Overrides", "Systems", name})) return rc;
        return results::kOk;
    }

    // The values of the global key and of each system's key, whatever their
    // names or types: a damaged record is held all the same.
    uint32_t overrideKeys(std::vector<OverrideKey>& keys) override {
        keys.clear();
        if (uint32_t rc = addKeysOf("", {"Overrides", "Global"}, keys)) return rc;
        Key systems;
        const LONG opened = systems.open(root_, {"Overrides", "Systems"}, KEY_ENUMERATE_SUB_KEYS);
        if (opened == ERROR_FILE_NOT_FOUND) return results::kOk;
        if (opened != ERROR_SUCCESS) return fail(opened);
        std::vector<std::string> names;
        if (uint32_t rc = subkeyNames(systems.get(), names))
            return fail(rc == results::kBufferTooSmall ? ERROR_MORE_DATA : static_cast<LONG>(rc));
        for (const std::string& name : names)
            if (uint32_t rc = addKeysOf(name, {"Overrides", "Systems", name}, keys)) return rc;
        return results::kOk;
    }

    uint32_t activeEnvironment(std::string& name) override {
        name.clear();
        Key key;
        const LONG opened = key.open(root_, {"Environments"}, KEY_QUERY_VALUE);
        if (opened == ERROR_FILE_NOT_FOUND) return results::kOk;
        if (opened != ERROR_SUCCESS) return fail(opened);
        DWORD type = 0, size = 0;
        LONG rc = RegQueryValueExA(key.get(), "Active", nullptr, &type, nullptr, &size);
        if (rc == ERROR_FILE_NOT_FOUND) return results::kOk;
        if (rc != ERROR_SUCCESS) return fail(rc);
        if (type != REG_SZ) {
            lastFailure_ = "the value Active of Environments is not a text";
            return results::kInvalidData;
        }
        std::string text(size, '\0');
        rc = RegQueryValueExA(key.get(), "Active", nullptr, &type,
                              reinterpret_cast<BYTE*>(&text[0]), &size);
        if (rc != ERROR_SUCCESS) return fail(rc);
        text.resize(size);
        while (!text.empty() && text.back() == '\0') text.pop_back();
        name = text;
        return results::kOk;
    }

    uint32_t environmentNames(std::vector<std::string>& names) override {
        names.clear();
        Key key;
        const LONG opened = key.open(root_, {"Environments"}, KEY_ENUMERATE_SUB_KEYS);
        if (opened == ERROR_FILE_NOT_FOUND) return results::kOk;
        if (opened != ERROR_SUCCESS) return fail(opened);
        return checked(subkeyNames(key.get(), names));
    }

    uint32_t systemNames(const std::string& environment, std::vector<std::string>& names) override {
        names.clear();
        if (!isPlainName(environment)) return results::kNotFound;
        Key key;
        const LONG opened = key.open(root_, {"Environments", environment}, KEY_ENUMERATE_SUB_KEYS);
        if (opened == ERROR_FILE_NOT_FOUND) return results::kNotFound;
        if (opened != ERROR_SUCCESS) return fail(opened);
        return checked(subkeyNames(key.get(), names));
    }

    uint32_t systemInEnvironment(const std::string& environment, const std::string& system,
                                 bool& exists) override {
        exists = false;
        if (!isPlainName(environment) || !isPlainName(system)) return results::kOk;
        Key key;
        const LONG opened = key.open(root_, {"Environments", environment, system}, KEY_QUERY_VALUE);
        if (opened == ERROR_FILE_NOT_FOUND) return results::kOk;
        if (opened != ERROR_SUCCESS) return fail(opened);
        exists = true;
        return results::kOk;
    }

  private:
    uint32_t fail(LONG rc) { return failure(rc, lastFailure_); }

    uint32_t checked(uint32_t result) {
        if (result == results::kOk || result == results::kBufferTooSmall) return result;
        return fail(static_cast<LONG>(result));
    }

    uint32_t damaged(const std::string& system, const std::string& service,
                     const std::string& what) {
        lastFailure_ = "the override of service " + service + " for " +
                       (system.empty() ? std::string("the global level") : "system " + system) +
                       " is damaged: " + what;
        return results::kInvalidData;
    }

    uint32_t badName(const std::string& system) {
        lastFailure_ = "no system can be named \"" + system + "\"";
        return results::kInvalidName;
    }

    // Deletes every value of the key at `keyPath`; a missing key has none.
    uint32_t removeValuesOf(const std::vector<std::string>& keyPath) {
        Key key;
        const LONG opened = key.open(root_, keyPath, KEY_QUERY_VALUE | KEY_SET_VALUE);
        if (opened == ERROR_FILE_NOT_FOUND) return results::kOk;
        if (opened != ERROR_SUCCESS) return fail(opened);
        for (;;) {
            char name[kLongestValueName + 1];
            DWORD size = sizeof name;
            const LONG rc =
                RegEnumValueA(key.get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS) return results::kOk;
            if (rc != ERROR_SUCCESS) return fail(rc);
            if (LONG deleted = RegDeleteValueA(key.get(), name)) return fail(deleted);
        }
    }

    // Adds a key for each value of the key at `keyPath`, which holds the
    // overrides of `system`; a missing key holds none.
    uint32_t addKeysOf(const std::string& system, const std::vector<std::string>& keyPath,
                       std::vector<OverrideKey>& keys) {
        Key key;
        const LONG opened = key.open(root_, keyPath, KEY_QUERY_VALUE);
        if (opened == ERROR_FILE_NOT_FOUND) return results::kOk;
        if (opened != ERROR_SUCCESS) return fail(opened);
        std::vector<std::string> services;
        if (LONG rc = valueNames(key.get(), services)) return fail(rc);
        for (std::string& service : services) keys.push_back({system, std::move(service)});
        return results::kOk;
    }

    // The key that holds the overrides of `system`, the empty name being the
    // global level; false when the name cannot be a key of its own.
    static bool overridesKey(const std::string& system, std::vector<std::string>& keyPath) {
        if (system.empty()) {
            keyPath = {"Overrides", "Global"};
            return true;
        }
        if (!isPlainName(system)) return false;
        keyPath = {"Overrides", "Systems", system};
        return true;
    }

    HKEY root_;
    std::string where_;
    NamedMutex mutex_;
    LockWait wait_;
    std::string lastFailure_;
};

}  // namespace

}  // namespace registry_store

StoreSettings platformStoreSettings(const StartupEnvironment& env) {
    StoreSettings settings;
    settings.location =
        env.store && !env.store->empty() ? *env.store : registry_store::kDefaultRoot;
    settings.lockWait = lockWaitLimit(env.storeWait);
    return settings;
}

std::unique_ptr<OverrideStore> openPlatformStore(const StoreSettings& settings,
                                                 std::ostream& notices, std::string& error) {
    using namespace registry_store;
    const std::string& path = settings.location;
    HKEY root = nullptr;
    const LONG rc =
        RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &root, nullptr);
    const std::string where = "HKEY_CURRENT_USER\\" + path;
    if (rc != ERROR_SUCCESS) {
        error = where + ": " + reasonOf(rc);
        return nullptr;
    }
    std::string reportedName;
    if (const LONG named = reportedNameOf(root, reportedName)) {
        RegCloseKey(root);
        error = where + ": " + reasonOf(named);
        return nullptr;
    }
    return std::make_unique<RegistryStore>(root, where, reportedName, settings.lockWait, notices);
}
