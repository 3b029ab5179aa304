// An override store held in memory, for tests of the code above the store.
// Names compare without regard to case, as in the real stores.
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

#include "platform/override_store.h"

class MemoryStore : public OverrideStore {
  public:
    struct Environment {
        std::string name;
        std::vector<std::string> systems;
    };

    std::vector<Environment> environments;
    std::string active;
    std::map<std::pair<std::string, std::string>, StoredRecord>
        overrides;          // (lower system, service)
    uint32_t failWith = 0;  // when non-zero, every operation fails with it

    static std::string fold(std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    }

    uint32_t readOverride(const std::string& system, const std::string& service,
                          StoredRecord& record, bool& found) override {
        if (failWith) return failWith;
        auto it = overrides.find({fold(system), service});
        found = it != overrides.end();
        if (found) record = it->second;
        return 0;
    }
    uint32_t writeOverride(const std::string& system, const std::string& service,
                           const StoredRecord& record) override {
        if (failWith) return failWith;
        overrides[{fold(system), service}] = record;
        return 0;
    }
    uint32_t removeOverride(const std::string& system, const std::string& service) override {
        if (failWith) return failWith;
        overrides.erase({fold(system), service});
        return 0;
    }
    uint32_t activeEnvironment(std::string& name) override {
        if (failWith) return failWith;
        name = active;
        return 0;
    }
    uint32_t environmentNames(std::vector<std::string>& names) override {
        if (failWith) return failWith;
        names.clear();
        for (const auto& e : environments) names.push_back(e.name);
        return 0;
    }
    uint32_t systemNames(const std::string& environment, std::vector<std::string>& names) override {
        if (failWith) return failWith;
        for (const auto& e : environments)
            if (fold(e.name) == fold(environment)) {
                names = e.systems;
                return 0;
            }
        return kStoreNotFound;
    }
    uint32_t systemInEnvironment(const std::string& environment, const std::string& system,
                                 bool& exists) override {
        std::vector<std::string> names;
        exists = false;
        if (uint32_t rc = systemNames(environment, names)) return rc == kStoreNotFound ? 0 : rc;
        exists = std::any_of(names.begin(), names.end(),
                             [&](const std::string& n) { return fold(n) == fold(system); });
        return 0;
    }
};
