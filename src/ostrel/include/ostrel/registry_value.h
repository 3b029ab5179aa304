// The client library's registry value functions. Results are the Windows
// error codes of ostrel/results.h on every platform. A root of 1 stands for
// HKEY_LOCAL_MACHINE.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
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
    // Makes the writes and deletions under `keyPath` up to endUpdate one
    // unit: a lock shared by every run, taken here (waiting for it within the
    // run's bound, results::kLockTimeout past it), so that runs at the same
    // time leave the values, and whatever keeps them across a restart, as
    // one run's pair, never a mix. Outside a unit each write or deletion is a
    // unit of its own.
    virtual uint32_t beginUpdate(uint32_t root, const char* keyPath) = 0;
    // Keeps what the unit's writes and deletions really did, durably, while
    // the lock is still held, so that what is read next is what the unit
    // leaves; the first failure of that, else 0. What cannot be kept does not
    // stay in force either: it is put back as it was before the unit, and
    // the reason is said. A store that keeps each change as it is made has
    // nothing to do here.
    virtual uint32_t keepUpdate() { return 0; }
    // Keeps what keepUpdate has not yet kept, durably, and releases the lock;
    // the first failure of that, else 0.
    virtual uint32_t endUpdate() = 0;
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
// that prefixes /proc/sys and /etc/sysctl.d. A run that waits for the lock of
// a unit longer than about a second says so on `notices`, and gives up after
// `lockWait`.
std::unique_ptr<RegistryValues> platformRegistryValues(const std::string& sysroot,
                                                       std::chrono::seconds lockWait,
                                                       std::ostream& notices);
