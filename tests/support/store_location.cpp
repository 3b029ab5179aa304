/*
 * Holds what a test store does alike on both platforms: the options and the opening that lead to
 * its path, and the text form of an override line. Expected lines built here can be held against
 * what contents() lists.
 */
#include "support/store_location.h"

#include <cstdint>
#include <iostream>

ToolOptions StoreLocation::runOptions() const {
    ToolOptions options;
    options.env["VELOCAN_STORE"] = path_;
    return options;
}

std::shared_ptr<OverrideStore> StoreLocation::open(std::string& error) const {
    return openPlatformStore(StoreSettings{path_}, std::cerr, error);
}

std::string overrideLinePrefix(const std::string& system, const std::string& service) {
    return "override " + system + "|" + service + " ";
}

std::string overrideLine(const std::string& system, uint32_t id, const PerfSettingsRecord& record) {
    return overrideLinePrefix(system, std::to_string(id)) + hexOf(&record, sizeof record);
}

std::vector<std::string> overrideLines(const std::vector<std::string>& contents) {
    std::vector<std::string> lines;
    // The space belongs to the prefix that overrideLinePrefix writes.
    for (const std::string& line : contents)
        if (line.rfind("override ", 0) == 0) lines.push_back(line);
    return lines;
}

std::string hexOf(const void* data, size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        // The high half comes first, so 0x4B gives "4B", the same form as SQLite's hex().
        hex.push_back(digits[bytes[i] >> 4]);
        hex.push_back(digits[bytes[i] & 0xF]);
    }
    return hex;
}
