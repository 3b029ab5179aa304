// Conversion of single-byte text in the process's ANSI code page to UTF-16.
#pragma once

#include <string>

std::u16string widenFromAnsi(const char* text);
