// The client library's enumeration of environments and their systems, as
// stand-alone functions. Results: 0 success, kEndOfList when a system list
// is exhausted, any other value an error.
#pragma once

#include <cstdint>
#include <memory>

constexpr uint32_t kEndOfList = 6001;

using SystemListHandle = void*;

uint32_t getEnvironmentName(char* buffer, uint32_t* size, uint32_t index);
uint32_t openSystemList(SystemListHandle* handle, uint32_t reserved, const char* environment);
uint32_t readNextSystem(SystemListHandle handle, char* buffer, uint32_t bufferSize, uint32_t* size);
uint32_t closeSystemList(SystemListHandle handle);

// The same four operations as a table, so that an action can be run against
// a stand-in enumeration in tests.
class SystemEnumeration {
  public:
    virtual ~SystemEnumeration() = default;
    virtual uint32_t getEnvironmentName(char* buffer, uint32_t* size, uint32_t index) = 0;
    virtual uint32_t openSystemList(SystemListHandle* handle, uint32_t reserved,
                                    const char* environment) = 0;
    virtual uint32_t readNextSystem(SystemListHandle handle, char* buffer, uint32_t bufferSize,
                                    uint32_t* size) = 0;
    virtual uint32_t closeSystemList(SystemListHandle handle) = 0;
};

class OverrideStore;

// The library's own enumeration, forwarding to the functions above.
SystemEnumeration& librarySystemEnumeration();
// The same enumeration over a store of the caller's, for tests that keep a
// store of their own.
std::unique_ptr<SystemEnumeration> enumerationOver(std::shared_ptr<OverrideStore> store);
