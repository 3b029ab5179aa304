// The narrow table of operations that each platform's override store
// provides (SQLite on POSIX, the registry on Windows); PerfConfig and the
// system enumeration are written against it, and tests swap in a table of
// their own.
//
// System names compare without regard to case; the empty name is the global
// level. A system's overrides are keyed by its name alone, not by the
// environment that lists it. Every operation returns results::kOk or another
// code of ostrel/results.h.
//
// The operations run inside a unit of work: begin, then reads and changes,
// then commit. A unit's changes are atomic: after a commit that returned kOk
// they are all stored and durable, and a unit that ends otherwise (rollback,
// a failed commit, a killed process) leaves the store as it was, as far as
// the backend can undo (SQLite undoes all; the registry keeps the changes
// made before the failure). An operation outside a unit runs as a unit of its
// own.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ostrel/perf_record.h"
#include "ostrel/results.h"

using StoredRecord = std::array<uint8_t, kPerfRecordLength>;

// Where one override is held: its system, as the store spells it (the empty
// name being the global level), and its service text as stored, which need
// not be one of the ids "0" to "18".
struct OverrideKey {
    std::string system;
    std::string service;
};

// What a unit of work may do: read only, or also change the store. A
// changing unit holds the store's write lock from its begin to its end, so
// no two changing units interleave.
enum class UnitKind { Reading, Changing };

class OverrideStore {
  public:
    virtual ~OverrideStore() = default;

    // Where the store lives, as its error lines name it: its file or its key.
    virtual std::string where() const = 0;
    // Why the last operation that failed did, in words.
    virtual std::string lastFailure() const = 0;

    // Begins a unit, waiting for the store's lock within the run's bound
    // (results::kLockTimeout once it has passed). A changing unit of a store
    // that can only be read fails with results::kAccessDenied.
    virtual uint32_t begin(UnitKind kind) = 0;
    // Ends the unit; for a changing unit, stores its changes durably. A
    // commit that fails leaves the store as a rollback would, but for one
    // whose outcome the store cannot know at once (its sync failed after its
    // changes were written): the store is then read afresh, and
    // results::kUnconfirmed says that the changes are stored, though their
    // write to disk is not confirmed.
    virtual uint32_t commit() = 0;
    // Ends the unit and undoes its changes where the store can: true when
    // they are undone, false when they stay (the registry).
    virtual bool rollback() = 0;
    // Whether rollback() undoes: false when each change is stored as it is
    // made (the registry).
    virtual bool undoesChanges() const = 0;

    // `found` tells whether an override exists; `record` is filled only then.
    virtual uint32_t readOverride(const std::string& system, const std::string& service,
                                  StoredRecord& record, bool& found) = 0;
    virtual uint32_t writeOverride(const std::string& system, const std::string& service,
                                   const StoredRecord& record) = 0;
    // Removing an override that does not exist succeeds.
    virtual uint32_t removeOverride(const std::string& system, const std::string& service) = 0;
    // Removes every override the store holds, of every system and service.
    virtual uint32_t removeAllOverrides() = 0;
    // Every override the store holds, in no promised order: those of systems
    // that no environment lists, and of any service text, included.
    virtual uint32_t overrideKeys(std::vector<OverrideKey>& keys) = 0;
    // Hands every override the store holds, with its record, to `take`, in
    // no promised order, without gathering them first: a fleet's store holds
    // hundreds of thousands. A damaged record fails the read as readOverride
    // would. The default reads each key's record in turn; a store that can
    // read them all in one pass does.
    using TakeOverride = std::function<void(OverrideKey&& key, const StoredRecord& record)>;
    virtual uint32_t eachOverride(const TakeOverride& take) {
        std::vector<OverrideKey> keys;
        if (uint32_t rc = overrideKeys(keys)) return rc;
        for (OverrideKey& key : keys) {
            StoredRecord record;
            bool found = false;
            if (uint32_t rc = readOverride(key.system, key.service, record, found)) return rc;
            if (found) take(std::move(key), record);
        }
        return results::kOk;
    }

    // Empty when no environment is marked active.
    virtual uint32_t activeEnvironment(std::string& name) = 0;
    // All environments, in the store's enumeration order.
    virtual uint32_t environmentNames(std::vector<std::string>& names) = 0;
    // Systems of `environment`; results::kNotFound when no such environment.
    virtual uint32_t systemNames(const std::string& environment,
                                 std::vector<std::string>& names) = 0;
    virtual uint32_t systemInEnvironment(const std::string& environment, const std::string& system,
                                         bool& exists) = 0;
};

struct StartupEnvironment;

// Where the platform's store lives, and how long a run waits for its lock.
struct StoreSettings {
    std::string location;  // the file (POSIX) or the key under HKCU (Windows); empty: none
    std::chrono::seconds lockWait{30};
};

// The store's place and wait as the environment at start-up names them.
StoreSettings platformStoreSettings(const StartupEnvironment& env);

// Opens the platform's store (registry on Windows, SQLite elsewhere) at
// `settings.location`, creating it where the platform allows. A run that
// waits for the store's lock says so on `notices`. On failure returns null
// and sets `error` to "<where>: <reason>".
std::unique_ptr<OverrideStore> openPlatformStore(const StoreSettings& settings,
                                                 std::ostream& notices, std::string& error);
