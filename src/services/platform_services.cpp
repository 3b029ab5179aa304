/*
 * Gathers the machine's store, system list, registry values, desktop and standard streams, and
 * lends them to a run as one context. The constructor prepares a normal run; makeDryRun() then
 * sets a flag that the store opener holds by reference and puts a wrapper over the registry
 * values. context() picks the registry at the moment it is called and returns references into this
 * object, so call it after makeDryRun() and keep the object alive longer than the context.
 */
#include "services/platform_services.h"

#include "os/lock_wait.h"
#include "os/process.h"
#include "os/socket_api.h"
#include "os/standard_input.h"
#include "ostrel/boot_order_warnings.h"
#include "ostrel/dry_run.h"

namespace {

// The platform's store, or in a dry run the one that never writes.
StoreSession::Opener storeOpener(StoreSettings settings, const bool& dryRun) {
    StoreSession::Opener real = platformStoreOpener(settings, std::cerr);
    return [real = std::move(real), settings = std::move(settings),
            &dryRun](std::string& error) -> std::shared_ptr<OverrideStore> {
        // The flag is read when the store is opened, not when the opener is built: the constructor
        // builds the opener before makeDryRun() can have set the flag.
        return dryRun ? openDryRunStore(settings, std::cerr, error) : real(error);
    };
}

}  // namespace

PlatformServices::PlatformServices(const StartupEnvironment& env)
    : input_(std::make_unique<StandardInput>(*std::cin.rdbuf(), std::cerr)),
      in_(input_.get()),
      store_(storeOpener(platformStoreSettings(env), dryRun_), std::cerr),
      systems_(store_),
      registry_(withBootOrderWarnings(
          platformRegistryValues(env.sysroot.value_or(""), lockWaitLimit(env.storeWait), std::cerr),
          env.sysroot.value_or(""))),
      desktop_(platformDesktop(env.browser.value_or(""))) {
    store_.setPresenceProbe(
        [settings = platformStoreSettings(env)] { return storePresent(settings); });
    // As std::cin is: the prompt is on screen before the answer is read.
    in_.tie(&std::cout);
    keepRunningWhenOutputCloses();
}

void PlatformServices::makeDryRun() {
    dryRun_ = true;
    dryRunRegistry_ = std::make_unique<DryRunRegistry>(*registry_);
}

RunContext PlatformServices::context() {
    RegistryValues& registry = dryRunRegistry_ ? *dryRunRegistry_ : *registry_;
    return {in_, std::cout, std::cerr, store_, systems_, registry, systemSocketApi(), *desktop_};
}
