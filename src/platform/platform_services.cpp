#include "platform/platform_services.h"

#include "dry_run.h"
#include "platform/lock_wait.h"
#include "platform/socket_api.h"
#include "process.h"

namespace {

// The platform's store, or in a dry run the one that never writes.
StoreSession::Opener storeOpener(StoreSettings settings, const bool& dryRun) {
    StoreSession::Opener real = platformStoreOpener(settings, std::cerr);
    return [real = std::move(real), settings = std::move(settings),
            &dryRun](std::string& error) -> std::shared_ptr<OverrideStore> {
        return dryRun ? openDryRunStore(settings, std::cerr, error) : real(error);
    };
}

}  // namespace

PlatformServices::PlatformServices(const StartupEnvironment& env)
    : store_(storeOpener(platformStoreSettings(env), dryRun_), std::cerr),
      systems_(store_),
      registry_(platformRegistryValues(env.sysroot.value_or(""), lockWaitLimit(env.storeWait),
                                       std::cerr)),
      desktop_(platformDesktop(env.browser.value_or(""))) {
    keepRunningWhenOutputCloses();
}

void PlatformServices::makeDryRun() {
    dryRun_ = true;
    dryRunRegistry_ = std::make_unique<DryRunRegistry>(*registry_);
}

RunContext PlatformServices::context() {
    RegistryValues& registry = dryRunRegistry_ ? *dryRunRegistry_ : *registry_;
    return {std::cin, std::cout, std::cerr,         store_,
            systems_, registry,  systemSocketApi(), *desktop_};
}
