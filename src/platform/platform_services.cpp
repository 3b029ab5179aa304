/*
 * Builds the objects a run works with from the startup environment and hands them out together
 * through context(). in_ reads through input_, and systems_ works on store_, so input_ and store_
 * must be constructed first.
 */
#include "platform/platform_services.h"

#include "platform/lock_wait.h"
#include "platform/socket_api.h"
#include "process.h"
#include "standard_input.h"

PlatformServices::PlatformServices(const StartupEnvironment& env)
    : input_(std::make_unique<StandardInput>(*std::cin.rdbuf(), std::cerr)),
      in_(input_.get()),
      store_(platformStoreOpener(platformStoreSettings(env), std::cerr), std::cerr),
      systems_(store_),
      registry_(platformRegistryValues(env.sysroot.value_or(""), lockWaitLimit(env.storeWait),
                                       std::cerr)),
      desktop_(platformDesktop(env.browser.value_or(""))) {
    // As std::cin is: the prompt is on screen before the answer is read.
    in_.tie(&std::cout);
    // This changes signal handling for the whole process.
    keepRunningWhenOutputCloses();
}

RunContext PlatformServices::context() {
    return {in_, std::cout, std::cerr, store_, systems_, *registry_, systemSocketApi(), *desktop_};
}
