#include "platform/platform_services.h"

#include "platform/socket_api.h"

PlatformServices::PlatformServices(const StartupEnvironment& env)
    : store_(platformStoreOpener(platformStoreSettings(env)), std::cerr),
      systems_(store_),
      registry_(platformRegistryValues(env.sysroot.value_or(""))),
      desktop_(platformDesktop(env.browser.value_or(""))) {}

RunContext PlatformServices::context() {
    return {std::cin, std::cout,  std::cerr,         store_,
            systems_, *registry_, systemSocketApi(), *desktop_};
}
