// The machine keepalive action: reset or set the stack's keepalive timing,
// then show what is in force.
#include "keepalive/machine_keepalive.h"

#include <ostream>

#include "cmdline/rodar_command_line.h"
#include "ostrel/registry_value.h"
#include "platform/error_line.h"
#include "platform/run_context.h"

namespace {

constexpr uint32_t kMillisecondsPerSecond = 1000;
constexpr uint32_t kDefaultTimeMs = 7200000;
constexpr uint32_t kDefaultIntervalMs = 1000;
// The most seconds whose milliseconds still fit the 32-bit registry value.
constexpr int32_t kLargestSeconds = 4294967;

void resetToDefaults(RegistryValues& registry) {
    registry.deleteRegistryValue(kRootLocalMachine, kTcpipParametersKey, kKeepAliveIntervalValue);
    registry.deleteRegistryValue(kRootLocalMachine, kTcpipParametersKey, kKeepAliveTimeValue);
}

bool fitsRegistry(int32_t seconds) { return seconds >= 1 && seconds <= kLargestSeconds; }

uint32_t toMilliseconds(int32_t seconds) {
    return static_cast<uint32_t>(seconds) * kMillisecondsPerSecond;
}

// Writes the start before the frequency; the frequency's result is the run's.
uint32_t writeValues(RegistryValues& registry, int32_t frequency, int32_t start) {
    registry.writeRegistryDword(kRootLocalMachine, kTcpipParametersKey, kKeepAliveTimeValue,
                                toMilliseconds(start), kValueTypeDword);
    return registry.writeRegistryDword(kRootLocalMachine, kTcpipParametersKey,
                                       kKeepAliveIntervalValue, toMilliseconds(frequency),
                                       kValueTypeDword);
}

// Seconds in force; an absent or unreadable value shows as its default.
uint32_t readSeconds(RegistryValues& registry, const char* valueName, uint32_t defaultMs) {
    uint32_t milliseconds = defaultMs;
    registry.readRegistryDword(kRootLocalMachine, kTcpipParametersKey, valueName, &milliseconds);
    return milliseconds / kMillisecondsPerSecond;
}

void showValuesInForce(RegistryValues& registry, std::ostream& out) {
    const uint32_t start = readSeconds(registry, kKeepAliveTimeValue, kDefaultTimeMs);
    const uint32_t frequency = readSeconds(registry, kKeepAliveIntervalValue, kDefaultIntervalMs);
    out << "   Frequency:   " << frequency << " second(s)" << std::endl
        << "   Start After: " << start << " second(s)" << std::endl
        << std::endl;
}

}  // namespace

std::optional<int32_t> setMachineKeepalive(RODARCommandLine& commandLine, RunContext& context) {
    RegistryValues& registry = context.registry;
    std::ostream& out = context.out;
    int32_t frequency = 0;
    int32_t start = 0;
    std::optional<int32_t> result;
    if (commandLine.hasDefaults()) {
        resetToDefaults(registry);
        out << "Machine keepalive settings Updated:" << std::endl;
    } else {
        commandLine.getMachineKeepalive(&frequency, &start);
        if (fitsRegistry(frequency) && fitsRegistry(start)) {
            result = static_cast<int32_t>(writeValues(registry, frequency, start));
            out << "Machine keepalive settings Updated:" << std::endl;
        } else {
            out << kErrorPrefix
                << "Invalid keepalive settings:           Both settings must be 1 or Greater"
                << std::endl;
        }
    }
    showValuesInForce(registry, out);
    return result;
}
