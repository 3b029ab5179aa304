// src/services: what a run reaches outside itself (run_context.h, which
// every action takes) and the machine's own of it, built here from ostrel/
// and os/; main builds it, the tests build a context from fakes instead. It
// uses ostrel/ and os/, never the tool.
//
// The machine's own services for one run, built once at start-up from the
// environment variables it was started with.
#pragma once

#include <iostream>
#include <memory>

#include "os/desktop.h"
#include "os/startup_environment.h"
#include "ostrel/registry_value.h"
#include "ostrel/store_session.h"
#include "ostrel/system_list.h"
#include "services/run_context.h"

class PlatformServices {
  public:
    explicit PlatformServices(const StartupEnvironment& env);
    PlatformServices(const PlatformServices&) = delete;
    PlatformServices& operator=(const PlatformServices&) = delete;

    // The store, for the command line, before the context is taken.
    StoreSession& store() { return store_; }
    // Makes the run a dry run: from here on the store and the keepalive
    // values are only read, and what the run writes is answered from the run
    // itself. Called before the store is first used.
    void makeDryRun();

    // The context over the process's standard streams.
    RunContext context();

  private:
    bool dryRun_ = false;
    std::unique_ptr<std::streambuf> input_;  // standard input, read without throwing
    std::istream in_;
    StoreSession store_;
    StoreEnumeration systems_;
    std::unique_ptr<RegistryValues> registry_;
    std::unique_ptr<RegistryValues> dryRunRegistry_;
    std::unique_ptr<Desktop> desktop_;
};
