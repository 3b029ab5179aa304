// src/cmdline: the tool's command line, its switches, their values and the
// confirmation. Tool logic: no OS header, no #if for the platform; it may
// use ostrel/ and os/.
//
// The tool's view of its command line: the option lookups, one accessor set
// per switch, and the classification of the run into a ToolMode.
#pragma once

#include <cstdint>
#include <string>

#include "cmdline/output_format.h"
#include "cmdline/tool_mode.h"
#include "ostrel/perf_config.h"
#include "ostrel/perf_record.h"
#include "ostrel/qorl_command_line.h"
#include "settings/switch_table.h"

class StoreSession;

class RODARCommandLine : public QorlCommandLine {
  public:
    // One slot for each configurable service: a longer list names one twice.
    static constexpr uint32_t kServiceNameSlots = kConfigurableServiceCount;

    // `store` is the process's connection to the override store; the
    // command line's PerfConfig works on it.
    RODARCommandLine(int argc, const char* const* argv, StoreSession& store);
    ~RODARCommandLine() override;

    // The option lookups over the switch list (option_lookup.cpp). Names are
    // given without the slash and match any case; every call scans the list
    // again, so repeated lookups of one name always agree.
    bool findOption(const char* name, std::string* value = nullptr) const;
    std::string getOptionString(const char* name, const char* defaultValue = nullptr) const;
    int32_t getOptionInt(const char* name, int32_t defaultValue) const;
    // Targets follow the name as a list of pointers ended by nullptr.
    uint32_t getOptionStrings(const char* name, ...) const;
    uint32_t getOptionInts(const char* name, ...) const;

    // The lookups by a switch's row, which the per-switch accessors below
    // wrap: whether it is given; its single number, or the row's lookup
    // default when the value is missing or is no number; and whether its
    // value is one its form allows (value_switches.cpp).
    bool has(Switch s) const;
    int32_t getNumber(Switch s) const;
    bool isValueValid(Switch s) const;

    // The classification and the per-switch accessors (rodar_command_line.cpp).
    bool hasActionSwitch() const;
    bool hasBadSwitch() const;

    bool hasServiceList() const;
    uint32_t getServiceNames(std::string (&names)[kServiceNameSlots]) const;

    bool hasSystemName() const;
    std::string getSystemName() const;
    bool systemExists();
    // The query behind systemExists: its result, and `exists` when it is 0.
    uint32_t querySystemExists(bool& exists);

    bool hasSetTo() const;
    int32_t getSetTo() const;
    bool isSetToValid() const;

    bool hasSendCache() const;
    uint32_t getSendCache(int32_t* cache, int32_t* threshold) const;
    bool isSendCacheValid() const;

    bool hasMaxSend() const;
    int32_t getMaxSend() const;

    bool hasKeepalive() const;
    int32_t getKeepalive() const;
    bool isKeepaliveValid() const;

    bool hasNagle() const;
    int32_t getNagle() const;
    bool isNagleValid() const;

    bool hasSendBuffer() const;
    int32_t getSendBuffer() const;
    bool hasReceiveBuffer() const;
    int32_t getReceiveBuffer() const;

    bool hasReceiveTimeout() const;
    int32_t getReceiveTimeout() const;
    bool hasSendTimeout() const;
    int32_t getSendTimeout() const;

    bool hasMachineKeepalive() const;
    uint32_t getMachineKeepalive(int32_t* frequency, int32_t* start) const;
    bool hasDefaults() const;

    bool hasHelpDetails() const;
    bool hasRemove() const;
    bool hasClearAll() const;

    // For scripts. FO's value is TABLE or JSON in any ASCII case; absent, the
    // format is the table. A command line that cannot be read is answered
    // in JSON when any of its switches is /FO:JSON.
    bool hasFormat() const;
    bool isFormatValid() const;
    OutputFormat getOutputFormat() const;
    bool hasWhatIf() const;
    bool hasVersion() const;
    // Baselines. APPLY's path is the text after the first colon, so that
    // "C:\x.json" and "\\server\share\b.json" arrive whole; "-" is standard
    // input. EXPORT's path is empty for standard output.
    bool hasApply() const;
    std::string getApplyPath() const;
    bool isApplyFromStandardInput() const;
    bool hasExport() const;
    std::string getExportPath() const;
    // A dry run: WHATIF with one of the actions that change something.
    bool isDryRun() const;

    PerfConfig perfConfig;
    ToolMode mode = ToolMode::Usage;

  private:
    ToolMode classify() const;
    ToolMode classifyBaseline() const;
    bool hasOnlyBaselineCompanions() const;
    bool hasEmptyValue(const char* name) const;
    bool hasWord(const char* word) const;
    bool hasBareSwitch(const char* name) const;
};
