// The value switches of /SVC handled by their rows: each row's value form
// says how its value is checked and written into a service's record, and
// its settings say which words and bits that writes. So a new value switch
// of a known form is its row alone.
#pragma once

#include <cstdint>

#include "ostrel/perf_record.h"
#include "settings/switch_table.h"

class RODARCommandLine;

// Whether a value of `form` can be refused: a flag is 0 or 1, /SC's
// threshold lies within its cache; a number and a timeout take any value.
constexpr bool formHasValidity(SwitchForm form) {
    return form == SwitchForm::Flag || form == SwitchForm::NumberPair;
}

// Whether any value switch is given, valid or not.
bool hasValueSwitch(const RODARCommandLine& commandLine);
// The settings (a mask of settingBit) that the value switches given with a
// valid value set.
uint32_t settingsOfValueSwitches(const RODARCommandLine& commandLine);
// Writes the value of each value switch given with a valid value into
// `record`; returns whether any was.
bool applyValueSwitches(const RODARCommandLine& commandLine, PerfSettingsRecord& record);
