#include "cmdline/number_values.h"

#include <cstdint>

#include "cmdline/decimal.h"
#include "cmdline/rodar_command_line.h"
#include "cmdline/switches.h"

namespace {

// /SC's value is a list of two numbers, cache and threshold.
constexpr uint32_t kSendCachePieces = 2;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(const std::string& text, size_t from = 0) {
    if (from >= text.size()) return false;
    for (size_t i = from; i < text.size(); ++i)
        if (!isDigit(text[i])) return false;
    return true;
}

// A number as a single-number switch takes it: an optional minus sign and
// digits; anything else the lookup reads as its default, or only in part
// (1-2 as 1).
bool isSignedNumber(const std::string& text) {
    return allDigits(text, !text.empty() && text[0] == '-' ? 1 : 0);
}

// A list's last piece is read by the decimal conversion as it stands: it is
// a number when that reading takes all of it (blanks, a sign, digits).
bool isDecimalNumber(const std::string& text) {
    size_t i = text.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string::npos) return false;
    if (text[i] == '+' || text[i] == '-') ++i;
    return allDigits(text, i);
}

std::string notNumber(const std::string& what, int32_t readAs) {
    return what + " is not a number: read as " + std::to_string(readAs);
}

void addSingle(const RODARCommandLine& commandLine, const SwitchRow& s,
               std::vector<std::string>& texts) {
    std::string value;
    if (!commandLine.findOption(s.keyword, &value) || value.empty() || isSignedNumber(value))
        return;
    texts.push_back(notNumber(std::string("/") + s.keyword + ":" + value,
                              commandLine.getOptionInt(s.keyword, s.lookupDefault)));
}

// Each piece of /SC's list as getOptionInts reads it: a piece before a
// comma must be digits (else 0), the last is converted as it stands.
void addSendCache(const RODARCommandLine& commandLine, std::vector<std::string>& texts) {
    std::string value;
    if (!commandLine.findOption(switches::kSendCache, &value) || value.empty()) return;
    const std::string switchText = std::string("/") + switches::kSendCache + ":" + value;
    std::string rest = value;
    for (uint32_t piece = 0; piece < kSendCachePieces; ++piece) {
        const size_t comma = rest.find(',');
        const bool last = comma == std::string::npos;
        const std::string text = last ? rest : rest.substr(0, comma);
        if (!text.empty() && !(last ? isDecimalNumber(text) : allDigits(text))) {
            const int32_t readAs = last ? toInt32(text) : 0;
            texts.push_back(text == value ? notNumber(switchText, readAs)
                                          : notNumber(switchText + ": " + text, readAs));
        }
        if (last) break;
        rest.erase(0, comma + 1);
    }
}

}  // namespace

std::vector<std::string> valuesNotNumbers(const RODARCommandLine& commandLine) {
    std::vector<std::string> texts;
    addSendCache(commandLine, texts);
    // The single-number switches, as their accessors read them.
    for (const SwitchRow& s : kSwitchRows)
        if (takesOneNumber(s)) addSingle(commandLine, s, texts);
    return texts;
}
