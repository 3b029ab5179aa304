// The client library's enumeration of environments and their systems: four
// operations over the process's store. Results: results::kOk, kEndOfList
// when a system list is exhausted, any other value an error.
#pragma once

#include <cstdint>

class StoreSession;

using SystemListHandle = void*;

class SystemEnumeration {
  public:
    virtual ~SystemEnumeration() = default;
    // The name of the environment at `index` into `buffer` of `*size`
    // characters; a name that does not fit is an error, never cut.
    virtual uint32_t getEnvironmentName(char* buffer, uint32_t* size, uint32_t index) = 0;
    virtual uint32_t openSystemList(SystemListHandle* handle, uint32_t reserved,
                                    const char* environment) = 0;
    virtual uint32_t readNextSystem(SystemListHandle handle, char* buffer, uint32_t bufferSize,
                                    uint32_t* size) = 0;
    virtual uint32_t closeSystemList(SystemListHandle handle) = 0;
};

// The library's enumeration, over the store of `session`. A list handle owns
// a snapshot of the names taken when the list was opened, so a caller that
// removes overrides while it reads sees a stable list.
class StoreEnumeration : public SystemEnumeration {
  public:
    explicit StoreEnumeration(StoreSession& session);
    uint32_t getEnvironmentName(char* buffer, uint32_t* size, uint32_t index) override;
    uint32_t openSystemList(SystemListHandle* handle, uint32_t reserved,
                            const char* environment) override;
    uint32_t readNextSystem(SystemListHandle handle, char* buffer, uint32_t bufferSize,
                            uint32_t* size) override;
    uint32_t closeSystemList(SystemListHandle handle) override;

  private:
    StoreSession& session_;
};
