// A store of a test's own, in a place no other test uses (a file in a fresh
// folder on POSIX, a fresh key under HKCU on Windows), and what an
// administrator does to it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ostrel/override_store.h"
#include "ostrel/perf_record.h"
#include "support/temp_dir.h"
#include "support/tool_runner.h"

class StoreLocation {
  public:
    StoreLocation();
    ~StoreLocation();
    StoreLocation(const StoreLocation&) = delete;
    StoreLocation& operator=(const StoreLocation&) = delete;

    // The value of VELOCAN_STORE that selects this store.
    const std::string& path() const { return path_; }
    // Options of a run of the tool on this store.
    ToolOptions runOptions() const;
    // The platform's store at this place, as the tool opens it; null with
    // `error` set when it cannot be opened.
    std::shared_ptr<OverrideStore> open(std::string& error) const;
    // Whether anything has been created at the store's place.
    bool exists() const;
    // Adds an environment after the existing ones, listing `systems`, the way
    // an administrator does (sqlite3 with the product's DDL, or reg add). False
    // when the platform cannot hold such a name.
    bool addEnvironment(const std::string& name, const std::vector<std::string>& systems,
                        bool active = false) const;
    // Puts `bytes` in place as the override of `service` for `system` (empty:
    // the global level), whatever their length, as a damaged store might
    // hold them.
    bool putRawOverride(const std::string& system, const std::string& service,
                        const std::string& bytes) const;
    // Everything the store holds, as sorted lines, for holding a store before
    // a run against the same store after it. Overrides read alike on every
    // platform: overrideLinePrefix(system, service) and the record in hex.
    std::vector<std::string> contents() const;

    const TempDir& folder() const { return folder_; }

  private:
    TempDir folder_;
    std::string path_;
};

// What the platform's store does in its own way, where the stores differ.
struct StoreTraits {
    // SQLite undoes a unit's changes on rollback; the registry keeps them.
    bool rollbackUndoesChanges;
    // Whether a system of this name can be held: the registry takes no name
    // with a backslash or of more than 255 characters.
    bool (*holdsName)(const std::string& name);
};
extern const StoreTraits kPlatformStoreTraits;

// "override <system>|<service> ", the start of an override's line in
// StoreLocation::contents(); the global level has the empty system.
std::string overrideLinePrefix(const std::string& system, const std::string& service);
// The whole line of service `id`'s override `record` for `system`.
std::string overrideLine(const std::string& system, uint32_t id, const PerfSettingsRecord& record);
// The override lines among `contents`.
std::vector<std::string> overrideLines(const std::vector<std::string>& contents);
// Upper-case hex of `size` bytes, as the override lines show records.
std::string hexOf(const void* data, size_t size);
