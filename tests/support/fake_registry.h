// Registry values held in memory for the keepalive action: the values by
// name, a failure to inject per operation and value, and every call in the
// order it came, as text a test compares ("write KeepAliveTime 7200000").
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/registry_value.h"

enum class RegistryOperation { Read, Write, Delete };

class FakeRegistry : public RegistryValues {
  public:
    // The machine's TCP/IP parameters: value name to data.
    std::map<std::string, uint32_t> values;

    // Every call of `operation` on `valueName` fails with `result` and
    // changes nothing.
    void fail(RegistryOperation operation, const std::string& valueName, uint32_t result);

    // "read <value>", "write <value> <data>", "delete <value>"; a call to
    // another root, key or type says so after it.
    const std::vector<std::string>& calls() const { return calls_; }

    uint32_t readRegistryDword(uint32_t root, const char* keyPath, const char* valueName,
                               uint32_t* value) override;
    uint32_t writeRegistryDword(uint32_t root, const char* keyPath, const char* valueName,
                                uint32_t value, uint32_t type) override;
    uint32_t deleteRegistryValue(uint32_t root, const char* keyPath,
                                 const char* valueName) override;

  private:
    // Logs the call; returns its injected result, or results::kOk.
    uint32_t enter(RegistryOperation operation, uint32_t root, const char* keyPath,
                   const std::string& valueName, std::string detail);

    std::map<std::pair<RegistryOperation, std::string>, uint32_t> failures_;
    std::vector<std::string> calls_;
};
