// src/settings: the one definition of each of a service's nine settings and
// of each switch, which the command line, the report, the JSON documents and
// the baselines read instead of listing them again. It uses nothing of ours
// but the record's layout (ostrel/perf_record.h), so that every folder of the
// tool may use it.
//
// The settings' table: one row per setting, in the order of the report's
// columns, which is also the order of a document's "changed" list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "ostrel/perf_record.h"

enum class Setting {
    Nagle,
    Keepalive,
    SendCache,
    SendThreshold,
    MaxSend,
    SendBuffer,
    ReceiveBuffer,
    SendTimeout,
    ReceiveTimeout,
    kCount
};

constexpr size_t kSettingCount = static_cast<size_t>(Setting::kCount);

// The settings' keys in the documents, for every reader and writer of them.
namespace setting_keys {
constexpr char kSendCache[] = "send_cache";
constexpr char kSendThreshold[] = "send_threshold";
constexpr char kMaxSend[] = "max_send";
constexpr char kNagle[] = "nagle";
constexpr char kKeepalive[] = "keepalive";
constexpr char kSendBuffer[] = "send_buffer";
constexpr char kReceiveBuffer[] = "receive_buffer";
constexpr char kSendTimeout[] = "send_timeout_ms";
constexpr char kReceiveTimeout[] = "receive_timeout_ms";
}  // namespace setting_keys

// A flag is a bit of a record word and true or false in a document; an
// integer is a whole word.
enum class SettingKind { Integer, Boolean };

struct SettingRow {
    Setting setting;
    const char* name;           // the enumerator's name
    const char* key;            // the JSON key
    const char* switchKeyword;  // the switch that sets it
    SettingKind kind;
    // The values a document may give it (a flag: 0 and 1). A nullable
    // setting's word outside them reads as null, and null is stored as its
    // marker, which so is no value of its own.
    uint32_t lowest;
    uint32_t highest;
    std::optional<uint32_t> nullMarker;  // none: the setting is never null
    size_t recordWord;                   // the index of its 32-bit word in the record
    uint32_t flag;                       // a flag's bit in that word; 0 for an integer
    const char* column;                  // the report's column heading that shows it
};

constexpr uint32_t kWholeWord = 0;

constexpr SettingRow kSettingRows[] = {
    {Setting::Nagle, "Nagle", setting_keys::kNagle, "NGL", SettingKind::Boolean, 0, 1, std::nullopt,
     6, kNagleFlag, "ONK"},
    {Setting::Keepalive, "Keepalive", setting_keys::kKeepalive, "KA", SettingKind::Boolean, 0, 1,
     std::nullopt, 6, kKeepaliveFlag, "ONK"},
    {Setting::SendCache, "SendCache", setting_keys::kSendCache, "SC", SettingKind::Integer, 0,
     UINT32_MAX, std::nullopt, 1, kWholeWord, "SndCache"},
    {Setting::SendThreshold, "SendThreshold", setting_keys::kSendThreshold, "SC",
     SettingKind::Integer, 0, UINT32_MAX, std::nullopt, 2, kWholeWord, "SndThold"},
    {Setting::MaxSend, "MaxSend", setting_keys::kMaxSend, "SMX", SettingKind::Integer, 0,
     kNoMaxSendSize - 1, kNoMaxSendSize, 9, kWholeWord, "SndMax"},
    {Setting::SendBuffer, "SendBuffer", setting_keys::kSendBuffer, "WSS", SettingKind::Integer, 0,
     kUseStackBuffer - 1, kUseStackBuffer, 4, kWholeWord, "SndBuf"},
    {Setting::ReceiveBuffer, "ReceiveBuffer", setting_keys::kReceiveBuffer, "WSR",
     SettingKind::Integer, 0, kUseStackBuffer - 1, kUseStackBuffer, 5, kWholeWord, "RcvBuf"},
    // A timeout of 0 is the stack's default, which null says.
    {Setting::SendTimeout, "SendTimeout", setting_keys::kSendTimeout, "ST", SettingKind::Integer, 1,
     UINT32_MAX, 0, 7, kWholeWord, "SndTO"},
    {Setting::ReceiveTimeout, "ReceiveTimeout", setting_keys::kReceiveTimeout, "RT",
     SettingKind::Integer, 1, UINT32_MAX, 0, 8, kWholeWord, "RcvTO"},
};

