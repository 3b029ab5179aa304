#include <cwchar>

#include "os/text_encoding.h"

// POSIX has no ANSI code page; the locale's multibyte encoding plays its
// part. Bytes that do not decode are taken as Latin-1 so that nothing is lost.
std::u16string widenFromAnsi(const char* text) {
    std::u16string out;
    if (text == nullptr) return out;
    // Every locale the tool runs in keeps ASCII as it is, so text that is
    // all ASCII needs no decoder.
    const char* end = text;
    while (static_cast<unsigned char>(*end) - 1u < 0x7Fu) ++end;
    if (*end == '\0') return std::u16string(text, end);
    std::mbstate_t state{};
    const char* p = text;
    size_t left = std::char_traits<char>::length(text);
    while (left > 0) {
        wchar_t wc = 0;
        size_t n = std::mbrtowc(&wc, p, left, &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
            wc = static_cast<unsigned char>(*p);
            n = 1;
            state = std::mbstate_t{};
        }
        auto cp = static_cast<char32_t>(wc);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        p += n;
        left -= n;
    }
    return out;
}
