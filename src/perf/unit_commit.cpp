#include "perf/unit_commit.h"

#include "ostrel/perf_config.h"

UnitCommit commitOnce(PerfConfig& store, bool allMade) { return {allMade, store.commitChanges()}; }
