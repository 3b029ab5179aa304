// The five option lookups of RODARCommandLine over the switch list.
#include <cstdarg>
#include <cstring>

#include "cmdline/case_folding.h"
#include "cmdline/decimal.h"
#include "cmdline/rodar_command_line.h"

namespace {

bool consistsOf(const std::string& text, const char* allowed) {
    return text.find_first_not_of(allowed) == std::string::npos;
}

// Hands the comma-separated pieces of `rest` to the targets of `targets`, a
// list of Target pointers ended by nullptr, one piece each; the last target
// reached takes its piece only, and pieces beyond the last target are dropped.
// `assign(target, piece, last)` stores a piece; `last` tells that no comma
// followed it. Returns the number of targets assigned.
template <typename Target, typename Assign>
uint32_t assignPieces(std::string rest, va_list targets, Assign assign) {
    uint32_t count = 0;
    for (auto* target = va_arg(targets, Target*); target != nullptr;
         target = va_arg(targets, Target*)) {
        ++count;
        const size_t comma = rest.find(',');
        if (comma == std::string::npos) {
            assign(*target, rest, true);
            break;
        }
        assign(*target, rest.substr(0, comma), false);
        rest.erase(0, comma + 1);
    }
    return count;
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
    std::string value;
    if (!findOption(name, &value) || value.empty()) return 0;
    va_list targets;
    va_start(targets, name);
    const uint32_t count = assignPieces<std::string>(
        value, targets,
        [](std::string& target, const std::string& piece, bool) { target = piece; });
    va_end(targets);
    return count;
}

uint32_t RODARCommandLine::getOptionInts(const char* name, ...) const {
    std::string value;
    if (!findOption(name, &value) || value.empty()) return 0;
    va_list targets;
    va_start(targets, name);
    const uint32_t count = assignPieces<int32_t>(
        value, targets, [](int32_t& target, const std::string& piece, bool last) {
            // The last piece is converted as it stands: sign, blanks and
            // trailing junk are read the way the decimal conversion reads
            // them. A piece before a comma must be digits only.
            if (last)
                target = toInt32(piece);
            else
                target = consistsOf(piece, "0123456789") ? toInt32(piece) : 0;
        });
    va_end(targets);
    return count;
}
