#include <climits>
#include <cwchar>

#include "os/run_text.h"

namespace {

// The code point of the UTF-8 sequence at `text[i]`, advancing `i`; the
// text is valid UTF-8 or the reading fails.
bool nextCodePoint(const std::string& text, size_t& i, char32_t& cp) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if ((lead >= 0x80 && lead < 0xC2) || lead > 0xF4) return false;
    if (text.size() - i < length) return false;
    cp = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (c & 0x3F);
    }
    i += length;
    return true;
}

}  // namespace

// Each character through the locale's own conversion, which refuses one
// that its character set cannot hold (the C locale: anything beyond ASCII).
bool runTextFromUtf8(const std::string& utf8, std::string& runText) {
    runText.clear();
    std::mbstate_t state{};
    char bytes[MB_LEN_MAX];
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        if (!nextCodePoint(utf8, i, cp)) return false;
        const size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(cp), &state);
        if (n == static_cast<size_t>(-1)) return false;
        runText.append(bytes, n);
    }
    return true;
}
