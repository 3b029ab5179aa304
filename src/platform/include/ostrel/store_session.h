// The library's connection to its override store for one process. PerfConfig
// and the system enumeration share it. The store is opened on first use
// only, so runs that never ask for an override never open or create it.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "ostrel/override_store.h"

class StoreSession {
  public:
    // Opens the store; on failure returns null with `error` set to
    // "<where>: <reason>".
    using Opener = std::function<std::shared_ptr<OverrideStore>(std::string& error)>;

    // Failures of the store are said on `err`.
    StoreSession(Opener opener, std::ostream& err);
    ~StoreSession();
    StoreSession(const StoreSession&) = delete;
    StoreSession& operator=(const StoreSession&) = delete;

    // The store, opened on the first call; null when it cannot be opened,
    // which is said once.
    OverrideStore* store();

  private:
    Opener opener_;
    std::ostream& err_;
    std::shared_ptr<OverrideStore> store_;
    bool opened_ = false;
};

// Opens the platform's store at the place `settings` names.
StoreSession::Opener platformStoreOpener(StoreSettings settings);
