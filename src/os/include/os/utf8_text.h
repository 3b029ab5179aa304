// Texts for a JSON document: the run's single-byte text (the ANSI code page
// on Windows, the locale's character set on POSIX, UTF-8 included) as UTF-8.
#pragma once

#include <string>

// Every byte or sequence that does not convert becomes U+FFFD, so the result
// is valid UTF-8 whatever `text` holds.
std::string utf8FromRunText(const std::string& text);

// Appends the UTF-8 form of `codePoint`; one that no UTF-8 text can hold (a
// surrogate, above U+10FFFF) is U+FFFD.
void appendUtf8(std::string& out, char32_t codePoint);
