// The registry value functions over the Windows registry. A sysroot names a
// key under HKEY_CURRENT_USER that stands in for HKEY_LOCAL_MACHINE, so tests
// never touch the machine's own values.
//
// A unit holds a named mutex, machine-wide (Global\) as the values are,
// derived from the key's path, so that runs at the same time leave one run's
// pair; its end flushes the key.
#include <windows.h>

#include <string>

#include "os/error_line.h"
#include "os/lock_wait.h"
#include "os/named_mutex_win32.h"
#include "ostrel/registry_value.h"
#include "ostrel/results.h"

namespace {

// Only kRootLocalMachine is accepted, and null strings are refused here before the registry is
// reached. beginUpdate makes its own check, as it has no value name to pass.
bool validArguments(uint32_t root, const char* keyPath, const char* valueName) {
    return root == kRootLocalMachine && keyPath != nullptr && valueName != nullptr;
}

// Where the values live, as the mutex's name and error lines name it.
std::string rootName(const std::string& sysroot) {
    return sysroot.empty() ? std::string("HKEY_LOCAL_MACHINE") : "HKEY_CURRENT_USER\\" + sysroot;
}

class Win32Registry : public RegistryValues {
  public:
    // The initializers build on one another: where_ is made from sysroot_, and wait_ and mutex_
    // are made from where_. Runs with different sysroots therefore derive their mutex names from
    // different paths.
    Win32Registry(std::string sysroot, std::chrono::seconds lockWait, std::ostream& notices)
        : sysroot_(std::move(sysroot)),
          where_(rootName(sysroot_) + "\\" + kTcpipParametersKey),
          failures_(notices),
          wait_(lockWait, notices, "the keepalive settings in " + where_),
          mutex_("Global\\" + mutexStemOf("dravolin-keepalive", where_)) {}

    uint32_t beginUpdate(uint32_t root, const char* keyPath) override {
        // Units are not counted. A second begin inside an open unit succeeds without taking the
        // mutex again, and the first endUpdate closes the unit for both.
        if (inUnit_) return results::kOk;
        if (root != kRootLocalMachine || keyPath == nullptr) return results::kInvalidParameter;
        const LONG rc = mutex_.acquire(wait_);
        // A timeout is the one failure that gets a worded line as well as a code; other errors go
        // back as the plain Windows code.
        if (rc == WAIT_TIMEOUT)
            return failures_.say(where_ + ": " + wait_.timeoutReason(), results::kLockTimeout);
        if (rc != ERROR_SUCCESS) return static_cast<uint32_t>(rc);
        // Set only once the mutex is held, so after a failed begin endUpdate does nothing and
        // never releases a mutex this run does not own.
        inUnit_ = true;
        return results::kOk;
    }

    uint32_t endUpdate() override {
        if (!inUnit_) return results::kOk;
        // Cleared before the flush, so the unit is over even if the flush fails: a second
        // endUpdate returns kOk and does not try again.
        inUnit_ = false;
        HKEY key = nullptr;
        // Opened without creating, so that ending a unit that wrote nothing leaves no empty key
        // behind. RegFlushKey needs a handle with KEY_QUERY_VALUE.
        LONG rc = openKey(kTcpipParametersKey, KEY_QUERY_VALUE, false, &key);
        if (rc == ERROR_SUCCESS) {
            rc = RegFlushKey(key);
            RegCloseKey(key);
        } else if (rc == ERROR_FILE_NOT_FOUND) {
            rc = ERROR_SUCCESS;  // nothing was written
        }
        // Reached whether the open and the flush succeeded or not, and only after them, so the
        // next run enters once this one's flush has finished.
        mutex_.release();
        return static_cast<uint32_t>(rc);
    }

