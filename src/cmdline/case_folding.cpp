#include "cmdline/case_folding.h"

#include <cctype>

namespace {

bool isAscii(unsigned char c) { return c < 0x80; }

unsigned char asciiUpper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

unsigned char asciiLower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The locale's folding of a byte above 127, kept only when it stays above
// 127 too.
unsigned char localeFolded(unsigned char c, int (*fold)(int)) {
    const auto folded = static_cast<unsigned char>(fold(c));
    return isAscii(folded) ? c : folded;
}

unsigned char upperOf(unsigned char c) {
    return isAscii(c) ? asciiUpper(c) : localeFolded(c, std::toupper);
}

unsigned char lowerOf(unsigned char c) {
    return isAscii(c) ? asciiLower(c) : localeFolded(c, std::tolower);
}

}  // namespace

std::string toUpperText(const std::string& text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(upperOf(static_cast<unsigned char>(c)));
    return upper;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && equalsIgnoringCase(a.data(), b.data(), a.size());
}

bool equalsIgnoringCase(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (lowerOf(static_cast<unsigned char>(a[i])) != lowerOf(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}
