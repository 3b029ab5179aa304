#include <windows.h>

#include "ostrel/dry_run.h"

bool storePresent(const StoreSettings& settings) {
    HKEY key = nullptr;
    const LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, settings.location.c_str(), 0, KEY_READ, &key);
    if (rc == ERROR_SUCCESS) RegCloseKey(key);
    // A key that cannot be opened for another reason is the opener's to say.
    return rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND;
}

// A deleted value is absent: the stack then uses its own default.
std::optional<uint32_t> keepaliveValueAfterDeletion(const char*) { return std::nullopt; }

bool keepaliveWaitsForRestart() { return true; }
