/*
 * Converts between a service's performance record, a run of 32-bit words, and SettingsFacts, where
 * a setting that has no value is null. Both directions walk kSettingRows, so the table decides
 * which word, flag bit and null marker belong to a setting. Two switches tie a Setting to its
 * field in the facts, and the copying and comparing code goes through them instead of naming
 * fields. A new setting therefore needs a table row, a case in both switches and an offset check.
 */
#include "settings/settings_facts.h"

#include <cstddef>
#include <cstring>

namespace {

// Each row's word is the record member that holds its setting.
constexpr size_t offsetOf(Setting setting) { return rowOf(setting).recordWord * sizeof(uint32_t); }
// Both flags sit in word 6, so both must give byte offset 24, that of optionFlags. If the record's
// layout and the table drift apart, the build stops here instead of a setting landing in its
// neighbour's word.
static_assert(offsetOf(Setting::Nagle) == offsetof(PerfSettingsRecord, optionFlags), "nagle");
static_assert(offsetOf(Setting::Keepalive) == offsetof(PerfSettingsRecord, optionFlags),
              "keepalive");
static_assert(offsetOf(Setting::SendCache) == offsetof(PerfSettingsRecord, sendCacheSize),
              "send cache");
static_assert(offsetOf(Setting::SendThreshold) == offsetof(PerfSettingsRecord, sendThreshold),
              "send threshold");
static_assert(offsetOf(Setting::MaxSend) == offsetof(PerfSettingsRecord, maxSendSize), "max send");
static_assert(offsetOf(Setting::SendBuffer) == offsetof(PerfSettingsRecord, sendBufferSize),
              "send buffer");
static_assert(offsetOf(Setting::ReceiveBuffer) == offsetof(PerfSettingsRecord, receiveBufferSize),
              "receive buffer");
static_assert(offsetOf(Setting::SendTimeout) == offsetof(PerfSettingsRecord, sendTimeout),
              "send timeout");
static_assert(offsetOf(Setting::ReceiveTimeout) == offsetof(PerfSettingsRecord, receiveTimeout),
              "receive timeout");

// The index counts words, not bytes, and must lie inside the record; the table's own checks hold
// each row to that. Copying bytes avoids reading the struct through a pointer of another type.
uint32_t wordOf(const PerfSettingsRecord& record, size_t word) {
    uint32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&record) + word * sizeof value,
                sizeof value);
    return value;
}

void setWord(PerfSettingsRecord& record, size_t word, uint32_t value) {
    std::memcpy(reinterpret_cast<unsigned char*>(&record) + word * sizeof value, &value,
                sizeof value);
}

// The field's type picks the overload, so a flag comes out as 1 or 0 and compares like an integer.
std::optional<uint32_t> present(uint32_t value) { return value; }
std::optional<uint32_t> present(bool value) { return value ? 1u : 0u; }

}  // namespace

std::optional<uint32_t> valueOf(const SettingsFacts& f, Setting setting) {
    switch (setting) {
        case Setting::Nagle:
            return present(f.nagle);
        case Setting::Keepalive:
            return present(f.keepalive);
        case Setting::SendCache:
            return present(f.sendCache);
        case Setting::SendThreshold:
            return present(f.sendThreshold);
        case Setting::MaxSend:
            return f.maxSend;
        case Setting::SendBuffer:
            return f.sendBuffer;
        case Setting::ReceiveBuffer:
            return f.receiveBuffer;
        case Setting::SendTimeout:
            return f.sendTimeoutMs;
        case Setting::ReceiveTimeout:
            return f.receiveTimeoutMs;
        case Setting::kCount:
            break;
    }
    return std::nullopt;
}

// Null given to a setting that cannot be null becomes 0 or false, and any nonzero value turns a
// flag on.
void setValueOf(SettingsFacts& f, Setting setting, std::optional<uint32_t> value) {
    switch (setting) {
        case Setting::Nagle:
            f.nagle = value.value_or(0) != 0;
            return;
        case Setting::Keepalive:
            f.keepalive = value.value_or(0) != 0;
            return;
        case Setting::SendCache:
            f.sendCache = value.value_or(0);
            return;
        case Setting::SendThreshold:
            f.sendThreshold = value.value_or(0);
            return;
        case Setting::MaxSend:
            f.maxSend = value;
            return;
        case Setting::SendBuffer:
            f.sendBuffer = value;
            return;
        case Setting::ReceiveBuffer:
            f.receiveBuffer = value;
            return;
        case Setting::SendTimeout:
            f.sendTimeoutMs = value;
            return;
        case Setting::ReceiveTimeout:
            f.receiveTimeoutMs = value;
            return;
        case Setting::kCount:
            return;
    }
}

// Null equals only null: an absent maximum differs from a maximum of 0.
bool operator==(const SettingsFacts& a, const SettingsFacts& b) {
    for (const SettingRow& row : kSettingRows)
        if (valueOf(a, row.setting) != valueOf(b, row.setting)) return false;
    return true;
}

// A flag is its bit; a nullable setting's word outside its values is null
// (a maximum at or above the marker is no maximum).
SettingsFacts settingsFactsOf(const PerfSettingsRecord& record) {
    SettingsFacts facts;
    for (const SettingRow& row : kSettingRows) {
        const uint32_t word = wordOf(record, row.recordWord);
        std::optional<uint32_t> value = word;
        // For example, a send timeout word of 0 is below the row's lowest value of 1 and becomes
        // null, while 5000 stays 5000.
        if (row.kind == SettingKind::Boolean)
            value = (word & row.flag) != 0 ? 1u : 0u;
        else if (isNullable(row) && (word < row.lowest || word > row.highest))
            value = std::nullopt;
        setValueOf(facts, row.setting, value);
    }
    return facts;
}

// Null is stored as the row's marker, 0 for a timeout. Words and flag bits that no row names keep
// what the record held, so the caller can pass a record already filled.
void setSettingsFacts(const SettingsFacts& facts, PerfSettingsRecord& record) {
    for (const SettingRow& row : kSettingRows) {
        const std::optional<uint32_t> value = valueOf(facts, row.setting);
        setSettingOf(record, row.setting, value ? *value : row.nullMarker.value_or(0));
    }
}

void setSettingOf(PerfSettingsRecord& record, Setting setting, uint32_t value) {
    const SettingRow& row = rowOf(setting);
    uint32_t word = wordOf(record, row.recordWord);
    // A flag changes only its own bit: turning Nagle off leaves the keepalive bit in the same word
    // alone. An integer replaces the whole word, so a caller that means null passes the marker
    // itself.
    if (row.kind == SettingKind::Boolean)
        word = value != 0 ? word | row.flag : word & ~row.flag;
    else
        word = value;
    setWord(record, row.recordWord, word);
}
