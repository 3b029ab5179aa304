// The switches' table: one row per switch the tool knows, in the order the
// usage text names them; ? stands beside HELP, and the switches for scripts
// and baselines, which the usage text leaves out, come last. The
// parser's known switches, the lookups' defaults, the baseline actions'
// companions and the texts about values that are no numbers read it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ostrel/perf_record.h"
#include "settings/setting_table.h"

// The tool's switch keywords, spelt here only.
namespace switches {

constexpr const char kHelp[] = "HELP";
constexpr const char kQuestion[] = "?";
constexpr const char kHelpDetails[] = "HELPDETAILS";
constexpr const char kMachineKeepalive[] = "MKA";
constexpr const char kDefaults[] = "DFLT";
constexpr const char kService[] = "SVC";
constexpr const char kSystem[] = "SYS";
constexpr const char kRemove[] = "RMV";
constexpr const char kSetTo[] = "SETTO";
constexpr const char kSendCache[] = "SC";
constexpr const char kMaxSend[] = "SMX";
constexpr const char kKeepalive[] = "KA";
constexpr const char kNagle[] = "NGL";
constexpr const char kSendBuffer[] = "WSS";
constexpr const char kReceiveBuffer[] = "WSR";
constexpr const char kReceiveTimeout[] = "RT";
constexpr const char kSendTimeout[] = "ST";
constexpr const char kClearAll[] = "CLR";
// For scripts: the output format, the dry run and the version.
constexpr const char kFormat[] = "FO";
constexpr const char kWhatIf[] = "WHATIF";
constexpr const char kVersion[] = "VERSION";
// Baselines: a document brought to the store, and the store written as one.
constexpr const char kApply[] = "APPLY";
constexpr const char kExport[] = "EXPORT";

}  // namespace switches

enum class Switch {
    Help,
    Question,
    HelpDetails,
    MachineKeepalive,
    Defaults,
    Service,
    System,
    Remove,
    SetTo,
    SendCache,
    MaxSend,
    Keepalive,
    Nagle,
    SendBuffer,
    ReceiveBuffer,
    ReceiveTimeout,
    SendTimeout,
    ClearAll,
    Format,
    WhatIf,
    Version,
    Apply,
    Export,
    kCount
};

constexpr size_t kSwitchCount = static_cast<size_t>(Switch::kCount);

// An action decides what the run does; a value sets settings of /SVC's
// services; a modifier changes how an action runs.
enum class SwitchRole { Action, Value, Modifier };

// The form of a switch's value.
enum class SwitchForm {
    None,        // no value
    Number,      // one number
    NumberPair,  // two numbers, comma-separated
    Flag,        // 0 or 1
    Timeout,     // seconds, or 10001 to 11000 for milliseconds
    Name,        // a system's name
    NameList,    // services by id or name, comma-separated
    Path,        // a file; APPLY's "-" is standard input
    Format,      // TABLE or JSON
};

constexpr uint32_t switchBit(Switch s) { return 1u << static_cast<uint32_t>(s); }

// An action that may stand beside any switch.
constexpr uint32_t kAnyCompanion = UINT32_MAX;

// The only switches a baseline action keeps company with: beside any other
// action or value it would be silently skipped or narrowed.
constexpr uint32_t kBaselineCompanions = switchBit(Switch::Format) | switchBit(Switch::WhatIf);

struct SwitchRow {
    Switch which;
    const char* keyword;  // as typed, without the slash, in capitals
    const char* pageId;   // the id of its entry in the help page
    SwitchRole role;
    SwitchForm form;
    uint32_t settings;    // settingBit of each setting it sets
    uint32_t companions;  // an action's switchBit of each it may stand beside
    bool inUsage;         // whether the usage text names it
    // What a single-number lookup gives when the value is missing or is no
    // number; the accessors and the texts about such values both use it.
    int32_t lookupDefault;
};

