// The machine keepalive action: reset or set the stack's keepalive timing,
// then show what is in force. The two values change as one unit, so that
// runs at the same time leave one run's pair; the exit code is the first
// failure of the unit, so that a script sees a half-done change.
#include "keepalive/machine_keepalive.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "cmdline/rodar_command_line.h"
#include "cmdline/switches.h"
#include "os/error_line.h"
#include "ostrel/dry_run.h"
#include "ostrel/registry_value.h"
#include "ostrel/results.h"
#include "script/run_document.h"
#include "services/run_context.h"

namespace {

constexpr uint32_t kMillisecondsPerSecond = 1000;
constexpr uint32_t kDefaultTimeMs = 7200000;
constexpr uint32_t kDefaultIntervalMs = 1000;
// The most seconds whose milliseconds still fit the 32-bit registry value.
constexpr int32_t kLargestSeconds = 4294967;

// The first failure among `results`, else 0.
uint32_t firstFailure(std::initializer_list<uint32_t> results) {
    for (uint32_t result : results)
        if (result != results::kOk) return result;
    return results::kOk;
}

// The two values as the display shows them, in seconds.
struct ValuesInForce {
    uint32_t frequency;
    uint32_t start;
};

// Seconds in force; an absent or unreadable value shows as its default.
uint32_t readSeconds(RegistryValues& registry, const char* valueName, uint32_t defaultMs) {
    uint32_t milliseconds = defaultMs;
    registry.readRegistryDword(kRootLocalMachine, kTcpipParametersKey, valueName, &milliseconds);
    return milliseconds / kMillisecondsPerSecond;
}

ValuesInForce readValuesInForce(RegistryValues& registry) {
    const uint32_t start = readSeconds(registry, kKeepAliveTimeValue, kDefaultTimeMs);
    const uint32_t frequency = readSeconds(registry, kKeepAliveIntervalValue, kDefaultIntervalMs);
    return {frequency, start};
}

// The failures of a unit, in the order the run says them on standard
// error, for the document: the registry's own and the action's.
class UnitFailures {
  public:
    explicit UnitFailures(RegistryValues& registry) : registry_(registry) {}
    // Takes what the registry said so far.
    void takeFromRegistry() {
        for (RegistryFailure& f : registry_.takeFailures()) said_.push_back(std::move(f));
    }
    void add(std::string message, uint32_t result) {
        said_.push_back({std::move(message), result});
    }
    const std::vector<RegistryFailure>& said() const { return said_; }

  private:
    RegistryValues& registry_;
    std::vector<RegistryFailure> said_;
};

// What a unit saw: the pair in force and the persisted one, as it began and
// as it ended.
struct UnitView {
    ValuesInForce before{};
    ValuesInForce after{};
    std::optional<PersistedKeepalive> persistedBefore;
    std::optional<PersistedKeepalive> persistedAfter;
};

// Runs `change` between the unit's begin and end, keeps it, and reads what
// is then in force before the unit ends, so that the display is the pair this
// run left and never another run's or a mix; nothing is tried when the unit
// cannot begin. With `describe` it also reads, within the unit, the pairs
// before the change and the persisted one after it, which the document
// shows; the table needs neither.
template <typename Change>
uint32_t asOneUnit(RegistryValues& registry, Change change, bool describe, UnitView& view,
                   UnitFailures& failures) {
    const uint32_t begun = registry.beginUpdate(kRootLocalMachine, kTcpipParametersKey);
    failures.takeFromRegistry();
    if (describe || begun != results::kOk) view.before = readValuesInForce(registry);
    if (describe) view.persistedBefore = registry.readPersisted();
    if (begun != results::kOk) {
        view.after = view.before;
        view.persistedAfter = view.persistedBefore;
        return begun;
    }
    const uint32_t changed = change();
    const uint32_t kept = registry.keepUpdate();
    view.after = readValuesInForce(registry);
    if (describe) view.persistedAfter = registry.readPersisted();
    const uint32_t ended = registry.endUpdate();
    failures.takeFromRegistry();
    return firstFailure({changed, kept, ended});
}

struct ResultWords {
    uint32_t result;
    const char* words;
};

const ResultWords kResultWords[] = {
    {results::kNotFound, "not found"},
    {results::kPathNotFound, "path not found"},
    {results::kAccessDenied, "access denied"},
    {results::kInvalidData, "invalid data"},
    {results::kGeneralFailure, "general failure"},
    {results::kInvalidParameter, "invalid parameter"},
    {results::kDiskFull, "the disk is full"},
};

std::string reasonOf(uint32_t result) {
    const auto known = std::find_if(std::begin(kResultWords), std::end(kResultWords),
                                    [&](const ResultWords& w) { return w.result == result; });
    if (known != std::end(kResultWords))
        return std::string(known->words) + " (" + std::to_string(result) + ")";
    return "error " + std::to_string(result);
}

// Where the action says its failures, and keeps them for the document; it
// also notes whether any write or deletion worked.
struct Saying {
    std::ostream& err;
    UnitFailures& failures;
    bool anyWorked = false;

