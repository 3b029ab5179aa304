#include "platform/override_store.h"

// Placeholder until this platform's store lands.
std::unique_ptr<OverrideStore> openPlatformStore(std::string& error) {
    error = "override store: not available in this build";
    return nullptr;
}
