// How long a run waits for a store that another program holds locked, and
// what it says meanwhile. Both backends use it: the SQLite store in its busy
// handler, the registry store around its named mutex.
#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

// The wait a run allows, from VELOCAN_STORE_WAIT: a decimal number of whole
// seconds, 0 for none; absent or not a number, the default of 30.
std::chrono::seconds lockWaitLimit(const std::optional<std::string>& setting);

class LockWait {
  public:
    // The wait for `what` ("the override store /home/..."); once the run has
    // waited about a second it says so on `notices`, once.
    LockWait(std::chrono::seconds limit, std::ostream& notices, std::string what);

    // Called each time the lock was found taken. Returns how long to wait
    // before trying again, or nothing once the run has waited `limit` in all.
    std::optional<std::chrono::milliseconds> pause();
    // Why the run gave up, for its error line.
    std::string timeoutReason() const;

  private:
    std::chrono::milliseconds limit_;
    std::ostream& notices_;
    std::string what_;
    std::chrono::milliseconds waited_{0};
    std::chrono::milliseconds nextPause_{1};
    bool announced_ = false;
};
