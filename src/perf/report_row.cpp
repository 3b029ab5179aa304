/*
 * Translates between the raw settings record and what the report shows. settingsFactsOf turns the
 * record's special values into empty optionals, and printReportRow and the document both start
 * from those facts, so the two outputs agree. setSettingsFacts goes the other way and writes the
 * special values back. Change markers travel separately from the values: printReportRow turns them
 * into stars, changedSettingsOf into a list.
 */
#include "perf/report_row.h"

#include <iomanip>

namespace {

// An unknown level yields an empty string, not a space, so that row is one character shorter than
// the others.
const char* levelLetterOf(std::optional<OverrideLevel> level) {
    if (!level) return "";
    switch (*level) {
        case OverrideLevel::Default:
            return " ";
        case OverrideLevel::Global:
            return "G";
        case OverrideLevel::System:
            return "S";
    }
    return "";
}

const char* markerOf(bool marked) { return marked ? "*" : " "; }

// Turns a reserved value into "no value": with none 0, a timeout of 0 becomes empty and 5000 stays
// 5000.
std::optional<uint32_t> unlessEqual(uint32_t value, uint32_t none) {
    return value == none ? std::nullopt : std::optional<uint32_t>(value);
}

// The width is a minimum and applies to the next item only: 1000000 has seven digits and pushes
// the rest of the row right by one.
void printMaxSend(std::ostream& out, std::optional<uint32_t> maxSendSize) {
    if (maxSendSize)
        out << std::setw(6) << *maxSendSize;
    else
        out << std::setw(6) << "NoMax";
}

void printBuffer(std::ostream& out, std::optional<uint32_t> size) {
    if (size)
        out << std::setw(7) << *size;
    else
        out << std::setw(7) << "-";
}

// Whole seconds, the remainder dropped.
void printTimeout(std::ostream& out, std::optional<uint32_t> milliseconds) {
    // 1500 prints as 1 and 999 as 0; a dash appears only when there is no value.
    if (milliseconds)
        out << std::setw(4) << *milliseconds / 1000;
    else
        out << std::setw(4) << "-";
}

}  // namespace

SettingsFacts settingsFactsOf(const PerfSettingsRecord& record) {
    SettingsFacts facts;
    facts.sendCache = record.sendCacheSize;
    facts.sendThreshold = record.sendThreshold;
    // The test is a range, not an equality: 0x7FFFFFFF and 0xFFFFFFFF both leave maxSend empty,
    // while 0x7FFFFFFE is still shown as a number.
    if (record.maxSendSize < kNoMaxSendSize) facts.maxSend = record.maxSendSize;
    facts.nagle = (record.optionFlags & kNagleFlag) != 0;
    facts.keepalive = (record.optionFlags & kKeepaliveFlag) != 0;
    facts.sendBuffer = unlessEqual(record.sendBufferSize, kUseStackBuffer);
    facts.receiveBuffer = unlessEqual(record.receiveBufferSize, kUseStackBuffer);
    facts.sendTimeoutMs = unlessEqual(record.sendTimeout, 0);
    facts.receiveTimeoutMs = unlessEqual(record.receiveTimeout, 0);
    return facts;
}

void setSettingsFacts(const SettingsFacts& facts, PerfSettingsRecord& record) {
    record.sendCacheSize = facts.sendCache;
    record.sendThreshold = facts.sendThreshold;
    // Any record value that meant no maximum comes back as 0x7FFFFFFF, which reads the same.
    record.maxSendSize = facts.maxSend.value_or(kNoMaxSendSize);
    // Both bits are cleared first so that a false fact switches its flag off while the other bits
    // survive: 0x13 with nagle false and keepalive true becomes 0x11, then 0x15.
    record.optionFlags &= ~(kNagleFlag | kKeepaliveFlag);
    if (facts.nagle) record.optionFlags |= kNagleFlag;
    if (facts.keepalive) record.optionFlags |= kKeepaliveFlag;
    record.sendBufferSize = facts.sendBuffer.value_or(kUseStackBuffer);
    record.receiveBufferSize = facts.receiveBuffer.value_or(kUseStackBuffer);
    record.sendTimeout = facts.sendTimeoutMs.value_or(0);
    record.receiveTimeout = facts.receiveTimeoutMs.value_or(0);
}

// Expands seven markers into nine settings. A shared marker names both of its settings, so a run
// that changed only nagling lists Keepalive too.
std::vector<ChangedSetting> changedSettingsOf(const ChangeMarkers& markers) {
    const struct {
        bool marked;
        ChangedSetting setting;
    } columns[] = {
        {markers.optionGroup, ChangedSetting::Nagle},
        {markers.optionGroup, ChangedSetting::Keepalive},
        {markers.sendCache, ChangedSetting::SendCache},
        {markers.sendCache, ChangedSetting::SendThreshold},
        {markers.maxSend, ChangedSetting::MaxSend},
        {markers.sendBuffer, ChangedSetting::SendBuffer},
        {markers.receiveBuffer, ChangedSetting::ReceiveBuffer},
        {markers.sendTimeout, ChangedSetting::SendTimeout},
        {markers.receiveTimeout, ChangedSetting::ReceiveTimeout},
    };
    std::vector<ChangedSetting> changed;
    for (const auto& column : columns)
        if (column.marked) changed.push_back(column.setting);
    return changed;
}

std::optional<OverrideLevel> shownLevelOf(uint32_t level) {
    // The range is checked before the cast because the value is a raw number: 2 gives System, 3
    // gives no level.
    if (level > static_cast<uint32_t>(OverrideLevel::System)) return std::nullopt;
    return static_cast<OverrideLevel>(level);
}

void printReportRow(std::ostream& out, const ServiceEntry& entry, const PerfSettingsRecord& record,
                    uint32_t level, const ChangeMarkers& markers) {
    const SettingsFacts facts = settingsFactsOf(record);
    // Left alignment is for the name alone; right is restored because alignment, unlike width,
    // stays set on the stream. Id 3 at system level with both flags on and the group marked starts
    // " 3 spooler   | S11*|".
    out << std::right << std::setw(2) << entry.idText << " " << std::left << std::setw(9)
        << entry.name << std::right << " | " << levelLetterOf(shownLevelOf(level))
        << (facts.nagle ? "1" : "0") << (facts.keepalive ? "1" : "0")
        << (markers.optionGroup ? "*|" : " |");
    out << markerOf(markers.sendCache) << std::setw(6) << facts.sendCache << " |"
        << markerOf(markers.sendCache) << std::setw(6) << facts.sendThreshold << " |"
        << markerOf(markers.maxSend);
    printMaxSend(out, facts.maxSend);
    out << " |" << markerOf(markers.sendBuffer);
    printBuffer(out, facts.sendBuffer);
    out << " |" << markerOf(markers.receiveBuffer);
    printBuffer(out, facts.receiveBuffer);
    out << " |" << markerOf(markers.sendTimeout);
    printTimeout(out, facts.sendTimeoutMs);
    out << " |" << markerOf(markers.receiveTimeout);
    printTimeout(out, facts.receiveTimeoutMs);
    out << " |" << std::endl;
}
