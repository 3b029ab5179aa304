/*
 * Holds the default way to read the persisted keepalive pair, and the list that reports failures
 * and keeps them.
 */
#include "ostrel/registry_value.h"

#include "os/error_line.h"
#include "ostrel/results.h"

std::optional<PersistedKeepalive> RegistryValues::readPersisted() {
    auto read = [this](const char* valueName) -> std::optional<uint32_t> {
        uint32_t value = 0;
        // Any failure, not just a missing value, reads as nullopt.
        if (readRegistryDword(kRootLocalMachine, kTcpipParametersKey, valueName, &value) !=
            results::kOk)
            return std::nullopt;
        return value;
    };
    return PersistedKeepalive{read(kKeepAliveTimeValue), read(kKeepAliveIntervalValue)};
}

uint32_t FailureLines::say(const std::string& message, uint32_t result) {
    notices_ << kErrorPrefix << message << std::endl;
    said_.push_back({message, result});
    return result;
}

std::vector<RegistryFailure> FailureLines::take() {
    std::vector<RegistryFailure> taken;
    // The swap empties `said_`, so each failure is handed out once.
    taken.swap(said_);
    return taken;
}
