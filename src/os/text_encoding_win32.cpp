#include <windows.h>

#include "os/text_encoding.h"

std::u16string widenFromAnsi(const char* text) {
    if (text == nullptr || *text == '\0') return {};
    int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (needed <= 1) return {};
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], needed);
    wide.resize(static_cast<size_t>(needed - 1));
    return std::u16string(wide.begin(), wide.end());
}
