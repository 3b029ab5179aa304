// One row of the configuration report: a catalog entry, the settings in force
// and their level, with the change markers beside the values.
#pragma once

#include <cstdint>
#include <ostream>

#include "ostrel/perf_record.h"
#include "perf/service_catalog.h"

// Which columns carry the "*" of a value just changed.
struct ChangeMarkers {
    bool optionGroup = false;  // O, N and K share one marker
    bool sendCache = false;    // SndCache and SndThold
    bool maxSend = false;
    bool sendBuffer = false;
    bool receiveBuffer = false;
    bool sendTimeout = false;
    bool receiveTimeout = false;
};

// Writes the row and its line end. `level` is the raw OverrideLevel value;
// one outside the three known levels leaves the O column out.
void printReportRow(std::ostream& out, const ServiceEntry& entry, const PerfSettingsRecord& record,
                    uint32_t level, const ChangeMarkers& markers);
