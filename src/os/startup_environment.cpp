#include "os/startup_environment.h"

#include <cstdlib>

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

StartupEnvironment readStartupEnvironment() {
    StartupEnvironment env;
    env.store = variable("VELOCAN_STORE");
    env.configHome = variable("XDG_CONFIG_HOME");
    env.home = variable("HOME");
    env.sysroot = variable("VELOCAN_SYSROOT");
    env.storeWait = variable("VELOCAN_STORE_WAIT");
    env.browser = variable("BROWSER");
    return env;
}
