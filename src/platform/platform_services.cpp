#include "platform/platform_services.h"

#include "boot_order_warnings.h"
#include "platform/lock_wait.h"
#include "platform/socket_api.h"
#include "process.h"

PlatformServices::PlatformServices(const StartupEnvironment& env)
    : store_(platformStoreOpener(platformStoreSettings(env), std::cerr), std::cerr),
      systems_(store_),
      registry_(withBootOrderWarnings(
          platformRegistryValues(env.sysroot.value_or(""), lockWaitLimit(env.storeWait), std::cerr),
          env.sysroot.value_or(""), std::cerr)),
      desktop_(platformDesktop(env.browser.value_or(""))) {
    keepRunningWhenOutputCloses();
}

RunContext PlatformServices::context() {
    return {std::cin, std::cout,  std::cerr,         store_,
            systems_, *registry_, systemSocketApi(), *desktop_};
}
