// The tool's view of its command line: the option lookups, one accessor set
// per switch, and the classification of the run into a ToolMode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cmdline/tool_mode.h"
#include "platform/perf_config.h"
#include "platform/qorl_command_line.h"

class RODARCommandLine : public QorlCommandLine {
  public:
    static constexpr int kServiceNameSlots = 19;

    RODARCommandLine(int argc, const char* const* argv);
    // Tests run the actions against a store of their own.
    RODARCommandLine(int argc, const char* const* argv, std::shared_ptr<OverrideStore> store);
    ~RODARCommandLine() override;

    // Option lookups. Names are given without the slash and match any case.
    bool findOption(const char* name, std::string* value = nullptr) const;
    std::string getOptionString(const char* name, const char* defaultValue = nullptr) const;
    int32_t getOptionInt(const char* name, int32_t defaultValue) const;
    // Targets follow the name as a list of pointers ended by nullptr.
    uint32_t getOptionStrings(const char* name, ...) const;
    uint32_t getOptionInts(const char* name, ...) const;

    bool hasActionSwitch() const;
    bool hasBadSwitch() const;

    bool hasServiceList() const;
    uint32_t getServiceNames(std::string (&names)[kServiceNameSlots]) const;

    bool hasSystemName() const;
    std::string getSystemName() const;
    bool systemExists();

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

    PerfConfig perfConfig;
    ToolMode mode = ToolMode::Usage;

  private:
    ToolMode classify() const;
    bool hasWord(const char* word) const;
    bool hasBareSwitch(const char* name) const;
};