    // A failed write or deletion is said with the value's name and its
    // reason; standard output stays as it is.
    uint32_t outcome(const char* valueName, uint32_t result) {
        if (result == results::kOk) {
            anyWorked = true;
            return result;
        }
        say(std::string(valueName) + ": " + reasonOf(result), result);
        return result;
    }
    void say(const std::string& message, uint32_t result) {
        err << kErrorPrefix << message << std::endl;
        failures.add(message, result);
    }
};

// Deletes the frequency before the start. A value already absent is what a
// reset asks for.
uint32_t resetToDefaults(RegistryValues& registry, Saying& saying) {
    auto reset = [&](const char* valueName) {
        const uint32_t rc =
            registry.deleteRegistryValue(kRootLocalMachine, kTcpipParametersKey, valueName);
        return saying.outcome(valueName, rc == results::kNotFound ? results::kOk : rc);
    };
    const uint32_t interval = reset(kKeepAliveIntervalValue);
    const uint32_t time = reset(kKeepAliveTimeValue);
    return firstFailure({interval, time});
}

bool fitsRegistry(int32_t seconds) { return seconds >= 1 && seconds <= kLargestSeconds; }

uint32_t toMilliseconds(int32_t seconds) {
    return static_cast<uint32_t>(seconds) * kMillisecondsPerSecond;
}

// Writes the start before the frequency; both are tried.
uint32_t writeValues(RegistryValues& registry, int32_t frequency, int32_t start, Saying& saying) {
    auto write = [&](const char* valueName, int32_t seconds) {
        return saying.outcome(valueName, registry.writeRegistryDword(
                                             kRootLocalMachine, kTcpipParametersKey, valueName,
                                             toMilliseconds(seconds), kValueTypeDword));
    };
    const uint32_t time = write(kKeepAliveTimeValue, start);
    const uint32_t interval = write(kKeepAliveIntervalValue, frequency);
    return firstFailure({time, interval});
}

void showValuesInForce(const ValuesInForce& inForce, std::ostream& out) {
    out << "   Frequency:   " << inForce.frequency << " second(s)" << std::endl
        << "   Start After: " << inForce.start << " second(s)" << std::endl
        << std::endl;
}

KeepalivePair pairOf(const ValuesInForce& values) { return {values.frequency, values.start}; }

std::optional<uint32_t> secondsOf(const std::optional<uint32_t>& milliseconds) {
    if (!milliseconds) return std::nullopt;
    return *milliseconds / kMillisecondsPerSecond;
}

std::optional<PersistedPairDocument> persistedOf(const std::optional<PersistedKeepalive>& p) {
    if (!p) return std::nullopt;
    return PersistedPairDocument{secondsOf(p->intervalMs), secondsOf(p->timeMs)};
}

// No file and a file that sets neither key persist the same: nothing.
bool samePersisted(const std::optional<PersistedKeepalive>& a,
                   const std::optional<PersistedKeepalive>& b) {
    const PersistedKeepalive none;
    const PersistedKeepalive& x = a ? *a : none;
    const PersistedKeepalive& y = b ? *b : none;
    return x.timeMs == y.timeMs && x.intervalMs == y.intervalMs;
}

bool sameInForce(const ValuesInForce& a, const ValuesInForce& b) {
    return a.frequency == b.frequency && a.start == b.start;
}

// Names each file that wins over what the run leaves persisted, on standard
// error and in the document: one entry per key it sets.
void nameWinningFiles(RegistryValues& registry, bool afterWrite, std::ostream& err,
                      KeepaliveDocument& document) {
    for (const BootOrderWarning& w : registry.bootOrderWarnings(afterWrite)) {
        err << kWarningPrefix << w.line << std::endl;
        if (w.keys.empty()) document.warnings.push_back({w.file, std::nullopt});
        for (const std::string& key : w.keys) document.warnings.push_back({w.file, key});
    }
}

bool setsAKey(const std::optional<PersistedKeepalive>& p) {
    return p && (p->timeMs || p->intervalMs);
}

}  // namespace

