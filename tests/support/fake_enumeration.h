// The library's enumeration over a test's store, with failures a test
// chooses per environment, and a log of the lists opened and closed.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ostrel/system_list.h"

class FakeEnumeration : public SystemEnumeration {
  public:
    // Results to give instead of the library's for one environment.
    struct Failures {
        uint32_t name = 0;          // the name lookup fails, leaving junk in the buffer
        uint32_t open = 0;          // opening its list fails
        uint32_t read = 0;          // reading its list fails ...
        size_t readFailsAfter = 0;  // ... once this many systems have been read
    };

    explicit FakeEnumeration(StoreSession& session);

    std::map<std::string, Failures> failures;  // by environment name
    std::vector<std::string> opened, closed;   // environments whose list opened, closed
    std::vector<uint32_t> reservedValues;      // the reserved argument of each open
    std::vector<uint32_t> readSizes;           // buffer and size offered by each read

    uint32_t getEnvironmentName(char* buffer, uint32_t* size, uint32_t index) override;
    uint32_t openSystemList(SystemListHandle* handle, uint32_t reserved,
                            const char* environment) override;
    uint32_t readNextSystem(SystemListHandle handle, char* buffer, uint32_t bufferSize,
                            uint32_t* size) override;
    uint32_t closeSystemList(SystemListHandle handle) override;

  private:
    struct List {
        std::string environment;
        SystemListHandle handle;
        size_t read = 0;
    };

    StoreEnumeration library_;
};
