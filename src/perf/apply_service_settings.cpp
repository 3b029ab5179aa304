#include "perf/apply_service_settings.h"

#include <ostream>
#include <string>

#include "cmdline/case_folding.h"
#include "cmdline/rodar_command_line.h"
#include "perf/configuration_report.h"
#include "perf/service_catalog.h"
#include "perf/settings_in_force.h"
#include "platform/error_line.h"
#include "platform/run_context.h"

namespace {

constexpr uint32_t kDefaultSendCache = 8192;

struct ServiceList {
    uint32_t ids[kConfigurableServiceCount] = {};
    uint32_t count = 0;

    void append(uint32_t id) {
        if (count < kConfigurableServiceCount) ids[count++] = id;
    }
};

void printError(std::ostream& out, const std::string& message) {
    out << kErrorPrefix << message << std::endl << std::endl;
}

bool resolveServiceName(const std::string& name, uint32_t& id) {
    for (uint32_t row = 0; row < kConfigurableServiceCount; ++row) {
        if (equalsIgnoringCase(name, ServiceCatalog[row].idText) ||
            equalsIgnoringCase(name, ServiceCatalog[row].name)) {
            id = row;
            return true;
        }
    }
    return false;
}

ServiceList resolveServiceList(const RODARCommandLine& commandLine, std::ostream& out) {
    ServiceList list;
    std::string names[RODARCommandLine::kServiceNameSlots];
    uint32_t namesToHandle = commandLine.getServiceNames(names);
    if (names[0].empty()) {
        printError(out, "Cannot set any values, list of services to configure is missing.");
        namesToHandle = 0;
    }
    if (namesToHandle > 0 && equalsIgnoringCase(names[0], "ALL")) {
        for (uint32_t id = 1; id < kConfigurableServiceCount; ++id) list.append(id);
        return list;
    }
    for (uint32_t i = 0; i < namesToHandle; ++i) {
        uint32_t id = 0;
        if (resolveServiceName(names[i], id))
            list.append(id);
        else
            printError(out, "No such Service Exists:        " + names[i]);
    }
    return list;
}

void reportInvalidValues(const RODARCommandLine& commandLine, std::ostream& out) {
    if (!commandLine.isNagleValid())
        printError(out, "Invalid Nagle Value:                 0 or 1 : 0=OFF, 1=ON   ");
    if (!commandLine.isKeepaliveValid())
        printError(out, "Invalid Keepalive Value:             0 or 1 : 0=OFF, 1=ON   ");
    if (!commandLine.isSendCacheValid())
        printError(out, "Invalid Send Cache/Threshold Value:  >= 0, >= 0 and <= cache");
    if (commandLine.hasSetTo() && !commandLine.isSetToValid())
        printError(out, "Invalid Service Listed: 0 Through " + std::to_string(kHighestServiceId));
}

// Values 10001 to 11000 are milliseconds above 10000; any other value is
// seconds. The product wraps as a 32-bit word, as the record holds it.
uint32_t timeoutMilliseconds(int32_t value) {
    if (value >= 10001 && value <= 11000) return static_cast<uint32_t>(value - 10000);
    return static_cast<uint32_t>(value) * 1000u;
}

void setFlag(uint32_t& flags, uint32_t flag, bool on) {
    if (on)
        flags |= flag;
    else
        flags &= ~flag;
}

// Returns whether any switch changed the record.
bool applyValueSwitches(const RODARCommandLine& commandLine, PerfSettingsRecord& record) {
    bool changed = false;
    if (commandLine.hasNagle() && commandLine.isNagleValid()) {
        setFlag(record.optionFlags, kNagleFlag, commandLine.getNagle() == 1);
        changed = true;
    }
    if (commandLine.hasKeepalive() && commandLine.isKeepaliveValid()) {
        setFlag(record.optionFlags, kKeepaliveFlag, commandLine.getKeepalive() == 1);
        changed = true;
    }
    if (commandLine.hasSendCache() && commandLine.isSendCacheValid()) {
        int32_t cache = static_cast<int32_t>(kDefaultSendCache);
        int32_t threshold = static_cast<int32_t>(kDefaultSendCache);
        const uint32_t given = commandLine.getSendCache(&cache, &threshold);
        record.sendCacheSize = static_cast<uint32_t>(cache);
        record.sendThreshold = static_cast<uint32_t>(given == 1 ? cache : threshold);
        changed = true;
    }
    if (commandLine.hasMaxSend()) {
        record.maxSendSize = static_cast<uint32_t>(commandLine.getMaxSend());
        changed = true;
    }
    if (commandLine.hasSendBuffer()) {
        record.sendBufferSize = static_cast<uint32_t>(commandLine.getSendBuffer());
        changed = true;
    }
    if (commandLine.hasReceiveBuffer()) {
        record.receiveBufferSize = static_cast<uint32_t>(commandLine.getReceiveBuffer());
        changed = true;
    }
    if (commandLine.hasReceiveTimeout()) {
        record.receiveTimeout = timeoutMilliseconds(commandLine.getReceiveTimeout());
        changed = true;
    }
    if (commandLine.hasSendTimeout()) {
        record.sendTimeout = timeoutMilliseconds(commandLine.getSendTimeout());
        changed = true;
    }
    return changed;
}

// The settings in force for `id` at the run's system, into `records`; false
// when the store could not give them, so that no stale record is ever written
// under this service.
bool readInForce(RODARCommandLine& commandLine, uint32_t id, ServiceRecords& records) {
    return readSettingsInForce(commandLine.perfConfig, id, commandLine.getSystemName(), records) ==
           0;
}

void handleService(RODARCommandLine& commandLine, uint32_t id, ServiceRecords& records) {
    PerfConfig& store = commandLine.perfConfig;
    const bool readable = readInForce(commandLine, id, records);
    if (commandLine.hasRemove()) {
        store.setOverride(ServiceCatalog[id].idText, commandLine.getSystemName().c_str(), nullptr,
                          0);
        return;
    }
    if (commandLine.hasSetTo() && commandLine.isSetToValid()) {
        const uint32_t source = static_cast<uint32_t>(commandLine.getSetTo());
        if (!readInForce(commandLine, source, records)) return;
    } else if (!readable || !applyValueSwitches(commandLine, records.inForce)) {
        return;
    }
    store.setOverride(ServiceCatalog[id].idText, commandLine.getSystemName().c_str(),
                      &records.inForce, kPerfRecordLength);
}

}  // namespace

int32_t applyServiceSettings(RODARCommandLine& commandLine, RunContext& context) {
    ServiceList list = resolveServiceList(commandLine, context.out);
    if (commandLine.hasSystemName() && !commandLine.systemExists()) {
        printError(context.out, "System named does not exist, no changes can be made.");
        list.count = 0;
    }
    if (list.count > 0) reportInvalidValues(commandLine, context.out);
    ServiceRecords records;
    for (uint32_t i = 0; i < list.count; ++i) handleService(commandLine, list.ids[i], records);
    printConfigurationReport(commandLine, list.ids, list.count, context);
    return static_cast<int32_t>(list.count);
}
