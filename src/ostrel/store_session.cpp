/*
 * Opens a store at its first use, wraps it in a CachedStore and runs the caller's reads and
 * changes as units on it. One state, Idle, Reading, Changing or Failed, links the calls: a begin
 * leaves Idle, check() turns a store failure into Failed, and commit() returns to Idle whatever
 * the outcome. An operation's result has to pass through check() for its failure to end the unit.
 */
#include "ostrel/store_session.h"

#include "cached_store.h"
#include "os/error_line.h"

namespace {

// Answers that are not failures of the store: a system list asked of an
// environment that does not exist, a name too long for the caller's buffer,
// a name that no system can have.
bool isFailure(uint32_t result) {
    return result != results::kOk && result != results::kNotFound &&
           result != results::kBufferTooSmall && result != results::kInvalidName;
}

}  // namespace

StoreSession::StoreSession(Opener opener, std::ostream& err)
    : opener_(std::move(opener)), err_(err) {}

// Only an explicit commit() keeps changes: a changing unit still open here is rolled back.
StoreSession::~StoreSession() {
    if (!store_) return;
    if (state_ == State::Changing)
        store_->rollback();
    else if (state_ == State::Reading)
        store_->commit();
}

bool StoreSession::undoesChanges() {
    const OverrideStore* store = open();
    return store == nullptr || store->undoesChanges();
}

OverrideStore* StoreSession::open() {
    if (!opened_) {
        // Set before the opener runs, so a failed open is not tried again: later calls get null
        // and no second message.
        opened_ = true;
        std::string error;
        std::shared_ptr<OverrideStore> opened = opener_(error);
        if (opened)
            store_ = std::make_shared<CachedStore>(std::move(opened));
        else
            say(error);
    }
    return store_.get();
}

uint32_t StoreSession::beginChanges() {
    OverrideStore* store = open();
    if (store == nullptr) return results::kStoreUnavailable;
    if (state_ == State::Changing) return results::kOk;
    // A unit's kind is fixed when it begins, so a reading unit must end before a changing one can
    // start.
    endReading(*store);
    const uint32_t rc = begin(*store, UnitKind::Changing);
    if (rc != results::kAccessDenied) return rc;
    // A store that can be read but not changed still shows what it holds.
    readOnly_ = true;
    state_ = State::Idle;
    if (uint32_t reading = begin(*store, UnitKind::Reading)) return reading;
    return results::kAccessDenied;
}

uint32_t StoreSession::beginReading() {
    OverrideStore* store = open();
    if (store == nullptr) return results::kStoreUnavailable;
    // An open changing unit serves reads too. After a failure, the same result is returned until
    // commit() clears the state.
    if (state_ != State::Idle) return state_ == State::Failed ? failure_ : results::kOk;
    return begin(*store, UnitKind::Reading);
}

uint32_t StoreSession::commit() {
    // A session that never needed the store commits successfully without opening it.
    if (!store_) return opened_ ? results::kStoreUnavailable : results::kOk;
    const State ended = state_;
    state_ = State::Idle;
    switch (ended) {
        case State::Idle:
            // After a refused change the session may only have read, yet its commit still returns
            // kAccessDenied, so the refusal is not lost.
            return readOnly_ ? results::kAccessDenied : results::kOk;
        case State::Reading:
            store_->commit();
            return readOnly_ ? results::kAccessDenied : results::kOk;
        case State::Changing: {
            // A commit that fails undoes the unit; the store then reads as before.
            const uint32_t rc = store_->commit();
            if (isFailure(rc)) say(store_->where() + ": " + store_->lastFailure());
            return rc;
        }
        case State::Failed:
            if (!changesKept_) return failure_;
            // What was done before the failure stays; it is made durable.
            return store_->commit();
    }
    return results::kOk;
}

uint32_t StoreSession::begin(OverrideStore& store, UnitKind kind) {
    const uint32_t rc = store.begin(kind);
    if (rc == results::kOk) {
        state_ = kind == UnitKind::Changing ? State::Changing : State::Reading;
        return rc;
    }
    say(store.where() + ": " + store.lastFailure());
    return rc;
}

void StoreSession::endReading(OverrideStore& store) {
    if (state_ != State::Reading) return;
    store.commit();
    state_ = State::Idle;
}

uint32_t StoreSession::changeAlone(OverrideStore& store,
                                   const std::function<uint32_t(OverrideStore&)>& op) {
    endReading(store);
    if (uint32_t rc = begin(store, UnitKind::Changing)) return rc;
    if (uint32_t rc = check(store, op(store))) {
        // A result such as kNotFound leaves the unit open, and this ends it. After a failure,
        // check() has set Failed, and this returns the session to Idle, first committing anything
        // the rollback could not undo.
        commit();
        return rc;
    }
    return commit();
}

uint32_t StoreSession::check(OverrideStore& store, uint32_t result) {
    if (!isFailure(result)) return result;
    say(store.where() + ": " + store.lastFailure());
    if (state_ == State::Changing)
        changesKept_ = !store.rollback();
    else if (state_ == State::Reading)
        store.commit();
    state_ = State::Failed;
    failure_ = result;
    return result;
}

void StoreSession::say(const std::string& failure) {
    // Only the session's first failure is printed: when a change is refused and the reading unit
    // begun instead fails too, the refusal alone is shown.
    if (said_) return;
    said_ = true;
    saidText_ = failure;
    err_ << kErrorPrefix << failure << std::endl;
}

StoreSession::Opener platformStoreOpener(StoreSettings settings, std::ostream& notices) {
    // The settings are moved into the opener, but `notices` is held by reference and must outlive
    // it.
    return [settings = std::move(settings),
            &notices](std::string& error) -> std::shared_ptr<OverrideStore> {
        return openPlatformStore(settings, notices, error);
    };
}
