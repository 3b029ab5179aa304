// The client library's registry value functions. Results are the Windows
// error codes of ostrel/results.h on every platform. A root of 1 stands for
// HKEY_LOCAL_MACHINE.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

constexpr uint32_t kRootLocalMachine = 1;
constexpr uint32_t kValueTypeDword = 1;

// The machine's TCP/IP parameters and the two keepalive values in them, both
// 32-bit counts of milliseconds.
constexpr char kTcpipParametersKey[] = "system\\currentcontrolset\\services\\tcpip\\parameters";
constexpr char kKeepAliveTimeValue[] = "KeepAliveTime";
constexpr char kKeepAliveIntervalValue[] = "KeepAliveInterval";

// What keeps the keepalive pair across a restart, in milliseconds, each
// value absent (nullopt) where it sets none: on Windows the values
// themselves, on Linux the persisted sysctl.d file.
struct PersistedKeepalive {
    std::optional<uint32_t> timeMs;
    std::optional<uint32_t> intervalMs;
};

// A configuration file that the machine applies at boot after (or, after a
// reset, instead of) the persisted pair: `keys`, the keepalive keys it sets,
// whose values win; none when the file could not be read, so that nobody
// knows whether it wins. `line` is its warning line without "*WARNING* ".
struct BootOrderWarning {
    std::string file;
    std::vector<std::string> keys;
    std::string line;
};

// A failure said on the notices stream, as its error line says it without
// "*ERROR* ", and its result.
struct RegistryFailure {
    std::string message;
    uint32_t result;
};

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

    // The persisted pair of the TCP/IP parameters' keepalive values; nullopt
    // when nothing persists them at all (Linux: no file). By default the
    // values themselves, which the registry keeps across a restart.
    virtual std::optional<PersistedKeepalive> readPersisted();
    // The files that win over the persisted pair at boot, in boot order: after
    // a write (`afterWrite`) those applied after the persisted file, after a
    // reset every one that sets a key. Nothing where the values alone count.
    virtual std::vector<BootOrderWarning> bootOrderWarnings(bool afterWrite) {
        (void)afterWrite;
        return {};
    }
    // The failures said since the last call, in the order they were said.
    virtual std::vector<RegistryFailure> takeFailures() { return {}; }
};

// Says `message` on `notices` as an error line and keeps it for takeFailures.
class FailureLines {
  public:
    explicit FailureLines(std::ostream& notices) : notices_(notices) {}
    uint32_t say(const std::string& message, uint32_t result);
    std::vector<RegistryFailure> take();

  private:
    std::ostream& notices_;
    std::vector<RegistryFailure> said_;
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
