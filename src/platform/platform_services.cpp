#include "platform/platform_services.h"

#include "platform/lock_wait.h"
#include "platform/socket_api.h"
#include "process.h"

PlatformServices::PlatformServices(const StartupEnvironment& env)
    : store_(platformStoreOpener(platformStoreSettings(env), std::cerr), std::cerr),
      systems_(store_),
      registry_(platformRegistryValues(env.sysroot.value_or(""), lockWaitLimit(env.storeWait),
                                       std::cerr)),
      desktop_(platformDesktop(env.browser.value_or(""))) {
    keepRunningWhenOutputCloses();
}

RunContext PlatformServices::context() {
    return {std::cin, std::cout,  std::cerr,         store_,
            systems_, *registry_, systemSocketApi(), *desktop_};
}
