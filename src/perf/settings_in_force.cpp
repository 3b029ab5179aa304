/*
 * Reads one service's settings in two steps, because the second read needs the built-in defaults
 * from the first as its fallback.
 */
#include "perf/settings_in_force.h"

#include "ostrel/perf_config.h"
#include "perf/service_catalog.h"

uint32_t readSettingsInForce(PerfConfig& store, uint32_t id, const std::string& system,
                             ServiceRecords& records) {
    // When this read fails, inForce and level are left as the caller had them.
    if (uint32_t rc = store.getServiceDefaults(id, &records.defaults, kPerfRecordLength)) return rc;
    // A read that fails leaves the defaults, never another service's settings.
    records.inForce = records.defaults;
    records.level = static_cast<uint32_t>(OverrideLevel::Default);
    return store.getEffectiveSettings(ServiceCatalog[id].idText, system.c_str(), &records.inForce,
                                      &records.defaults, kPerfRecordLength, &records.level);
}
