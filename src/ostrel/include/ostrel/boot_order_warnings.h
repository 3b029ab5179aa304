// What the machine applies at boot after the keepalive values that a run
// persists. On Linux the sysctl configuration files are applied in turn at
// boot, and a file applied after the one that /MKA writes, which sets one of
// its keys, puts its own value in force instead: a run that changed the
// values names each such file on `notices`. Windows keeps the values in the
// registry alone, and there is nothing to name.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "ostrel/registry_value.h"

// `registry`, which after a unit (or a change outside one) that really
// changed a value names on `notices` each configuration file under `sysroot`
// that wins over it at boot.
std::unique_ptr<RegistryValues> withBootOrderWarnings(std::unique_ptr<RegistryValues> registry,
                                                      const std::string& sysroot,
                                                      std::ostream& notices);
