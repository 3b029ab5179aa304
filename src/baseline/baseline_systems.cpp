// A document's systems, held compactly: names in blocks of their own, a
// small fixed record for each system, and the services of all of them in one
// list, none of which moves as it grows, so that no growth copies the whole.
#include <algorithm>

#include "baseline/baseline.h"
#include "ostrel/service_defaults.h"
#include "perf/service_catalog.h"
#include "settings/settings_facts.h"

namespace {

// The bytes of one block of names: ample for thousands of names, and a
// small part of the largest document.
constexpr size_t kNamesBlock = 1u << 20;

using F = SettingsFacts;
constexpr uint32_t F::*kCounts[] = {&F::sendCache, &F::sendThreshold};
constexpr std::optional<uint32_t> F::*kCountsOrNull[] = {
    &F::maxSend, &F::sendBuffer, &F::receiveBuffer, &F::sendTimeoutMs, &F::receiveTimeoutMs};

// A service's first word: its id, its two flags, which counts differ from
// the default, and which counts or nulls differ, with which of those are null.
constexpr uint32_t kIdBits = 0x1F;
constexpr uint32_t kNagleBit = 1u << 5;
constexpr uint32_t kKeepaliveBit = 1u << 6;
constexpr int kCountsShift = 8;
constexpr int kCountsOrNullShift = 10;
constexpr int kNullsShift = 16;

const SettingsFacts& defaultsOf(uint32_t id) {
    static const std::vector<SettingsFacts> defaults = [] {
        std::vector<SettingsFacts> all;
        for (uint32_t each = 0; each < kConfigurableServiceCount; ++each) {
            PerfSettingsRecord record{};
            fillServiceDefaults(each, record);
            all.push_back(settingsFactsOf(record));
        }
        return all;
    }();
    return defaults[id];
}

}  // namespace

std::string_view BaselineSystems::text(uint32_t at, size_t length) const {
    return std::string_view(names_[at / kNamesBlock]).substr(at % kNamesBlock, length);
}

// Names of at most 255 bytes (a run's text at most 65535) never straddle a
// block: a name that does not fit the last block starts a new one.
uint32_t BaselineSystems::keep(const std::string& text) {
    if (names_.empty() || names_.back().size() + text.size() > kNamesBlock) {
        names_.emplace_back();
        names_.back().reserve(kNamesBlock);
    }
    std::string& block = names_.back();
    const size_t at = (names_.size() - 1) * kNamesBlock + block.size();
    block += text;
    return static_cast<uint32_t>(at);
}

std::string_view BaselineSystems::system(size_t index) const {
    const Entry& entry = entries_[index];
    if (entry.runLength == 0) return documentName(index);
    return text(entry.name + entry.nameLength, entry.runLength);
}

std::string_view BaselineSystems::documentName(size_t index) const {
    const Entry& entry = entries_[index];
    return text(entry.name, entry.nameLength);
}

BaselineLevel BaselineSystems::operator[](size_t index) const {
    const Entry& entry = entries_[index];
    BaselineLevel level{std::string(system(index)), std::string(documentName(index)), {}};
    size_t at = entry.servicesFrom;
    for (size_t n = 0; n < entry.serviceCount; ++n) {
        const uint32_t head = services_[at++];
        BaselineService service{head & kIdBits, defaultsOf(head & kIdBits)};
        SettingsFacts& facts = service.settings;
        facts.nagle = (head & kNagleBit) != 0;
        facts.keepalive = (head & kKeepaliveBit) != 0;
        for (size_t k = 0; k < std::size(kCounts); ++k)
            if (head & (1u << (kCountsShift + k))) facts.*kCounts[k] = services_[at++];
        for (size_t k = 0; k < std::size(kCountsOrNull); ++k) {
            if (!(head & (1u << (kCountsOrNullShift + k)))) continue;
            if (head & (1u << (kNullsShift + k)))
                facts.*kCountsOrNull[k] = std::nullopt;
            else
                facts.*kCountsOrNull[k] = services_[at++];
        }
        level.services.push_back(service);
    }
    return level;
}

void BaselineSystems::add(const std::string& system, const std::string& documentName) {
    const bool same = system == documentName;
    // Both names are kept in one piece, the run's text after the document's.
    const uint32_t at = same ? keep(documentName) : keep(documentName + system);
    entries_.push_back({at, static_cast<uint32_t>(services_.size()),
                        static_cast<uint16_t>(same ? 0 : system.size()),
                        static_cast<uint8_t>(documentName.size()), 0});
}

void BaselineSystems::setLastServices(std::vector<BaselineService> services) {
    std::sort(services.begin(), services.end(),
              [](const BaselineService& a, const BaselineService& b) { return a.id < b.id; });
    Entry& entry = entries_.back();
    entry.servicesFrom = static_cast<uint32_t>(services_.size());
    entry.serviceCount = static_cast<uint8_t>(services.size());
    for (const BaselineService& service : services) {
        const SettingsFacts& facts = service.settings;
        const SettingsFacts& defaults = defaultsOf(service.id);
        const size_t head = services_.size();
        services_.push_back(service.id | (facts.nagle ? kNagleBit : 0) |
                            (facts.keepalive ? kKeepaliveBit : 0));
        for (size_t k = 0; k < std::size(kCounts); ++k) {
            if (facts.*kCounts[k] == defaults.*kCounts[k]) continue;
            services_[head] |= 1u << (kCountsShift + k);
            services_.push_back(facts.*kCounts[k]);
        }
        for (size_t k = 0; k < std::size(kCountsOrNull); ++k) {
            const std::optional<uint32_t>& value = facts.*kCountsOrNull[k];
            if (value == defaults.*kCountsOrNull[k]) continue;
            services_[head] |= 1u << (kCountsOrNullShift + k);
            if (value)
                services_.push_back(*value);
            else
                services_[head] |= 1u << (kNullsShift + k);
        }
    }
}

void BaselineSystems::push_back(const BaselineLevel& level) {
    add(level.system, level.documentName);
    setLastServices(level.services);
}
