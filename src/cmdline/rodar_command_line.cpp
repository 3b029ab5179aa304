#include "cmdline/rodar_command_line.h"

#include <algorithm>
#include <vector>

#include "cmdline/case_folding.h"
#include "cmdline/switches.h"

namespace {

// The row of the switch that `name` (in capitals) is, or nullptr.
const SwitchRow* rowOfKeyword(const std::string& name) {
    for (const SwitchRow& row : kSwitchRows)
        if (name == row.keyword) return &row;
    return nullptr;
}

}  // namespace

RODARCommandLine::RODARCommandLine(int argc, const char* const* argv, StoreSession& store)
    : QorlCommandLine(argc, argv), perfConfig(store) {
    mode = classify();
}

RODARCommandLine::~RODARCommandLine() = default;

ToolMode RODARCommandLine::classify() const {
    using namespace switches;
    if (hasHelpDetails()) return ToolMode::HelpDetails;
    if (switchList.empty()) return ToolMode::Usage;
    if (hasWord(kHelp) || findOption(kHelp)) return ToolMode::Usage;
    if (hasWord(kQuestion) || hasBareSwitch(kQuestion)) return ToolMode::Usage;
    if (!hasActionSwitch() || hasBadSwitch() || !isFormatValid()) return ToolMode::InvalidSyntax;
    if (hasApply() || hasExport()) return classifyBaseline();
    if (hasMachineKeepalive()) return ToolMode::MachineKeepAlive;
    if (hasServiceList()) return ToolMode::ServiceSettings;
    if (hasClearAll()) return ToolMode::ClearAll;
    return ToolMode::Version;
}

// A baseline action stands alone: beside another action, or a value that it
// would ignore, the document would be silently skipped or narrowed. A colon
// with nothing after it names no file.
ToolMode RODARCommandLine::classifyBaseline() const {
    if (!hasOnlyBaselineCompanions()) return ToolMode::InvalidSyntax;
    if (hasApply()) return getApplyPath().empty() ? ToolMode::InvalidSyntax : ToolMode::Apply;
    return hasEmptyValue(switches::kExport) ? ToolMode::InvalidSyntax : ToolMode::Export;
}

bool RODARCommandLine::hasOnlyBaselineCompanions() const {
    using namespace switches;
    const auto isBaseline = [](const std::string& name) {
        return name == kApply || name == kExport;
    };
    size_t baselines = 0;
    for (const std::string& element : switchList) {
        const std::string name = toUpperText(element.substr(0, element.find(':')));
        if (isBaseline(name)) {
            ++baselines;
            continue;
        }
        const SwitchRow* row = rowOfKeyword(name);
        if (row == nullptr || (kBaselineCompanions & switchBit(row->which)) == 0) return false;
    }
    return baselines == 1;
}

bool RODARCommandLine::hasEmptyValue(const char* name) const {
    for (const std::string& element : switchList)
        if (!element.empty() && element.back() == ':' &&
            equalsIgnoringCase(element.substr(0, element.size() - 1), name))
            return true;
    return false;
}

bool RODARCommandLine::hasWord(const char* word) const {
    return std::find(wordList.begin(), wordList.end(), word) != wordList.end();
}

bool RODARCommandLine::hasBareSwitch(const char* name) const {
    return std::find(switchList.begin(), switchList.end(), name) != switchList.end();
}

bool RODARCommandLine::hasActionSwitch() const {
    return hasMachineKeepalive() || hasServiceList() || hasClearAll() || hasVersion() ||
           hasApply() || hasExport();
}

bool RODARCommandLine::hasBadSwitch() const {
    std::vector<std::string> seen;
    for (const std::string& element : switchList) {
        const std::string name = toUpperText(element.substr(0, element.find(':')));
        if (rowOfKeyword(name) == nullptr) return true;
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) return true;
        seen.push_back(name);
    }
    return false;
}

bool RODARCommandLine::hasServiceList() const { return findOption(switches::kService); }

uint32_t RODARCommandLine::getServiceNames(std::string (&n)[kServiceNameSlots]) const {
    return getOptionStrings(switches::kService, &n[0], &n[1], &n[2], &n[3], &n[4], &n[5], &n[6],
                            &n[7], &n[8], &n[9], &n[10], &n[11], &n[12], &n[13], &n[14], &n[15],
                            &n[16], &n[17], &n[18], static_cast<std::string*>(nullptr));
}

bool RODARCommandLine::hasSystemName() const { return findOption(switches::kSystem); }

std::string RODARCommandLine::getSystemName() const { return getOptionString(switches::kSystem); }

bool RODARCommandLine::systemExists() {
    bool exists = false;
    return querySystemExists(exists) == 0 && exists;
}

uint32_t RODARCommandLine::querySystemExists(bool& exists) {
    int32_t flag = 0;
    const std::string name = getSystemName();
    const uint32_t result = perfConfig.querySystemExists(nullptr, name.c_str(), &flag);
    exists = result == 0 && flag != 0;
    return result;
}