KeepaliveRequest keepaliveRequestOf(RODARCommandLine& commandLine) {
    KeepaliveRequest request;
    std::string value;
    if (commandLine.hasDefaults()) {
        request.kind = KeepaliveRequest::Kind::Defaults;
    } else if (commandLine.isDryRun() &&
               commandLine.findOption(switches::kMachineKeepalive, &value) && value.empty()) {
        // A dry run of /MKA with no value is the look at what is in force.
        request.kind = KeepaliveRequest::Kind::Look;
    } else {
        request.kind = KeepaliveRequest::Kind::Values;
        commandLine.getMachineKeepalive(&request.frequency, &request.start);
    }
    return request;
}

bool isValidKeepaliveRequest(const KeepaliveRequest& request) {
    return request.kind != KeepaliveRequest::Kind::Values ||
           (fitsRegistry(request.frequency) && fitsRegistry(request.start));
}

std::optional<int32_t> runKeepaliveRequest(const KeepaliveRequest& request, RunContext& context,
                                           RunOutput& output) {
    RegistryValues& registry = context.registry;
    KeepaliveDocument& document = output.document.keepalive;
    static constexpr KeepaliveDocument::Request kDocumentRequest[] = {
        KeepaliveDocument::Request::Values, KeepaliveDocument::Request::Defaults,
        KeepaliveDocument::Request::Look};
    document.request = kDocumentRequest[static_cast<int>(request.kind)];
    document.requestedFrequency = request.frequency;
    document.requestedStart = request.start;
    UnitView view;
    UnitFailures failures(registry);
    Saying saying{context.err, failures};
    std::optional<int32_t> result;
    bool named = false;
    bool afterWrite = false;
    if (request.kind == KeepaliveRequest::Kind::Look || !isValidKeepaliveRequest(request)) {
        view.before = view.after = readValuesInForce(registry);
        named = request.kind == KeepaliveRequest::Kind::Look;
        if (named || output.json)
            view.persistedBefore = view.persistedAfter = registry.readPersisted();
        afterWrite = setsAKey(view.persistedBefore);
    } else {
        const bool reset = request.kind == KeepaliveRequest::Kind::Defaults;
        const uint32_t rc = asOneUnit(
            registry,
            [&] {
                return reset ? resetToDefaults(registry, saying)
                             : writeValues(registry, request.frequency, request.start, saying);
            },
            output.json, view, failures);
        // Every failure is said: one that nothing below put in words gets
        // its number.
        if (rc != results::kOk && failures.said().empty())
            saying.say("Machine keepalive settings could not all be written: " + reasonOf(rc), rc);
        result = static_cast<int32_t>(rc);
        named = saying.anyWorked;
        afterWrite = !reset;
    }
    if (named) nameWinningFiles(registry, afterWrite, context.err, document);
    document.before = pairOf(view.before);
    document.after = pairOf(view.after);
    document.persisted = persistedOf(view.persistedBefore);
    document.changed = !sameInForce(view.before, view.after) ||
                       !samePersisted(view.persistedBefore, view.persistedAfter);
    if (output.json)
        for (const RegistryFailure& f : failures.said())
            output.addError({ErrorId::KeepaliveWriteFailed, f.message, {}, {}, f.result});
    return result;
}

std::optional<int32_t> setMachineKeepalive(RODARCommandLine& commandLine, RunContext& context,
                                           RunOutput& output) {
    const KeepaliveRequest request = keepaliveRequestOf(commandLine);
    std::ostream& out = context.out;
    const std::optional<int32_t> result = runKeepaliveRequest(request, context, output);
    const char* outcome = request.kind == KeepaliveRequest::Kind::Look
                              ? "Machine keepalive settings (Unchanged):"
                              : "Machine keepalive settings Updated:";
    if (!isValidKeepaliveRequest(request)) {
        outcome = nullptr;
        const char* message =
            "Invalid keepalive settings:           Both settings must be 1 or Greater";
        if (output.json)
            output.addError({ErrorId::InvalidKeepaliveValues, message, {}, {}, {}});
        else
            out << kErrorPrefix << message << std::endl;
    }
    if (output.json) return result;
    if (outcome != nullptr) out << outcome << std::endl;
    ValuesInForce inForce{output.document.keepalive.after.frequencySeconds,
                          output.document.keepalive.after.startSeconds};
    showValuesInForce(inForce, out);
    return result;
}

