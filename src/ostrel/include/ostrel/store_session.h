// The library's connection to its override store for one process. PerfConfig
// and the system enumeration share it. The store is opened on first use
// only, so runs that never ask for an override never open or create it.
//
// The session carries the run's unit of work. A run that may change the
// store begins a changing unit, which holds the store's write lock until it
// commits once; a run that only reads begins one reading unit. An operation
// outside a unit runs as a unit of its own. The first failure of the store is said once, on the
// session's error stream, as "*ERROR* <where>: <reason>"; in a changing unit it also ends the
// unit's changes: the unit is rolled back as far as the store can undo, and every later change is
// refused until the commit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "ostrel/override_store.h"

class StoreSession {
  public:
    // Opens the store; on failure returns null with `error` set to
    // "<where>: <reason>".
    using Opener = std::function<std::shared_ptr<OverrideStore>(std::string& error)>;

    StoreSession(Opener opener, std::ostream& err);
    // A changing unit that was not committed is rolled back.
    ~StoreSession();
    StoreSession(const StoreSession&) = delete;
    StoreSession& operator=(const StoreSession&) = delete;

    // Begins a changing unit: opens the store and takes its write lock.
    // results::kAccessDenied: the store can be read but not changed; a
    // reading unit is begun instead and every change is refused. Any other
    // failure: the store cannot be used at all.
    uint32_t beginChanges();
    // Begins a reading unit; a failure means the store cannot be used.
    uint32_t beginReading();
    // Ends the unit. For a changing unit, kOk means that every change that
    // returned kOk is stored and durable; results::kUnconfirmed that they
    // are all stored, as the store read afresh shows, but that the store
    // could not confirm its write to disk (said as the error line); otherwise
    // none of them is, except on a store that cannot undo (the registry),
    // which keeps those made before the failure and answers kOk.
    uint32_t commit();
    // Whether a unit's changes wait for its commit, undone when it fails;
    // false for a store that stores each change as it is made (the registry).
    bool undoesChanges();

    // Whether the store exists yet, without opening or creating it: a run
    // that finds nothing to change in a store that does not exist leaves it
    // so. Without a probe, it does.
    void setPresenceProbe(std::function<bool()> probe) { presence_ = std::move(probe); }
    bool present() const { return !presence_ || presence_(); }

    // The failure said on the error stream, without "*ERROR* "; empty when
    // none was.
    const std::string& failureSaid() const { return saidText_; }

    // Runs `op` on the store within the unit, as a read or as a change.
    template <typename Op>
    uint32_t read(Op&& op);
    template <typename Op>
    uint32_t change(Op&& op);

  private:
    enum class State { Idle, Reading, Changing, Failed };

    OverrideStore* open();
    uint32_t begin(OverrideStore& store, UnitKind kind);
    void endReading(OverrideStore& store);
    uint32_t changeAlone(OverrideStore& store, const std::function<uint32_t(OverrideStore&)>& op);
    // Records the result of an operation; a failure is said and ends the unit.
    uint32_t check(OverrideStore& store, uint32_t result);
    void say(const std::string& failure);

    Opener opener_;
    std::function<bool()> presence_;
    std::ostream& err_;
    std::shared_ptr<OverrideStore> store_;
    bool opened_ = false;
    bool said_ = false;
    std::string saidText_;
    bool readOnly_ = false;  // a changing unit was refused: the store only reads
    State state_ = State::Idle;
    uint32_t failure_ = results::kOk;  // the failure that ended the unit
    bool changesKept_ = false;         // the failed unit's earlier changes stay stored
};

template <typename Op>
uint32_t StoreSession::read(Op&& op) {
    OverrideStore* store = open();
    if (store == nullptr) return results::kStoreUnavailable;
    if (state_ == State::Failed) return failure_;
    if (state_ != State::Idle) return check(*store, op(*store));
    if (uint32_t rc = begin(*store, UnitKind::Reading)) return rc;
    const uint32_t rc = check(*store, op(*store));
    // A unit of its own ends with it, failed or not.
    if (state_ == State::Reading) endReading(*store);
    state_ = State::Idle;
    return rc;
}

template <typename Op>
uint32_t StoreSession::change(Op&& op) {
    OverrideStore* store = open();
    if (store == nullptr) return results::kStoreUnavailable;
    if (state_ == State::Failed) return failure_;
    if (readOnly_) return results::kAccessDenied;
    if (state_ != State::Changing) return changeAlone(*store, op);
    return check(*store, op(*store));
}

// Opens the platform's store at the place `settings` names; a run that waits
// for its lock says so on `notices`.
StoreSession::Opener platformStoreOpener(StoreSettings settings, std::ostream& notices);