    uint32_t readRegistryDword(uint32_t root, const char* keyPath, const char* valueName,
                               uint32_t* value) override {
        if (!validArguments(root, keyPath, valueName) || value == nullptr)
            return results::kInvalidParameter;
        HKEY key = nullptr;
        LONG rc = openKey(keyPath, KEY_QUERY_VALUE, false, &key);
        if (rc != ERROR_SUCCESS) return static_cast<uint32_t>(rc);
        DWORD type = 0;
        DWORD data = 0;
        // Goes in as the room available, 4 bytes, and comes back as the length stored. An 8-byte
        // REG_QWORD fails with ERROR_MORE_DATA at the next check; the string "abc" with its
        // terminator fits in 4 bytes and is refused by its type.
        DWORD size = sizeof data;
        rc =
            RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS) return static_cast<uint32_t>(rc);
        // A value of another type or length is left alone: the caller keeps its default.
        if (type != REG_DWORD || size != sizeof data) return results::kInvalidData;
        *value = data;
        return results::kOk;
    }

    uint32_t writeRegistryDword(uint32_t root, const char* keyPath, const char* valueName,
                                uint32_t value, uint32_t type) override {
        if (!validArguments(root, keyPath, valueName) || type != kValueTypeDword)
            return results::kInvalidParameter;
        HKEY key = nullptr;
        // Writing is the one operation that creates what is missing, both the sysroot key and the
        // key below it.
        LONG rc = openKey(keyPath, KEY_SET_VALUE, true, &key);
        if (rc != ERROR_SUCCESS) return static_cast<uint32_t>(rc);
        const DWORD data = value;
        rc = RegSetValueExA(key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                            sizeof data);
        RegCloseKey(key);
        return static_cast<uint32_t>(rc);
    }

    uint32_t deleteRegistryValue(uint32_t root, const char* keyPath,
                                 const char* valueName) override {
        if (!validArguments(root, keyPath, valueName)) return results::kInvalidParameter;
        HKEY key = nullptr;
        // A missing key or value comes back as ERROR_FILE_NOT_FOUND, which is not turned into
        // success here as it is in endUpdate.
        LONG rc = openKey(keyPath, KEY_SET_VALUE, false, &key);
        if (rc != ERROR_SUCCESS) return static_cast<uint32_t>(rc);
        rc = RegDeleteValueA(key, valueName);
        RegCloseKey(key);
        return static_cast<uint32_t>(rc);
    }

    std::vector<RegistryFailure> takeFailures() override { return failures_.take(); }

  private:
    // Opens `keyPath` under the root that 1 stands for, with `access`.
    LONG openKey(const char* keyPath, REGSAM access, bool create, HKEY* key) const {
        HKEY root = HKEY_LOCAL_MACHINE;
        HKEY standIn = nullptr;
        if (!sysroot_.empty()) {
            const LONG rc =
                create ? RegCreateKeyExA(HKEY_CURRENT_USER, sysroot_.c_str(), 0, nullptr, 0,
                                         KEY_CREATE_SUB_KEY, nullptr, &standIn, nullptr)
                       : RegOpenKeyExA(HKEY_CURRENT_USER, sysroot_.c_str(), 0, access, &standIn);
            if (rc != ERROR_SUCCESS) return rc;
            root = standIn;
        }
        const LONG rc =
            create ? RegCreateKeyExA(root, keyPath, 0, nullptr, 0, access, nullptr, key, nullptr)
                   : RegOpenKeyExA(root, keyPath, 0, access, key);
        // The opened subkey stays valid after its parent handle is closed. Without a sysroot
        // standIn is null and the predefined root is left alone. On success the caller must close
        // *key.
        if (standIn != nullptr) RegCloseKey(standIn);
        return rc;
    }

    // Members are initialized in the order declared here, whatever the constructor's list says, so
    // sysroot_ must stay ahead of where_, and where_ ahead of wait_ and mutex_.
    std::string sysroot_;
    std::string where_;
    FailureLines failures_;
    LockWait wait_;
    NamedMutex mutex_;
    bool inUnit_ = false;
};

}  // namespace

std::unique_ptr<RegistryValues> platformRegistryValues(const std::string& sysroot,
                                                       std::chrono::seconds lockWait,
                                                       std::ostream& notices) {
    return std::make_unique<Win32Registry>(sysroot, lockWait, notices);
}