constexpr const SettingRow& rowOf(Setting setting) {
    return kSettingRows[static_cast<size_t>(setting)];
}

constexpr bool isNullable(const SettingRow& row) { return row.nullMarker.has_value(); }

// A set of settings is a mask of these bits.
constexpr uint32_t settingBit(Setting setting) { return 1u << static_cast<uint32_t>(setting); }

// The settings in the order a document's settings object holds its keys.
constexpr Setting kDocumentOrder[] = {
    Setting::SendCache,     Setting::SendThreshold, Setting::MaxSend,
    Setting::Nagle,         Setting::Keepalive,     Setting::SendBuffer,
    Setting::ReceiveBuffer, Setting::SendTimeout,   Setting::ReceiveTimeout,
};

// The rules that tie the settings to each other or to the switches' values,
// each written once: the command line, the service settings and the
// baselines hold a value to the same rule.

// SendThreshold: the threshold may not exceed the cache.
constexpr bool sendThresholdFitsCache(uint32_t cache, uint32_t threshold) {
    return threshold <= cache;
}

// SendCache: the cache that /SC gives when its value names none.
constexpr uint32_t sendCacheDefault() { return 8192; }

// SendTimeout and ReceiveTimeout: /ST's and /RT's values 10001 to 11000 are
// milliseconds above 10000; any other value is seconds. The product wraps as
// a 32-bit word, as the record holds it.
constexpr uint32_t timeoutMillisecondsOf(int32_t value) {
    if (value >= 10001 && value <= 11000) return static_cast<uint32_t>(value - 10000);
    return static_cast<uint32_t>(value) * 1000u;
}

namespace setting_table_checks {

constexpr bool rowsFollowTheEnum() {
    for (size_t i = 0; i < kSettingCount; ++i)
        if (static_cast<size_t>(kSettingRows[i].setting) != i) return false;
    return true;
}

constexpr bool documentOrderNamesEachOnce() {
    bool seen[kSettingCount] = {};
    for (Setting s : kDocumentOrder) {
        if (seen[static_cast<size_t>(s)]) return false;
        seen[static_cast<size_t>(s)] = true;
    }
    return true;
}

// A flag has no null and one bit; an integer is a whole word, and its null
// marker (if any) lies outside its values, so that null reads back as null.
constexpr bool rowsAreWellFormed() {
    for (const SettingRow& row : kSettingRows) {
        if (row.recordWord >= kPerfRecordLength / sizeof(uint32_t)) return false;
        if (row.lowest > row.highest) return false;
        if (row.kind == SettingKind::Boolean) {
            if (row.flag == 0 || (row.flag & (row.flag - 1)) != 0 || isNullable(row) ||
                row.lowest != 0 || row.highest != 1)
                return false;
        } else {
            if (row.flag != kWholeWord) return false;
            if (isNullable(row) && *row.nullMarker >= row.lowest && *row.nullMarker <= row.highest)
                return false;
        }
    }
    return true;
}

// No two settings share a word, unless both are flags of different bits.
constexpr bool wordsAreNotShared() {
    for (size_t i = 0; i < kSettingCount; ++i)
        for (size_t k = i + 1; k < kSettingCount; ++k) {
            const SettingRow& a = kSettingRows[i];
            const SettingRow& b = kSettingRows[k];
            if (a.recordWord != b.recordWord) continue;
            if (a.flag == 0 || b.flag == 0 || a.flag == b.flag) return false;
        }
    return true;
}

}  // namespace setting_table_checks

static_assert(sizeof kSettingRows / sizeof kSettingRows[0] == kSettingCount, "one row per setting");
static_assert(setting_table_checks::rowsFollowTheEnum(), "row i is the setting of value i");
static_assert(sizeof kDocumentOrder / sizeof kDocumentOrder[0] == kSettingCount &&
                  setting_table_checks::documentOrderNamesEachOnce(),
              "the document order names every setting once");
static_assert(setting_table_checks::rowsAreWellFormed(), "a row's values, marker and word agree");
static_assert(setting_table_checks::wordsAreNotShared(),
              "each setting has a word or bit of its own");
