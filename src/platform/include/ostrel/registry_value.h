// The client library's registry value functions. Results are the Windows
// error codes of ostrel/results.h on every platform. A root of 1 stands for
// HKEY_LOCAL_MACHINE.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

constexpr uint32_t kRootLocalMachine = 1;
constexpr uint32_t kValueTypeDword = 1;

// The machine's TCP/IP parameters and the two keepalive values in them, both
// 32-bit counts of milliseconds.
constexpr char kTcpipParametersKey[] = "system\\currentcontrolset\\services\\tcpip\\parameters";
constexpr char kKeepAliveTimeValue[] = "KeepAliveTime";
constexpr char kKeepAliveIntervalValue[] = "KeepAliveInterval";

class RegistryValues {
  public:
    virtual ~RegistryValues() = default;
    // Leaves `*value` unchanged unless it returns results::kOk.
    virtual uint32_t readRegistryDword(uint32_t root, const char* keyPath, const char* valueName,
                                       uint32_t* value) = 0;
    virtual uint32_t writeRegistryDword(uint32_t root, const char* keyPath, const char* valueName,
                                        uint32_t value, uint32_t type) = 0;
    virtual uint32_t deleteRegistryValue(uint32_t root, const char* keyPath,
                                         const char* valueName) = 0;
};

// The machine's own values. `sysroot`, when not empty, stands in for the
// machine so that tests never touch its real settings: on Windows a key
// under HKEY_CURRENT_USER in place of HKEY_LOCAL_MACHINE, on Linux a folder
// that prefixes /proc/sys and /etc/sysctl.d.
std::unique_ptr<RegistryValues> platformRegistryValues(const std::string& sysroot);
