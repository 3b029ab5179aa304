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

// Runs `change` between the unit's begin and end, keeps it, and reads what
// is then in force before the unit ends, so that the display is the pair this
// run left and never another run's or a mix; nothing is tried when the unit
// cannot begin.
// `before`, when given, receives what was in force as the unit began.
template <typename Change>
uint32_t asOneUnit(RegistryValues& registry, Change change, ValuesInForce& inForce,
                   ValuesInForce* before) {
    if (uint32_t rc = registry.beginUpdate(kRootLocalMachine, kTcpipParametersKey)) {
        inForce = readValuesInForce(registry);
        if (before != nullptr) *before = inForce;
        return rc;
    }
    if (before != nullptr) *before = readValuesInForce(registry);
    const uint32_t changed = change();
    const uint32_t kept = registry.keepUpdate();
    inForce = readValuesInForce(registry);
    return firstFailure({changed, kept, registry.endUpdate()});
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

// A failed write or deletion is said with the value's name and its reason;
// standard output stays as it is.
uint32_t sayFailure(std::ostream& err, const char* valueName, uint32_t result) {
    if (result == results::kOk) return result;
    err << kErrorPrefix << valueName << ": ";
    const auto known = std::find_if(std::begin(kResultWords), std::end(kResultWords),
                                    [&](const ResultWords& w) { return w.result == result; });
    if (known != std::end(kResultWords))
        err << known->words << " (" << result << ")" << std::endl;
    else
        err << "error " << result << std::endl;
    return result;
}

// Deletes the frequency before the start. A value already absent is what a
// reset asks for.
uint32_t resetToDefaults(RegistryValues& registry, std::ostream& err) {
    auto reset = [&](const char* valueName) {
        const uint32_t rc =
            registry.deleteRegistryValue(kRootLocalMachine, kTcpipParametersKey, valueName);
        return sayFailure(err, valueName, rc == results::kNotFound ? results::kOk : rc);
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
uint32_t writeValues(RegistryValues& registry, int32_t frequency, int32_t start,
                     std::ostream& err) {
    auto write = [&](const char* valueName, int32_t seconds) {
        return sayFailure(
            err, valueName,
            registry.writeRegistryDword(kRootLocalMachine, kTcpipParametersKey, valueName,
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

// A dry run of /MKA with no value is the look at what is in force.
bool isLook(const RODARCommandLine& commandLine) {
    std::string value;
    return commandLine.isDryRun() && !commandLine.hasDefaults() &&
           commandLine.findOption(switches::kMachineKeepalive, &value) && value.empty();
}

}  // namespace

std::optional<int32_t> setMachineKeepalive(RODARCommandLine& commandLine, RunContext& context,
                                           RunOutput& output) {
    RegistryValues& registry = context.registry;
    std::ostream& out = context.out;
    KeepaliveDocument& document = output.document.keepalive;
    int32_t frequency = 0;
    int32_t start = 0;
    std::optional<int32_t> result;
    ValuesInForce inForce{};
    ValuesInForce before{};
    ValuesInForce* const wantsBefore = output.json ? &before : nullptr;
    const char* outcome = "Machine keepalive settings Updated:";
    if (commandLine.hasDefaults()) {
        document.request = KeepaliveDocument::Request::Defaults;
        result = static_cast<int32_t>(asOneUnit(
            registry, [&] { return resetToDefaults(registry, context.err); }, inForce,
            wantsBefore));
    } else if (isLook(commandLine)) {
        document.request = KeepaliveDocument::Request::Look;
        outcome = "Machine keepalive settings (Unchanged):";
        inForce = before = readValuesInForce(registry);
    } else {
        commandLine.getMachineKeepalive(&frequency, &start);
        document.request = KeepaliveDocument::Request::Values;
        document.requestedFrequency = frequency;
        document.requestedStart = start;
        if (fitsRegistry(frequency) && fitsRegistry(start)) {
            result = static_cast<int32_t>(asOneUnit(
                registry, [&] { return writeValues(registry, frequency, start, context.err); },
                inForce, wantsBefore));
        } else {
            outcome = nullptr;
            const char* message =
                "Invalid keepalive settings:           Both settings must be 1 or Greater";
            if (output.json)
                output.addError({ErrorId::InvalidKeepaliveValues, message, {}, {}, {}});
            else
                out << kErrorPrefix << message << std::endl;
            inForce = before = readValuesInForce(registry);
        }
    }
    if (output.json) {
        document.before = pairOf(before);
        document.after = pairOf(inForce);
        if (result && *result != 0)
            output.addError({ErrorId::KeepaliveWriteFailed,
                             "Machine keepalive settings could not all be written: error " +
                                 std::to_string(*result),
                             {},
                             {},
                             static_cast<uint32_t>(*result)});
        return result;
    }
    if (outcome != nullptr) out << outcome << std::endl;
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
           fitsRegistry(seconds) && value == toMilliseconds(seconds);
}

bool holdsTarget(RegistryValues& registry, const KeepaliveTarget& target) {
    if (target.defaults)
        return holdsDeleted(registry, kKeepAliveIntervalValue) &&
               holdsDeleted(registry, kKeepAliveTimeValue);
    return holdsValue(registry, kKeepAliveIntervalValue, target.frequency) &&
           holdsValue(registry, kKeepAliveTimeValue, target.start);
}

}  // namespace

std::optional<int32_t> bringMachineKeepalive(const KeepaliveTarget& target, RunContext& context,
                                             RunOutput& output, bool& changed) {
    RegistryValues& registry = context.registry;
    KeepaliveDocument& document = output.document.keepalive;
    document.request =
        target.defaults ? KeepaliveDocument::Request::Defaults : KeepaliveDocument::Request::Values;
    document.requestedFrequency = target.frequency;
    document.requestedStart = target.start;
    ValuesInForce before = readValuesInForce(registry);
    ValuesInForce inForce = before;
    std::optional<int32_t> result = 0;
    const char* outcome = "Machine keepalive settings (Unchanged):";
    changed = !holdsTarget(registry, target);
    if (changed && !target.defaults &&
        !(fitsRegistry(target.frequency) && fitsRegistry(target.start))) {
        changed = false;
        result = std::nullopt;
        const char* message =
            "Invalid keepalive settings:           Both settings must be 1 or Greater";
        if (output.json)
            output.addError({ErrorId::InvalidKeepaliveValues, message, {}, {}, {}});
        else
            context.out << kErrorPrefix << message << std::endl;
        outcome = nullptr;
    } else if (changed) {
        outcome = "Machine keepalive settings Updated:";
        result = static_cast<int32_t>(asOneUnit(
            registry,
            [&] {
                return target.defaults
                           ? resetToDefaults(registry, context.err)
                           : writeValues(registry, target.frequency, target.start, context.err);
            },
            inForce, &before));
    }
    if (output.json) {
        document.before = pairOf(before);
        document.after = pairOf(inForce);
        if (result && *result != 0)
            output.addError({ErrorId::KeepaliveWriteFailed,
                             "Machine keepalive settings could not all be written: error " +
                                 std::to_string(*result),
                             {},
                             {},
                             static_cast<uint32_t>(*result)});
        return result;
    }
    if (outcome != nullptr) context.out << outcome << std::endl;
    showValuesInForce(inForce, context.out);
    return result;
}
