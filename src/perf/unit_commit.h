// The one reading of a unit of work's commit, which every action that
// changes the store shares (/SVC, /CLR, /APPLY): whether the changes it made
// are stored, whether the store confirmed them, and the error a unit that
// did not end so gives.
#pragma once

#include <cstdint>

#include "ostrel/results.h"
#include "script/run_document.h"

class PerfConfig;

struct UnitCommit {
    bool allMade = true;             // every change the unit asked for returned kOk
    uint32_t result = results::kOk;  // what the commit answered

    // The changes that returned kOk are in the store, their write to disk
    // confirmed or not; on a store that cannot undo (the registry) also
    // after a change that failed.
    bool kept() const { return result == results::kOk || result == results::kUnconfirmed; }
    // Every change of the unit is stored.
    bool stored() const { return allMade && kept(); }
    // Every change is stored and durable: the unit succeeded.
    bool confirmed() const { return allMade && result == results::kOk; }
    // The error of a unit that did not succeed: ErrorId::StoreUnconfirmed
    // when its changes are all stored but the store could not confirm their
    // write to disk, else `failed`, the action's own. A failed change's error
    // is said as itself, whatever the commit after it answered.
    ErrorId errorId(ErrorId failed) const {
        return stored() && !confirmed() ? ErrorId::StoreUnconfirmed : failed;
    }
};

// Ends the unit of `store` with its one commit; `allMade` tells whether
// every change the unit asked for was made.
UnitCommit commitOnce(PerfConfig& store, bool allMade);
