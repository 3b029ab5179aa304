// One row of the configuration report: a catalog entry, the settings in force
// and their level, with the change markers beside the values.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "ostrel/perf_record.h"
#include "perf/service_catalog.h"
#include "script/run_document.h"
#include "settings/settings_facts.h"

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

// The markers of a change of `settings` (a mask of settingBit): a column
// is marked when a setting it shows is among them.
ChangeMarkers markersOf(uint32_t settings);
// The settings a change of `settings` marks, in the table's column order:
// those and the settings that share a column with one of them, as the
// table's marker stands for its whole column.
std::vector<ChangedSetting> changedSettingsOf(uint32_t settings);
// The level's letter in column O; one outside the three known levels has none.
std::optional<OverrideLevel> shownLevelOf(uint32_t level);

// Writes the row and its line end. `level` is the raw OverrideLevel value;
// one outside the three known levels leaves the O column out.
void printReportRow(std::ostream& out, const ServiceEntry& entry, const PerfSettingsRecord& record,
                    uint32_t level, const ChangeMarkers& markers);
