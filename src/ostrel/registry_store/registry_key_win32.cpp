#include "registry_key_win32.h"

#include "ostrel/results.h"

namespace registry_store {

bool isPlainName(const std::string& name) {
    return !name.empty() && name.size() <= kLongestKeyName && name.find('\\') == std::string::npos;
}

std::string reasonOf(LONG rc) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(rc), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = n > 0 && text ? std::string(text, n) : "error " + std::to_string(rc);
    if (text) LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

uint32_t resultOf(LONG rc) {
    return rc == ERROR_SUCCESS ? results::kOk : static_cast<uint32_t>(rc);
}

uint32_t failure(LONG rc, std::string& reason) {
    reason = reasonOf(rc);
    return resultOf(rc);
}

uint32_t subkeyNames(HKEY key, std::vector<std::string>& names) {
    names.clear();
    for (DWORD index = 0;; ++index) {
        char name[kLongestKeyName + 1];
        DWORD size = sizeof name;
        const LONG rc = RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) return results::kOk;
        // A name longer than a key name may be is never cut.
        if (rc == ERROR_MORE_DATA) return results::kBufferTooSmall;
        if (rc != ERROR_SUCCESS) return resultOf(rc);
        names.emplace_back(name, size);
    }
}

LONG valueNames(HKEY key, std::vector<std::string>& names) {
    names.clear();
    // A name of the longest length in characters may take up to three bytes
    // for each in the ANSI code page.
    std::vector<char> name(kLongestValueName * 3 + 1);
    for (DWORD index = 0;; ++index) {
        DWORD size = static_cast<DWORD>(name.size());
        const LONG rc =
            RegEnumValueA(key, index, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (rc != ERROR_SUCCESS) return rc;
        names.emplace_back(name.data(), size);
    }
}

}  // namespace registry_store
