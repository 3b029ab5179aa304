#include <cwchar>

#include "os/utf8_text.h"

// The locale's character set, as start-up selected it; a sequence that does
// not decode in it is one U+FFFD per byte, and decoding starts afresh.
std::string utf8FromRunText(const std::string& text) {
    // Every character set a locale can have holds ASCII as itself.
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return text;
    std::string out;
    out.reserve(text.size());
    std::mbstate_t state{};
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const auto byte = static_cast<unsigned char>(*p);
        wchar_t wc = 0;
        size_t n = byte == 0 ? 1 : std::mbrtowc(&wc, p, left, &state);
        char32_t cp = static_cast<char32_t>(wc);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
            cp = 0xFFFD;
            n = 1;
            state = std::mbstate_t{};
        }
        appendUtf8(out, cp);
        p += n;
        left -= n;
    }
    return out;
}
