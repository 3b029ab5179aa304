// What the machine applies at boot after the keepalive values that a run
// persists. On Linux the sysctl configuration files are applied in turn at
// boot, and a file applied after the one that /MKA writes, which sets one of
// its keys, puts its own value in force instead. Windows keeps the values in
// the registry alone, and there is nothing to name.
#pragma once

#include <memory>
#include <string>

#include "ostrel/registry_value.h"

// `registry`, whose bootOrderWarnings name each configuration file under
// `sysroot` that wins over the persisted pair at boot, and each such file
// that could not be read.
std::unique_ptr<RegistryValues> withBootOrderWarnings(std::unique_ptr<RegistryValues> registry,
                                                      const std::string& sysroot);
