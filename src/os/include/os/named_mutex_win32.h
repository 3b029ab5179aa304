// A named mutex that serialises the runs of the tool that use one shared
// thing (the override store's key, the machine's keepalive values), waiting
// for it the way every lock of the tool is waited for.
#pragma once

#include <windows.h>

#include <string>

#include "os/lock_wait.h"

// The one spelling of a registry key's path that every other reaching the
// same key shares: the registry takes runs of backslashes as one, ignores a
// trailing one, and compares names without regard to ASCII case.
std::string canonicalKeyPath(const std::string& path);

// A name for the mutex of the thing at `path`, made of `prefix` and a hash of
// its canonical path, which may be too long for a mutex name and holds
// backslashes.
std::string mutexStemOf(const std::string& prefix, const std::string& path);

class NamedMutex {
  public:
    explicit NamedMutex(std::string name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // ERROR_SUCCESS once held; WAIT_TIMEOUT when the wait ran out; another
    // Windows error when the mutex cannot be had at all.
    LONG acquire(LockWait& wait);
    void release();

  private:
    std::string name_;
    HANDLE handle_ = nullptr;
    bool owned_ = false;
};