std::optional<int32_t> setMachineKeepalive(RODARCommandLine& commandLine, RunContext& context) {
    RunOutput table;
    return setMachineKeepalive(commandLine, context, table);
}

namespace {

// A deleted value holds when it is absent, or reads as what the platform
// reads once it is deleted (Linux: the kernel's default).
bool holdsDeleted(RegistryValues& registry, const char* valueName) {
    uint32_t value = 0;
    const uint32_t rc =
        registry.readRegistryDword(kRootLocalMachine, kTcpipParametersKey, valueName, &value);
    if (rc == results::kNotFound) return true;
    const std::optional<uint32_t> deleted = keepaliveValueAfterDeletion(valueName);
    return rc == results::kOk && deleted && *deleted == value;
}

bool holdsValue(RegistryValues& registry, const char* valueName, int32_t seconds) {
    uint32_t value = 0;
    return registry.readRegistryDword(kRootLocalMachine, kTcpipParametersKey, valueName, &value) ==
               results::kOk &&
           value == toMilliseconds(seconds);
}

// The pair holds when the values in force and the persisted pair are both
// the request's: a reset leaves no key persisted.
bool holdsRequest(RegistryValues& registry, const KeepaliveRequest& request) {
    const std::optional<PersistedKeepalive> persisted = registry.readPersisted();
    if (request.kind == KeepaliveRequest::Kind::Defaults)
        return holdsDeleted(registry, kKeepAliveIntervalValue) &&
               holdsDeleted(registry, kKeepAliveTimeValue) && !setsAKey(persisted);
    return holdsValue(registry, kKeepAliveIntervalValue, request.frequency) &&
           holdsValue(registry, kKeepAliveTimeValue, request.start) && persisted &&
           persisted->intervalMs == toMilliseconds(request.frequency) &&
           persisted->timeMs == toMilliseconds(request.start);
}

}  // namespace

std::optional<int32_t> bringMachineKeepalive(const KeepaliveTarget& target, RunContext& context,
                                             RunOutput& output, bool& changed) {
    KeepaliveRequest request;
    request.kind =
        target.defaults ? KeepaliveRequest::Kind::Defaults : KeepaliveRequest::Kind::Values;
    request.frequency = target.frequency;
    request.start = target.start;
    const bool valid = isValidKeepaliveRequest(request);
    // A pair that holds is looked at, never written again.
    const bool holds = valid && holdsRequest(context.registry, request);
    KeepaliveRequest look;
    const std::optional<int32_t> result =
        runKeepaliveRequest(holds ? look : request, context, output);
    KeepaliveDocument& document = output.document.keepalive;
    static constexpr KeepaliveDocument::Request kDocumentRequest[] = {
        KeepaliveDocument::Request::Values, KeepaliveDocument::Request::Defaults};
    document.request = kDocumentRequest[static_cast<int>(request.kind)];
    document.requestedFrequency = request.frequency;
    document.requestedStart = request.start;
    changed = valid && !holds && document.changed;
    const char* outcome =
        holds ? "Machine keepalive settings (Unchanged):" : "Machine keepalive settings Updated:";
    if (!valid) {
        outcome = nullptr;
        const char* message =
            "Invalid keepalive settings:           Both settings must be 1 or Greater";
        if (output.json)
            output.addError({ErrorId::InvalidKeepaliveValues, message, {}, {}, {}});
        else
            context.out << kErrorPrefix << message << std::endl;
        return std::nullopt;
    }
    if (output.json) return holds ? std::optional<int32_t>(0) : result;
    if (outcome != nullptr) context.out << outcome << std::endl;
    showValuesInForce({document.after.frequencySeconds, document.after.startSeconds}, context.out);
    return holds ? std::optional<int32_t>(0) : result;
}
