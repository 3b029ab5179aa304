#include "perf/unit_commit.h"

#include "ostrel/perf_config.h"

UnitCommit commitUnit(PerfConfig& store, bool allMade) { return {allMade, store.commitChanges()}; }
