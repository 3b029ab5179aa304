// The five lookups over the switch list. Each call scans the list again, so
// repeated lookups of one name always agree.
#include <cstdarg>
#include <cstring>

#include "cmdline/decimal.h"
#include "cmdline/rodar_command_line.h"

namespace {

bool consistsOf(const std::string& text, const char* allowed) {
    return text.find_first_not_of(allowed) == std::string::npos;
}

}  // namespace

bool RODARCommandLine::findOption(const char* name, std::string* value) const {
    const std::string wanted(name);
    for (const std::string& element : switchList) {
        const size_t colon = element.find(':');
        const std::string namePart = element.substr(0, colon);
        if (!equalsIgnoringCase(namePart, wanted)) continue;
        if (value != nullptr)
            *value = colon == std::string::npos ? std::string() : element.substr(colon + 1);
        return true;
    }
    return false;
}

std::string RODARCommandLine::getOptionString(const char* name, const char* defaultValue) const {
    std::string value;
    if (findOption(name, &value) && !value.empty()) return value;
    return defaultValue != nullptr ? std::string(defaultValue) : std::string();
}

int32_t RODARCommandLine::getOptionInt(const char* name, int32_t defaultValue) const {
    std::string value;
    if (!findOption(name, &value) || value.empty()) return defaultValue;
    if (!consistsOf(value, "-0123456789")) return defaultValue;
    return toInt32(value);
}

uint32_t RODARCommandLine::getOptionStrings(const char* name, ...) const {
    std::string rest;
    if (!findOption(name, &rest) || rest.empty()) return 0;
    va_list targets;
    va_start(targets, name);
    uint32_t count = 0;
    for (auto* target = va_arg(targets, std::string*); target != nullptr;
         target = va_arg(targets, std::string*)) {
        ++count;
        const size_t comma = rest.find(',');
        if (comma == std::string::npos) {
            *target = rest;
            break;
        }
        *target = rest.substr(0, comma);
        rest.erase(0, comma + 1);
    }
    va_end(targets);
    return count;
}

uint32_t RODARCommandLine::getOptionInts(const char* name, ...) const {
    std::string rest;
    if (!findOption(name, &rest) || rest.empty()) return 0;
    va_list targets;
    va_start(targets, name);
    uint32_t count = 0;
    for (auto* target = va_arg(targets, int32_t*); target != nullptr;
         target = va_arg(targets, int32_t*)) {
        ++count;
        const size_t comma = rest.find(',');
        if (comma == std::string::npos) {
            // The last piece is converted as it stands: sign, blanks and
            // trailing junk are read the way the decimal conversion reads them.
            *target = toInt32(rest);
            break;
        }
        const std::string piece = rest.substr(0, comma);
        *target = consistsOf(piece, "0123456789") ? toInt32(piece) : 0;
        rest.erase(0, comma + 1);
    }
    va_end(targets);
    return count;
}
