// src/ostrel: our stand-in for the part of the client's core library that
// the tool calls (these headers), with the dry run and the boot-order
// warnings that wrap its store and registry values. The override store is
// SQLite's on Linux (sqlite_store/) and the registry's on Windows
// (registry_store/). It may use os/, never the tool.
//
// The client library's store of per-service performance overrides. Records
// travel as raw 60-byte buffers with their length beside them; the store
// keeps no reference to a caller's buffer. Every operation returns
// results::kOk on success and another code of ostrel/results.h otherwise.
//
// Its reads and changes belong to the unit of work of the process's store
// session (ostrel/store_session.h): a caller that may change the store
// begins a changing unit first and commits it once. The tool's actions reach
// the store through this object alone, the one their command line owns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ostrel/override_store.h"

class StoreSession;

class PerfConfig {
  public:
    // Works on the process's connection to the store, which outlives it.
    explicit PerfConfig(StoreSession& session);
    ~PerfConfig();

    PerfConfig(const PerfConfig&) = delete;
    PerfConfig& operator=(const PerfConfig&) = delete;

    // Takes the store's write lock for the changes that follow, waiting for
    // it within the run's bound. results::kAccessDenied: the store can only
    // be read, and its changes are refused; any other failure: the store
    // cannot be used.
    uint32_t beginChanges();
    // Reads that follow see one state of the store; a failure means the
    // store cannot be used.
    uint32_t beginReading();
    // Stores the changes made since beginChanges, durably, and releases the
    // lock. results::kUnconfirmed: they are stored, but the store could not
    // confirm its write to disk. Any other result but kOk: none of them is
    // stored (the registry, which cannot undo, keeps those made before a
    // failure and answers kOk).
    uint32_t commitChanges();
    // Whether the changes wait for commitChanges (false: the registry, where
    // each is stored as it is made).
    bool undoesChanges();

    // Whether the store exists yet, without opening or creating it: a run
    // that finds nothing to change in a store that does not exist leaves it
    // so.
    bool storeExists() const;

    // The store's failure that the run has said on standard error, without
    // "*ERROR* "; empty when none.
    std::string failureSaid() const;

    // Built-in defaults of service `serviceId` (0 to 18).
    uint32_t getServiceDefaults(uint32_t serviceId, void* record, uint32_t length);
    // Settings in force for service `idText` at `systemName` (empty or null:
    // the global level): the system's override, else the global one, else
    // `defaults`. `level` receives the OverrideLevel accordingly. A stored
    // record that is not 60 bytes long is damage: results::kInvalidData.
    uint32_t getEffectiveSettings(const char* idText, const char* systemName, void* record,
                                  const void* defaults, uint32_t length, uint32_t* level);
    // Stores `record` as the override at that level; with no record and a
    // length of 0 it removes the override instead.
    uint32_t setOverride(const char* idText, const char* systemName, const void* record,
                         uint32_t length);
    // Sets `holds` when the level (empty or null: the global one) holds an
    // override of `idText`, one whose record is damaged included: what a
    // removal would remove.
    uint32_t holdsOverride(const char* idText, const char* systemName, bool* holds);
    // Removes every override that is left in the store, of any system, also
    // those of systems that no environment lists.
    uint32_t removeAllOverrides();
    // Stores `record` as the override of exactly `key`, its system and
    // service text as the store spells them (overrideKeys, eachOverride);
    // with no record and a length of 0 it removes that override instead, also
    // one whose service text is no id of the catalog.
    uint32_t setOverrideOf(const OverrideKey& key, const void* record, uint32_t length);
    // Every override the store holds, in no promised order: its system as
    // the store spells it (empty: the global level) and its service text,
    // of systems that no environment lists and of any service text too.
    uint32_t overrideKeys(std::vector<OverrideKey>& keys);
    // Hands every override the store holds, with its record, to `take`, as
    // overrideKeys names them, without gathering them first (SQLite reads
    // them in one pass): a fleet's store holds hundreds of thousands. A
    // damaged record fails the read as getEffectiveSettings would.
    using TakeOverride = std::function<void(OverrideKey&& key, const PerfSettingsRecord& record)>;
    uint32_t eachOverride(const TakeOverride& take);
    // Every system that an environment of the store lists, as the store
    // spells it, once for each environment that lists it.
    uint32_t listedSystems(std::vector<std::string>& systems);
    // Sets `exists` non-zero when the active environment lists `systemName`.
    uint32_t querySystemExists(const void* reserved, const char* systemName, int32_t* exists);
    uint32_t getActiveEnvironmentName(std::string& name);
    uint32_t getEnvironmentCount(uint32_t* count);

  private:
    StoreSession& session_;
};
