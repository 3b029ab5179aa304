// The registry value functions over the Windows registry. A sysroot names a
// key under HKEY_CURRENT_USER that stands in for HKEY_LOCAL_MACHINE, so tests
// never touch the machine's own values.
#include <windows.h>

#include <string>

#include "ostrel/registry_value.h"
#include "ostrel/results.h"

namespace {

// Both checks run before a key is opened, so a refused call leaves the registry as it was. Only
// null pointers are refused; an empty string passes.
bool validArguments(uint32_t root, const char* keyPath, const char* valueName) {
    return root == kRootLocalMachine && keyPath != nullptr && valueName != nullptr;
}

class Win32Registry : public RegistryValues {
  public:
    explicit Win32Registry(std::string sysroot) : sysroot_(std::move(sysroot)) {}

    // Writes `*value` only on success, so a default the caller put there survives every failure.
    // Win32 error codes are passed back unchanged.
    uint32_t readRegistryDword(uint32_t root, const char* keyPath, const char* valueName,
                               uint32_t* value) override {
        if (!validArguments(root, keyPath, valueName) || value == nullptr)
            return results::kInvalidParameter;
        HKEY key = nullptr;
        LONG rc = openKey(keyPath, KEY_QUERY_VALUE, false, &key);
        if (rc != ERROR_SUCCESS) return static_cast<uint32_t>(rc);
        DWORD type = 0;
        DWORD data = 0;
        // In: the room in `data`. Out: the stored length. A longer value, say an 8-byte one, makes
        // the query fail with ERROR_MORE_DATA, while a 2-byte binary value passes the query and is
        // caught by the length check below.
        DWORD size = sizeof data;
        rc =
            RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
        // Closed before `rc` is looked at, so the handle is released on failure too.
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
        // `true` creates a missing key, so the first write needs no setup. Reading and deleting
        // pass `false` and get ERROR_FILE_NOT_FOUND instead.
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
        LONG rc = openKey(keyPath, KEY_SET_VALUE, false, &key);
        if (rc != ERROR_SUCCESS) return static_cast<uint32_t>(rc);
        // A value that is already absent is reported as ERROR_FILE_NOT_FOUND, not as success.
        rc = RegDeleteValueA(key, valueName);
        RegCloseKey(key);
        return static_cast<uint32_t>(rc);
    }

  private:
    // Opens `keyPath` under the root that 1 stands for, with `access`.
    LONG openKey(const char* keyPath, REGSAM access, bool create, HKEY* key) const {
        HKEY root = HKEY_LOCAL_MACHINE;
        // Stays null without a sysroot, which later tells the cleanup that there is nothing of its
        // own to close.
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
        // The opened subkey stays valid after its parent handle is closed.
        if (standIn != nullptr) RegCloseKey(standIn);
        return rc;
    }

    std::string sysroot_;
};

}  // namespace

std::unique_ptr<RegistryValues> platformRegistryValues(const std::string& sysroot) {
    return std::make_unique<Win32Registry>(sysroot);
}
