/*
 * Plays the registry from a map in memory. A read, write or delete first goes through enter(),
 * which logs the call as text and looks up an injected failure; the values are touched only when
 * it returns results::kOk. A failed call is therefore in the log but leaves the map as it was.
 * Root and key path shape only the log text, as values are found by name alone.
 */
#include "support/fake_registry.h"

#include <cstring>

#include "ostrel/results.h"

namespace {

const char* nameOf(RegistryOperation operation) {
    switch (operation) {
        case RegistryOperation::Read:
            return "read";
        case RegistryOperation::Write:
            return "write";
        case RegistryOperation::Delete:
            return "delete";
        case RegistryOperation::BeginUpdate:
            return "begin";
        case RegistryOperation::EndUpdate:
            return "end";
    }
    return "?";
}

}  // namespace

void FakeRegistry::fail(RegistryOperation operation, const std::string& valueName,
                        uint32_t result) {
    // A second call for the same operation and name replaces the earlier result.
    failures_[{operation, valueName}] = result;
}

uint32_t FakeRegistry::enter(RegistryOperation operation, uint32_t root, const char* keyPath,
                             const std::string& valueName, std::string detail) {
    std::string call =
        std::string(nameOf(operation)) + (valueName.empty() ? "" : " ") + valueName + detail;
    // Only a departure from the expected root or key is spelled out, so a usual call stays as
    // short as "delete KeepAliveTime".
    if (root != kRootLocalMachine) call += " at root " + std::to_string(root);
    if (keyPath == nullptr || std::strcmp(keyPath, kTcpipParametersKey) != 0)
        call += std::string(" under ") + (keyPath ? keyPath : "no key");
    calls_.push_back(call);
    const auto failure = failures_.find({operation, valueName});
    return failure == failures_.end() ? results::kOk : failure->second;
}

uint32_t FakeRegistry::readRegistryDword(uint32_t root, const char* keyPath, const char* valueName,
                                         uint32_t* value) {
    if (uint32_t rc = enter(RegistryOperation::Read, root, keyPath, valueName, "")) return rc;
    const auto found = values.find(valueName);
    // A name not in the map leaves *value untouched.
    if (found == values.end()) return results::kNotFound;
    *value = found->second;
    return results::kOk;
}

uint32_t FakeRegistry::writeRegistryDword(uint32_t root, const char* keyPath, const char* valueName,
                                          uint32_t value, uint32_t type) {
    std::string detail = " " + std::to_string(value);
    // Writing 5 adds " 5" to the log text; with type 1 in place of kValueTypeDword it adds " 5 of
    // type 1".
    if (type != kValueTypeDword) detail += " of type " + std::to_string(type);
    if (uint32_t rc = enter(RegistryOperation::Write, root, keyPath, valueName, detail)) return rc;
    values[valueName] = value;
    return results::kOk;
}

uint32_t FakeRegistry::deleteRegistryValue(uint32_t root, const char* keyPath,
                                           const char* valueName) {
    if (uint32_t rc = enter(RegistryOperation::Delete, root, keyPath, valueName, "")) return rc;
    // Erasing a name that is not there still gives results::kOk, unlike reading one.
    values.erase(valueName);
    return results::kOk;
}

uint32_t FakeRegistry::beginUpdate(uint32_t root, const char* keyPath) {
    return enter(RegistryOperation::BeginUpdate, root, keyPath, "", "");
}

uint32_t FakeRegistry::endUpdate() {
    return enter(RegistryOperation::EndUpdate, kRootLocalMachine, kTcpipParametersKey, "", "");
}
