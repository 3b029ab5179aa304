// The machine keepalive action: reset or set the stack's keepalive timing,
// then show what is in force. The two values change as one unit, so that
// runs at the same time leave one run's pair; the exit code is the first
// failure of the unit, so that a script sees a half-done change.
#include "keepalive/machine_keepalive.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <ostream>

#include "cmdline/rodar_command_line.h"
#include "ostrel/registry_value.h"
#include "ostrel/results.h"
#include "platform/error_line.h"
#include "platform/run_context.h"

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
template <typename Change>
uint32_t asOneUnit(RegistryValues& registry, Change change, ValuesInForce& inForce) {
    if (uint32_t rc = registry.beginUpdate(kRootLocalMachine, kTcpipParametersKey)) {
        inForce = readValuesInForce(registry);
        return rc;
    }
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

}  // namespace

std::optional<int32_t> setMachineKeepalive(RODARCommandLine& commandLine, RunContext& context) {
    RegistryValues& registry = context.registry;
    std::ostream& out = context.out;
    int32_t frequency = 0;
    int32_t start = 0;
    std::optional<int32_t> result;
    ValuesInForce inForce{};
    if (commandLine.hasDefaults()) {
        result = static_cast<int32_t>(asOneUnit(
            registry, [&] { return resetToDefaults(registry, context.err); }, inForce));
        out << "Machine keepalive settings Updated:" << std::endl;
    } else {
        commandLine.getMachineKeepalive(&frequency, &start);
        if (fitsRegistry(frequency) && fitsRegistry(start)) {
            result = static_cast<int32_t>(asOneUnit(
                registry, [&] { return writeValues(registry, frequency, start, context.err); },
                inForce));
            out << "Machine keepalive settings Updated:" << std::endl;
        } else {
            out << kErrorPrefix
                << "Invalid keepalive settings:           Both settings must be 1 or Greater"
                << std::endl;
            inForce = readValuesInForce(registry);
        }
    }
    showValuesInForce(inForce, out);
    return result;
}
