#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "ostrel/dry_run.h"

// An empty file is a store still to be made: its first real run writes the
// schema into it.
bool storePresent(const StoreSettings& settings) {
    struct stat facts {};
    if (settings.location.empty()) return true;  // the opener says why there is none
    if (stat(settings.location.c_str(), &facts) != 0) return errno != ENOENT && errno != ENOTDIR;
    return !S_ISREG(facts.st_mode) || facts.st_size > 0;
}

// A deletion sets the live value back to the kernel's default.
std::optional<uint32_t> keepaliveValueAfterDeletion(const char* valueName) {
    if (std::strcmp(valueName, kKeepAliveTimeValue) == 0) return 7200u * 1000u;
    if (std::strcmp(valueName, kKeepAliveIntervalValue) == 0) return 75u * 1000u;
    return std::nullopt;
}

bool keepaliveWaitsForRestart() { return false; }
