#include "ostrel/boot_order_warnings.h"

// The registry is the only place that holds the values: nothing overrides
// them at boot.
std::unique_ptr<RegistryValues> withBootOrderWarnings(std::unique_ptr<RegistryValues> registry,
                                                      const std::string&) {
    return registry;
}