bool RODARCommandLine::has(Switch s) const { return findOption(rowOf(s).keyword); }

int32_t RODARCommandLine::getNumber(Switch s) const {
    return getOptionInt(rowOf(s).keyword, rowOf(s).lookupDefault);
}

bool RODARCommandLine::hasSetTo() const { return has(Switch::SetTo); }

int32_t RODARCommandLine::getSetTo() const { return getNumber(Switch::SetTo); }

bool RODARCommandLine::isSetToValid() const {
    return static_cast<uint32_t>(getSetTo()) < kConfigurableServiceCount;
}

bool RODARCommandLine::hasSendCache() const { return has(Switch::SendCache); }

uint32_t RODARCommandLine::getSendCache(int32_t* cache, int32_t* threshold) const {
    return getOptionInts(switches::kSendCache, cache, threshold, static_cast<int32_t*>(nullptr));
}

bool RODARCommandLine::isSendCacheValid() const { return isValueValid(Switch::SendCache); }

bool RODARCommandLine::hasMaxSend() const { return has(Switch::MaxSend); }

int32_t RODARCommandLine::getMaxSend() const { return getNumber(Switch::MaxSend); }

bool RODARCommandLine::hasKeepalive() const { return has(Switch::Keepalive); }

int32_t RODARCommandLine::getKeepalive() const { return getNumber(Switch::Keepalive); }

bool RODARCommandLine::isKeepaliveValid() const { return isValueValid(Switch::Keepalive); }

bool RODARCommandLine::hasNagle() const { return has(Switch::Nagle); }

int32_t RODARCommandLine::getNagle() const { return getNumber(Switch::Nagle); }

bool RODARCommandLine::isNagleValid() const { return isValueValid(Switch::Nagle); }

bool RODARCommandLine::hasSendBuffer() const { return has(Switch::SendBuffer); }

int32_t RODARCommandLine::getSendBuffer() const { return getNumber(Switch::SendBuffer); }

bool RODARCommandLine::hasReceiveBuffer() const { return has(Switch::ReceiveBuffer); }

int32_t RODARCommandLine::getReceiveBuffer() const { return getNumber(Switch::ReceiveBuffer); }

bool RODARCommandLine::hasReceiveTimeout() const { return has(Switch::ReceiveTimeout); }

int32_t RODARCommandLine::getReceiveTimeout() const { return getNumber(Switch::ReceiveTimeout); }

bool RODARCommandLine::hasSendTimeout() const { return has(Switch::SendTimeout); }

int32_t RODARCommandLine::getSendTimeout() const { return getNumber(Switch::SendTimeout); }

bool RODARCommandLine::hasMachineKeepalive() const {
    return findOption(switches::kMachineKeepalive);
}

uint32_t RODARCommandLine::getMachineKeepalive(int32_t* frequency, int32_t* start) const {
    return getOptionInts(switches::kMachineKeepalive, frequency, start,
                         static_cast<int32_t*>(nullptr));
}

bool RODARCommandLine::hasDefaults() const { return findOption(switches::kDefaults); }

bool RODARCommandLine::hasHelpDetails() const { return findOption(switches::kHelpDetails); }

bool RODARCommandLine::hasRemove() const { return findOption(switches::kRemove); }

bool RODARCommandLine::hasClearAll() const { return findOption(switches::kClearAll); }

bool RODARCommandLine::hasFormat() const { return findOption(switches::kFormat); }

bool RODARCommandLine::isFormatValid() const {
    std::string value;
    if (!findOption(switches::kFormat, &value)) return true;
    return equalsIgnoringCase(value, switches::kFormatTable) ||
           equalsIgnoringCase(value, switches::kFormatJson);
}

OutputFormat RODARCommandLine::getOutputFormat() const {
    for (const std::string& element : switchList) {
        const size_t colon = element.find(':');
        if (colon == std::string::npos) continue;
        if (equalsIgnoringCase(element.substr(0, colon), switches::kFormat) &&
            equalsIgnoringCase(element.substr(colon + 1), switches::kFormatJson))
            return OutputFormat::Json;
    }
    return OutputFormat::Table;
}

bool RODARCommandLine::hasWhatIf() const { return findOption(switches::kWhatIf); }

bool RODARCommandLine::hasVersion() const { return findOption(switches::kVersion); }

bool RODARCommandLine::hasApply() const { return findOption(switches::kApply); }

std::string RODARCommandLine::getApplyPath() const { return getOptionString(switches::kApply); }

bool RODARCommandLine::isApplyFromStandardInput() const {
    return getApplyPath() == switches::kStandardInputPath;
}

bool RODARCommandLine::hasExport() const { return findOption(switches::kExport); }

std::string RODARCommandLine::getExportPath() const { return getOptionString(switches::kExport); }

bool RODARCommandLine::isDryRun() const {
    return hasWhatIf() &&
           (mode == ToolMode::MachineKeepAlive || mode == ToolMode::ServiceSettings ||
            mode == ToolMode::ClearAll || mode == ToolMode::Apply);
}
