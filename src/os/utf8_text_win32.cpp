#include <windows.h>

#include "os/utf8_text.h"

// The ANSI code page is single-byte here: each byte converts alone, and one
// that the code page leaves undefined is U+FFFD.
std::string utf8FromRunText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x80) {
            out.push_back(c);
            continue;
        }
        wchar_t wide = 0;
        const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &c, 1, &wide, 1);
        appendUtf8(out, n == 1 ? static_cast<char32_t>(wide) : 0xFFFD);
    }
    return out;
}
