// A service's nine settings as the report and the documents show them, and
// the one mapping between them and the record that holds them.
#pragma once

#include <cstdint>
#include <optional>

#include "ostrel/perf_record.h"
#include "settings/setting_table.h"

// A row's settings as the table shows them; null where the table shows the
// stack default ("-") or no maximum ("NoMax").
struct SettingsFacts {
    uint32_t sendCache = 0;
    uint32_t sendThreshold = 0;
    std::optional<uint32_t> maxSend;
    bool nagle = false;
    bool keepalive = false;
    std::optional<uint32_t> sendBuffer;
    std::optional<uint32_t> receiveBuffer;
    std::optional<uint32_t> sendTimeoutMs;
    std::optional<uint32_t> receiveTimeoutMs;
};

// One setting of `facts` by its row: a flag as 0 or 1, null as nullopt.
std::optional<uint32_t> valueOf(const SettingsFacts& facts, Setting setting);
// Sets one setting; nullopt for a setting that is never null sets 0.
void setValueOf(SettingsFacts& facts, Setting setting, std::optional<uint32_t> value);

bool operator==(const SettingsFacts& a, const SettingsFacts& b);
inline bool operator!=(const SettingsFacts& a, const SettingsFacts& b) { return !(a == b); }

// What the row shows of `record`: the one reading of a record that both the
// row's text and the JSON document use.
SettingsFacts settingsFactsOf(const PerfSettingsRecord& record);
// Its inverse: sets the nine settings of `record` to `facts`, keeping the
// words and flag bits outside them, so that settingsFactsOf gives `facts`
// back (a baseline's entry becomes a record, and reads as the same entry).
void setSettingsFacts(const SettingsFacts& facts, PerfSettingsRecord& record);
// Sets one setting of `record` to `value` by its row, keeping the rest: a
// flag's bit is on for any value but 0; an integer's word becomes `value`.
void setSettingOf(PerfSettingsRecord& record, Setting setting, uint32_t value);