constexpr SwitchRow kSwitchRows[] = {
    {Switch::Help, switches::kHelp, "switch-help", SwitchRole::Action, SwitchForm::None, 0,
     kAnyCompanion, true, 0},
    {Switch::Question, switches::kQuestion, "switch-question", SwitchRole::Action, SwitchForm::None,
     0, kAnyCompanion, false, 0},
    {Switch::HelpDetails, switches::kHelpDetails, "switch-helpdetails", SwitchRole::Action,
     SwitchForm::None, 0, kAnyCompanion, true, 0},
    {Switch::MachineKeepalive, switches::kMachineKeepalive, "switch-mka", SwitchRole::Action,
     SwitchForm::NumberPair, 0, kAnyCompanion, true, 0},
    {Switch::Defaults, switches::kDefaults, "switch-dflt", SwitchRole::Modifier, SwitchForm::None,
     0, 0, true, 0},
    {Switch::Service, switches::kService, "switch-svc", SwitchRole::Action, SwitchForm::NameList, 0,
     kAnyCompanion, true, 0},
    {Switch::System, switches::kSystem, "switch-sys", SwitchRole::Modifier, SwitchForm::Name, 0, 0,
     true, 0},
    {Switch::Remove, switches::kRemove, "switch-rmv", SwitchRole::Modifier, SwitchForm::None, 0, 0,
     true, 0},
    {Switch::SetTo, switches::kSetTo, "switch-setto", SwitchRole::Modifier, SwitchForm::Number, 0,
     0, true, 0},
    {Switch::SendCache, switches::kSendCache, "switch-sc", SwitchRole::Value,
     SwitchForm::NumberPair, settingBit(Setting::SendCache) | settingBit(Setting::SendThreshold), 0,
     true, 0},
    {Switch::MaxSend, switches::kMaxSend, "switch-smx", SwitchRole::Value, SwitchForm::Number,
     settingBit(Setting::MaxSend), 0, true, static_cast<int32_t>(kNoMaxSendSize)},
    {Switch::Keepalive, switches::kKeepalive, "switch-ka", SwitchRole::Value, SwitchForm::Flag,
     settingBit(Setting::Keepalive), 0, true, 0},
    {Switch::Nagle, switches::kNagle, "switch-ngl", SwitchRole::Value, SwitchForm::Flag,
     settingBit(Setting::Nagle), 0, true, 0},
    // -1 is the stack's default buffer.
    {Switch::SendBuffer, switches::kSendBuffer, "switch-wss", SwitchRole::Value, SwitchForm::Number,
     settingBit(Setting::SendBuffer), 0, true, -1},
    {Switch::ReceiveBuffer, switches::kReceiveBuffer, "switch-wsr", SwitchRole::Value,
     SwitchForm::Number, settingBit(Setting::ReceiveBuffer), 0, true, -1},
    {Switch::ReceiveTimeout, switches::kReceiveTimeout, "switch-rt", SwitchRole::Value,
     SwitchForm::Timeout, settingBit(Setting::ReceiveTimeout), 0, true, 0},
    {Switch::SendTimeout, switches::kSendTimeout, "switch-st", SwitchRole::Value,
     SwitchForm::Timeout, settingBit(Setting::SendTimeout), 0, true, 0},
    {Switch::ClearAll, switches::kClearAll, "switch-clr", SwitchRole::Action, SwitchForm::None, 0,
     kAnyCompanion, true, 0},
    {Switch::Format, switches::kFormat, "switch-fo", SwitchRole::Modifier, SwitchForm::Format, 0, 0,
     false, 0},
    {Switch::WhatIf, switches::kWhatIf, "switch-whatif", SwitchRole::Modifier, SwitchForm::None, 0,
     0, false, 0},
    {Switch::Version, switches::kVersion, "switch-version", SwitchRole::Action, SwitchForm::None, 0,
     kAnyCompanion, false, 0},
    {Switch::Apply, switches::kApply, "switch-apply", SwitchRole::Action, SwitchForm::Path, 0,
     kBaselineCompanions, false, 0},
    {Switch::Export, switches::kExport, "switch-export", SwitchRole::Action, SwitchForm::Path, 0,
     kBaselineCompanions, false, 0},
};

constexpr const SwitchRow& rowOf(Switch s) { return kSwitchRows[static_cast<size_t>(s)]; }

// Whether a single-number lookup reads the switch's value.
constexpr bool takesOneNumber(const SwitchRow& row) {
    return row.form == SwitchForm::Number || row.form == SwitchForm::Flag ||
           row.form == SwitchForm::Timeout;
}

namespace switch_table_checks {

constexpr bool sameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

constexpr bool rowsFollowTheEnum() {
    for (size_t i = 0; i < kSwitchCount; ++i)
        if (static_cast<size_t>(kSwitchRows[i].which) != i) return false;
    return true;
}

constexpr bool keywordsAreDistinct() {
    for (size_t i = 0; i < kSwitchCount; ++i)
        for (size_t k = i + 1; k < kSwitchCount; ++k)
            if (sameText(kSwitchRows[i].keyword, kSwitchRows[k].keyword)) return false;
    return true;
}

// Each setting is set by the switch its row names, and by that one only;
// only value switches set settings, and only actions have companions.
constexpr bool settingsAndSwitchesAgree() {
    for (const SettingRow& setting : kSettingRows) {
        size_t setters = 0;
        for (const SwitchRow& s : kSwitchRows) {
            const bool sets = (s.settings & settingBit(setting.setting)) != 0;
            if (sets != sameText(s.keyword, setting.switchKeyword)) return false;
            setters += sets ? 1 : 0;
        }
        if (setters != 1) return false;
    }
    for (const SwitchRow& s : kSwitchRows) {
        if ((s.settings != 0) != (s.role == SwitchRole::Value)) return false;
        if (s.companions != 0 && s.role != SwitchRole::Action) return false;
    }
    return true;
}

}  // namespace switch_table_checks

static_assert(sizeof kSwitchRows / sizeof kSwitchRows[0] == kSwitchCount, "one row per switch");
static_assert(kSwitchCount <= 32 && kSettingCount <= 32, "the rows' sets are 32-bit masks");
static_assert(switch_table_checks::rowsFollowTheEnum(), "row i is the switch of value i");
static_assert(switch_table_checks::keywordsAreDistinct(), "each keyword names one switch");
static_assert(switch_table_checks::settingsAndSwitchesAgree(),
              "each setting has one switch, which the two tables name alike");
