// The machine keepalive action: reset or set the stack's keepalive timing,
// then show what is in force.
#include "keepalive/machine_keepalive.h"

#include <iostream>

#include "cmdline/error_line.h"
#include "cmdline/rodar_command_line.h"
#include "platform/registry_value.h"

namespace {

constexpr char kTcpipParameters[] = "system\\currentcontrolset\\services\\tcpip\\parameters";
constexpr char kKeepAliveTime[] = "KeepAliveTime";
constexpr char kKeepAliveInterval[] = "KeepAliveInterval";

constexpr uint32_t kMillisecondsPerSecond = 1000;
constexpr uint32_t kDefaultTimeMs = 7200000;
constexpr uint32_t kDefaultIntervalMs = 1000;
// The most seconds whose milliseconds still fit the 32-bit registry value.
constexpr int32_t kLargestSeconds = 4294967;

void resetToDefaults() {
    deleteRegistryValue(kRootLocalMachine, kTcpipParameters, kKeepAliveInterval);
    deleteRegistryValue(kRootLocalMachine, kTcpipParameters, kKeepAliveTime);
}

bool fitsRegistry(int32_t seconds) { return seconds >= 1 && seconds <= kLargestSeconds; }

uint32_t toMilliseconds(int32_t seconds) {
    return static_cast<uint32_t>(seconds) * kMillisecondsPerSecond;
}

// Writes the start before the frequency; the frequency's result is the run's.
uint32_t writeValues(int32_t frequency, int32_t start) {
    writeRegistryDword(kRootLocalMachine, kTcpipParameters, kKeepAliveTime, toMilliseconds(start),
                       kValueTypeDword);
    return writeRegistryDword(kRootLocalMachine, kTcpipParameters, kKeepAliveInterval,
                              toMilliseconds(frequency), kValueTypeDword);
}

// Seconds in force; an absent or unreadable value shows as its default.
uint32_t readSeconds(const char* valueName, uint32_t defaultMs) {
    uint32_t milliseconds = defaultMs;
    readRegistryDword(kRootLocalMachine, kTcpipParameters, valueName, &milliseconds);
    return milliseconds / kMillisecondsPerSecond;
}

void showValuesInForce() {
    const uint32_t start = readSeconds(kKeepAliveTime, kDefaultTimeMs);
    const uint32_t frequency = readSeconds(kKeepAliveInterval, kDefaultIntervalMs);
    std::cout << "   Frequency:   " << frequency << " second(s)" << std::endl
              << "   Start After: " << start << " second(s)" << std::endl
              << std::endl;
}

}  // namespace

std::optional<int32_t> setMachineKeepalive(RODARCommandLine& commandLine) {
    int32_t frequency = 0;
    int32_t start = 0;
    std::optional<int32_t> result;
    if (commandLine.hasDefaults()) {
        resetToDefaults();
        std::cout << "Machine keepalive settings Updated:" << std::endl;
    } else {
        commandLine.getMachineKeepalive(&frequency, &start);
        if (fitsRegistry(frequency) && fitsRegistry(start)) {
            result = static_cast<int32_t>(writeValues(frequency, start));
            std::cout << "Machine keepalive settings Updated:" << std::endl;
        } else {
            std::cout << kErrorPrefix
                      << "Invalid keepalive settings:           Both settings must be 1 or Greater"
                      << std::endl;
        }
    }
    showValuesInForce();
    return result;
}
