/*
 * Keeps overrides in a map and logs the calls that arrive through the store interface, so that
 * tests can check both the outcome and the order of calls. Except for rollback, each logged
 * operation first passes through enter(), which records it and may answer with an injected failure
 * before any data is touched. A changing unit copies the whole map at begin(), and rollback() or a
 * failed commit() puts that copy back unless keepsChangesOnRollback is set. Provisioning and
 * direct inspection bypass the log and the injections.
 */
#include "support/memory_store.h"

#include <algorithm>

// Names are compared exactly here, case included, because the log keeps them as the caller gave
// them. Two Commit calls are equal even if their kinds differ.
bool StoreCall::operator==(const StoreCall& other) const {
    return operation == other.operation && system == other.system && service == other.service &&
           environment == other.environment &&
           (operation != StoreOperation::Begin || kind == other.kind);
}

// Works on its own copy and touches only A to Z: 'Q' (81) becomes 81 - 65 + 97 = 113, 'q'. Other
// bytes, such as those of UTF-8 letters, stay as they are whatever the locale.
std::string foldedName(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

void MemoryStore::addEnvironment(const std::string& name, const std::vector<std::string>& systems,
                                 bool active) {
    environments_.push_back({name, systems, active});
}

void MemoryStore::seed(const std::string& system, const std::string& service,
                       const StoredRecord& record) {
    const std::string folded = foldedName(system);
    // The spelling is taken only while the system has no override. After "ABC" with one service,
    // "abc" with another leaves it at "ABC"; once both are removed, the next write sets it anew.
    // The service is part of the key as given, so its case matters.
    const bool heldAlready =
        std::any_of(overrides_.begin(), overrides_.end(),
                    [&](const auto& held) { return held.first.first == folded; });
    if (!heldAlready) spellings_[folded] = system;
    overrides_[{folded, service}] = record;
}

std::optional<StoredRecord> MemoryStore::stored(const std::string& system,
                                                const std::string& service) const {
    const auto it = overrides_.find({foldedName(system), service});
    if (it == overrides_.end()) return std::nullopt;
    return it->second;
}

// Adds to the failures already set for the operation instead of replacing them; enter() tries them
// in the order they were added.
void MemoryStore::fail(StoreOperation operation, InjectedFailure failure) {
    injections_.insert({operation, {std::move(failure), 0}});
}

// Rollback is left out because rollback() does not go through enter(), so an injection for it
// would have no effect.
void MemoryStore::failEveryOperation(uint32_t result) {
    for (StoreOperation operation :
         {StoreOperation::Begin, StoreOperation::Commit, StoreOperation::Read,
          StoreOperation::Write, StoreOperation::Remove, StoreOperation::RemoveAll,
          StoreOperation::OverrideKeys, StoreOperation::ActiveEnvironment,
          StoreOperation::EnvironmentNames, StoreOperation::SystemNames,
          StoreOperation::SystemInEnvironment})
        fail(operation, {result, 0, std::nullopt});
}

std::vector<StoreCall> MemoryStore::callsOf(StoreOperation operation) const {
    std::vector<StoreCall> found;
    for (const StoreCall& call : calls_)
        if (call.operation == operation) found.push_back(call);
    return found;
}

uint32_t MemoryStore::enter(StoreCall call) {
    const StoreOperation operation = call.operation;
    // Copied before the call is moved into the log, since the matching below still needs it.
    const std::string service = call.service;
    // Logged before the injections are looked at, so calls that fail are in the log too.
    calls_.push_back(std::move(call));
    const auto [first, last] = injections_.equal_range(operation);
    for (auto it = first; it != last; ++it) {
        Injection& injection = it->second;
        if (injection.failure.service && *injection.failure.service != service) continue;
        // With `after` at 2, the first two matching calls raise `passed` to 1 and 2 and go on to
        // the next injection; the third and all later ones reach the return. Calls for another
        // service are skipped above and do not count.
        if (injection.passed < injection.failure.after) {
            ++injection.passed;
            continue;
        }
        return injection.failure.result;
    }
    return results::kOk;
}

const MemoryStore::Environment* MemoryStore::findEnvironment(const std::string& name) const {
    for (const Environment& e : environments_)
        if (foldedName(e.name) == foldedName(name)) return &e;
    return nullptr;
}

std::string MemoryStore::where() const { return kWhere; }

std::string MemoryStore::lastFailure() const { return kFailureReason; }

uint32_t MemoryStore::begin(UnitKind kind) {
    if (uint32_t rc = enter({StoreOperation::Begin, {}, {}, {}, kind})) return rc;
    // Comes after enter(), so a refused begin is logged, and before unit_ is set, so it leaves no
    // unit open.
    if (readOnly && kind == UnitKind::Changing) return results::kAccessDenied;
    unit_ = kind;
    // Only a changing unit needs the copy; without one, commit() and rollback() have nothing to
    // put back.
    if (kind == UnitKind::Changing) beforeUnit_ = overrides_;
    return results::kOk;
}

uint32_t MemoryStore::commit() {
    const uint32_t rc = enter({StoreOperation::Commit});
    // A commit that fails ends the unit as a rollback does.
    if (rc != results::kOk && beforeUnit_ && !keepsChangesOnRollback) overrides_ = *beforeUnit_;
    // The unit is over whatever the result, so openUnit() is empty after a failed commit as well.
    beforeUnit_.reset();
    unit_.reset();
    return rc;
}

bool MemoryStore::rollback() {
    calls_.push_back({StoreOperation::Rollback});
    const bool undo = beforeUnit_ && !keepsChangesOnRollback;
    if (undo) overrides_ = *beforeUnit_;
    beforeUnit_.reset();
    unit_.reset();
    // Tells whether this store undoes changes at all, as undoesChanges() does, and not whether
    // there was something to undo: it is true after a reading unit too.
    return !keepsChangesOnRollback;
}

uint32_t MemoryStore::readOverride(const std::string& system, const std::string& service,
                                   StoredRecord& record, bool& found) {
    // Set before the injection can return, so a failed read never leaves an old true behind.
    // `record` is written only when an override is found.
    found = false;
    if (uint32_t rc = enter({StoreOperation::Read, system, service})) return rc;
    const std::optional<StoredRecord> held = stored(system, service);
    found = held.has_value();
    if (found) record = *held;
    return results::kOk;
}

uint32_t MemoryStore::writeOverride(const std::string& system, const std::string& service,
                                    const StoredRecord& record) {
    if (uint32_t rc = enter({StoreOperation::Write, system, service})) return rc;
    // Shares seed() for the folding and the spelling rule; seed() logs nothing, so the write
    // appears once in the log.
    seed(system, service, record);
    return results::kOk;
}

uint32_t MemoryStore::removeOverride(const std::string& system, const std::string& service) {
    if (uint32_t rc = enter({StoreOperation::Remove, system, service})) return rc;
    // Removing an override that is not there succeeds as well.
    overrides_.erase({foldedName(system), service});
    return results::kOk;
}

uint32_t MemoryStore::removeAllOverrides() {
    if (uint32_t rc = enter({StoreOperation::RemoveAll})) return rc;
    overrides_.clear();
    return results::kOk;
}

uint32_t MemoryStore::overrideKeys(std::vector<OverrideKey>& keys) {
    // Cleared before enter(), so a failed call leaves the list empty, while the name queries below
    // leave their output untouched when a failure is injected.
    keys.clear();
    if (uint32_t rc = enter({StoreOperation::OverrideKeys})) return rc;
    for (const auto& [key, record] : overrides_) {
        const auto spelt = spellings_.find(key.first);
        keys.push_back({spelt == spellings_.end() ? key.first : spelt->second, key.second});
    }
    return results::kOk;
}

uint32_t MemoryStore::activeEnvironment(std::string& name) {
    if (uint32_t rc = enter({StoreOperation::ActiveEnvironment})) return rc;
    name.clear();
    // The first active environment added wins; with none active the name is empty and the call
    // still succeeds.
    const auto active = std::find_if(environments_.begin(), environments_.end(),
                                     [](const Environment& e) { return e.active; });
    if (active != environments_.end()) name = active->name;
    return results::kOk;
}

uint32_t MemoryStore::environmentNames(std::vector<std::string>& names) {
    if (uint32_t rc = enter({StoreOperation::EnvironmentNames})) return rc;
    names.clear();
    for (const Environment& e : environments_) names.push_back(e.name);
    return results::kOk;
}

uint32_t MemoryStore::systemNames(const std::string& environment, std::vector<std::string>& names) {
    if (uint32_t rc = enter({StoreOperation::SystemNames, {}, {}, environment})) return rc;
    names.clear();
    const Environment* found = findEnvironment(environment);
    // An unknown environment is an error here, whereas systemInEnvironment() answers kOk with
    // `exists` false.
    if (found == nullptr) return results::kNotFound;
    names = found->systems;
    return results::kOk;
}

uint32_t MemoryStore::systemInEnvironment(const std::string& environment, const std::string& system,
                                          bool& exists) {
    exists = false;
    if (uint32_t rc = enter({StoreOperation::SystemInEnvironment, system, {}, environment}))
        return rc;
    const Environment* found = findEnvironment(environment);
    if (found == nullptr) return results::kOk;
    exists = std::any_of(found->systems.begin(), found->systems.end(),
                         [&](const std::string& s) { return foldedName(s) == foldedName(system); });
    return results::kOk;
}
