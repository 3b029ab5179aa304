// A document's systems, held compactly: names in blocks of their own, a
// small fixed record for each system, and the services of all of them in one
// list, none of which moves as it grows, so that no growth copies the whole.
#include <algorithm>

#include "baseline/baseline.h"

namespace {

// The bytes of one block of names: ample for thousands of names, and a
// small part of the largest document.
constexpr size_t kNamesBlock = 1u << 20;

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
    const auto from = services_.begin() + entry.servicesFrom;
    level.services.assign(from, from + entry.serviceCount);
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

void BaselineSystems::addService(const BaselineService& service) {
    services_.push_back(service);
    ++entries_.back().serviceCount;
}

void BaselineSystems::sortLastServices() {
    const auto from = services_.begin() + entries_.back().servicesFrom;
    std::sort(from, services_.end(),
              [](const BaselineService& a, const BaselineService& b) { return a.id < b.id; });
}

void BaselineSystems::push_back(const BaselineLevel& level) {
    add(level.system, level.documentName);
    for (const BaselineService& service : level.services) addService(service);
}
