// What the store holds, read in one unit, and what bringing it to a baseline
// takes: the changes in the order they are shown, each with the record it
// stores, and the systems the document names that this store does not list.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "baseline/baseline.h"
#include "ostrel/override_store.h"
#include "ostrel/perf_record.h"
#include "script/run_document.h"

class PerfConfig;

struct StoredOverride {
    OverrideKey key;
    PerfSettingsRecord record;
};

// The store's overrides and the systems its environments list, each system
// once, as the store spells it.
struct StoreView {
    std::vector<StoredOverride> overrides;
    std::vector<std::string> listedSystems;
};

// Reads the view within the store's unit; a failure of the store (a damaged
// record included) is said by the store and returned.
uint32_t readStoreView(PerfConfig& store, StoreView& view);

// Whether two system names (in the run's code page) are one system to the
// store.
using SameSystem = std::function<bool(const std::string&, const std::string&)>;

// The overrides of one level, in the order they are shown.
struct ViewLevel {
    std::string system;  // as the store lists it, else as the override spells it
    bool listed = false;
    std::vector<const StoredOverride*> overrides;  // by id, unknown ids after 18 by text
};

// The view by level: the global level first (always there), then systems by
// name, byte order after ASCII case folding.
std::vector<ViewLevel> levelsOf(const StoreView& view, const SameSystem& sameSystem);

// A service text that is one of the ids "0" to "18" exactly, as its id.
std::optional<uint32_t> serviceIdOf(const std::string& text);

struct PlannedChange {
    BaselineChange shown;
    PerfSettingsRecord record;  // what an added or changed override stores
};

struct BaselinePlan {
    // A fleet's apply onto an empty store plans hundreds of thousands: a
    // deque grows without the copy, twice the size, that a vector makes.
    std::deque<PlannedChange> changes;
    std::vector<uint32_t> absentSystems;  // by their index in the document's systems
};

// The changes that bring `view` to the baseline's overrides (none when the
// document has none): an added record starts from the service's built-in
// default record, a changed one keeps the words and flag bits outside the
// nine settings, and one whose nine settings already equal the entry's is
// left as it is.
BaselinePlan planBaseline(const Baseline& baseline, const StoreView& view,
                          const SameSystem& sameSystem);
