// The narrow table of operations that each platform's override store
// provides; PerfConfig and the system enumeration are written against it.
//
// System names compare without regard to case; the empty name is the global
// level. A system's overrides are keyed by its name alone, not by the
// environment that lists it. Every operation returns 0 on success or a
// non-zero error code, and every write or removal is atomic and durable once
// it has returned 0.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using StoredRecord = std::array<uint8_t, 60>;

// Result codes of the stores (Windows error numbers where one fits).
constexpr uint32_t kStoreOk = 0;
constexpr uint32_t kStoreNotFound = 2;
constexpr uint32_t kStoreInvalidName = 123;     // ERROR_INVALID_NAME
constexpr uint32_t kStoreUnavailable = 1009;    // ERROR_BADDB
constexpr uint32_t kStoreBufferTooSmall = 122;  // ERROR_INSUFFICIENT_BUFFER

class OverrideStore {
  public:
    virtual ~OverrideStore() = default;

    // `found` tells whether an override exists; `record` is filled only then.
    virtual uint32_t readOverride(const std::string& system, const std::string& service,
                                  StoredRecord& record, bool& found) = 0;
    virtual uint32_t writeOverride(const std::string& system, const std::string& service,
                                   const StoredRecord& record) = 0;
    // Removing an override that does not exist succeeds.
    virtual uint32_t removeOverride(const std::string& system, const std::string& service) = 0;

    // Empty when no environment is marked active.
    virtual uint32_t activeEnvironment(std::string& name) = 0;
    // All environments, in the store's enumeration order.
    virtual uint32_t environmentNames(std::vector<std::string>& names) = 0;
    // Systems of `environment`; kStoreNotFound when no such environment.
    virtual uint32_t systemNames(const std::string& environment,
                                 std::vector<std::string>& names) = 0;
    virtual uint32_t systemInEnvironment(const std::string& environment, const std::string& system,
                                         bool& exists) = 0;
};

// Opens the platform's store (registry on Windows, SQLite elsewhere) at the
// configured place, creating it where the platform allows. On failure returns
// null and sets `error` to "<where>: <reason>".
std::unique_ptr<OverrideStore> openPlatformStore(std::string& error);

// The store of this process, opened on first call. A store that cannot be
// opened is reported once on standard error; the result is then null.
std::shared_ptr<OverrideStore> libraryStore();
