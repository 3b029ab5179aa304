#include "cmdline/value_switches.h"

#include "cmdline/rodar_command_line.h"
#include "settings/settings_facts.h"

namespace {

// The one setting of a row that sets one.
Setting onlySettingOf(const SwitchRow& row) {
    for (const SettingRow& setting : kSettingRows)
        if ((row.settings & settingBit(setting.setting)) != 0) return setting.setting;
    return Setting::kCount;
}

bool anyValue(const RODARCommandLine&, const SwitchRow&) { return true; }

bool isFlag(const RODARCommandLine& commandLine, const SwitchRow& row) {
    const int32_t value = commandLine.getNumber(row.which);
    return value == 0 || value == 1;
}

void applyFlag(const RODARCommandLine& commandLine, const SwitchRow& row,
               PerfSettingsRecord& record) {
    setSettingOf(record, onlySettingOf(row), commandLine.getNumber(row.which) == 1 ? 1u : 0u);
}

// A number is stored as the 32 bits of the signed value (-1 as 0xFFFFFFFF).
void applyNumber(const RODARCommandLine& commandLine, const SwitchRow& row,
                 PerfSettingsRecord& record) {
    setSettingOf(record, onlySettingOf(row),
                 static_cast<uint32_t>(commandLine.getNumber(row.which)));
}

void applyTimeout(const RODARCommandLine& commandLine, const SwitchRow& row,
                  PerfSettingsRecord& record) {
    setSettingOf(record, onlySettingOf(row),
                 timeoutMillisecondsOf(commandLine.getNumber(row.which)));
}

// /SC's pair. A threshold not given is no threshold to check.
bool isSendCachePair(const RODARCommandLine& commandLine, const SwitchRow&) {
    int32_t cache = static_cast<int32_t>(sendCacheDefault());
    int32_t threshold = 0;
    commandLine.getSendCache(&cache, &threshold);
    return sendThresholdFitsCache(static_cast<uint32_t>(cache), static_cast<uint32_t>(threshold));
}

// No value gives the default cache and threshold; one number is both.
void applySendCachePair(const RODARCommandLine& commandLine, const SwitchRow&,
                        PerfSettingsRecord& record) {
    int32_t cache = static_cast<int32_t>(sendCacheDefault());
    int32_t threshold = static_cast<int32_t>(sendCacheDefault());
    const uint32_t given = commandLine.getSendCache(&cache, &threshold);
    setSettingOf(record, Setting::SendCache, static_cast<uint32_t>(cache));
    setSettingOf(record, Setting::SendThreshold,
                 static_cast<uint32_t>(given == 1 ? cache : threshold));
}

struct FormOperations {
    SwitchForm form;
    bool (*isValid)(const RODARCommandLine&, const SwitchRow&);
    void (*apply)(const RODARCommandLine&, const SwitchRow&, PerfSettingsRecord&);
};

// The forms a value switch may have, and what each does with its value.
constexpr FormOperations kFormOperations[] = {
    {SwitchForm::Flag, isFlag, applyFlag},
    {SwitchForm::Number, anyValue, applyNumber},
    {SwitchForm::Timeout, anyValue, applyTimeout},
    {SwitchForm::NumberPair, isSendCachePair, applySendCachePair},
};

constexpr const FormOperations* operationsOf(SwitchForm form) {
    for (const FormOperations& operations : kFormOperations)
        if (operations.form == form) return &operations;
    return nullptr;
}

constexpr size_t settingsIn(uint32_t mask) {
    size_t count = 0;
    for (; mask != 0; mask &= mask - 1) ++count;
    return count;
}

// Each value switch's form has its operations; the pair is /SC's, whose
// operations name its two settings, and every other value switch sets one
// setting, which its operations write.
constexpr bool valueFormsAreKnown() {
    for (const SwitchRow& row : kSwitchRows) {
        if (row.role != SwitchRole::Value) continue;
        const FormOperations* operations = operationsOf(row.form);
        if (operations == nullptr) return false;
        if ((operations->isValid != anyValue) != formHasValidity(row.form)) return false;
        if (row.form == SwitchForm::NumberPair) {
            if (row.which != Switch::SendCache) return false;
        } else if (settingsIn(row.settings) != 1) {
            return false;
        }
    }
    return true;
}
static_assert(valueFormsAreKnown(), "each value switch's form has its operations");
static_assert(rowOf(Switch::SendCache).settings ==
                  (settingBit(Setting::SendCache) | settingBit(Setting::SendThreshold)),
              "/SC's pair is the cache and the threshold");

bool isGivenAndValid(const RODARCommandLine& commandLine, const SwitchRow& row) {
    return commandLine.has(row.which) && operationsOf(row.form)->isValid(commandLine, row);
}

}  // namespace

bool RODARCommandLine::isValueValid(Switch s) const {
    const SwitchRow& row = rowOf(s);
    const FormOperations* operations = operationsOf(row.form);
    return row.role != SwitchRole::Value || operations == nullptr ||
           operations->isValid(*this, row);
}

bool hasValueSwitch(const RODARCommandLine& commandLine) {
    for (const SwitchRow& row : kSwitchRows)
        if (row.role == SwitchRole::Value && commandLine.has(row.which)) return true;
    return false;
}

uint32_t settingsOfValueSwitches(const RODARCommandLine& commandLine) {
    uint32_t settings = 0;
    for (const SwitchRow& row : kSwitchRows)
        if (row.role == SwitchRole::Value && isGivenAndValid(commandLine, row))
            settings |= row.settings;
    return settings;
}

// Each switch writes words or bits of its own (the settings' table holds
// that no two settings share one), so the order of the rows changes nothing.
bool applyValueSwitches(const RODARCommandLine& commandLine, PerfSettingsRecord& record) {
    bool changed = false;
    for (const SwitchRow& row : kSwitchRows) {
        if (row.role != SwitchRole::Value || !isGivenAndValid(commandLine, row)) continue;
        operationsOf(row.form)->apply(commandLine, row, record);
        changed = true;
    }
    return changed;
}
