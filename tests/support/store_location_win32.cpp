#include <windows.h>

#include "support/store_location.h"

namespace {

// Creates `names` one below the other under `parent`, a name at a time, as
// wine refuses a whole path longer than 260 characters.
bool createKey(HKEY parent, const std::vector<std::string>& names) {
    HKEY current = parent;
    for (const std::string& name : names) {
        HKEY next = nullptr;
        const LONG rc = RegCreateKeyExA(current, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS, nullptr, &next, nullptr);
        if (current != parent) RegCloseKey(current);
        if (rc != ERROR_SUCCESS) return false;
        current = next;
    }
    if (current != parent) RegCloseKey(current);
    return true;
}

}  // namespace

StoreLocation::StoreLocation() : path_("Software\\DravolinTests\\" + uniqueName("store-")) {}

StoreLocation::~StoreLocation() { RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str()); }

void StoreLocation::useInThisProcess() const { _putenv_s("VELOCAN_STORE", path_.c_str()); }

bool StoreLocation::exists() const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// As `reg add "HKCU\<store>\Environments\<name>\<system>"` and
// `reg add "HKCU\<store>\Environments" /v Active /d <name>`.
bool StoreLocation::addEnvironment(const std::string& name, const std::vector<std::string>& systems,
                                   bool active) const {
    const std::string environments = path_ + "\\Environments";
    bool ok = createKey(HKEY_CURRENT_USER, {environments, name});
    for (const std::string& system : systems)
        ok = ok && createKey(HKEY_CURRENT_USER, {environments, name, system});
    if (ok && active) {
        HKEY key = nullptr;
        ok = RegOpenKeyExA(HKEY_CURRENT_USER, environments.c_str(), 0, KEY_SET_VALUE, &key) ==
             ERROR_SUCCESS;
        ok = ok &&
             RegSetValueExA(key, "Active", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                            static_cast<DWORD>(name.size() + 1)) == ERROR_SUCCESS;
        if (key) RegCloseKey(key);
    }
    return ok;
}
