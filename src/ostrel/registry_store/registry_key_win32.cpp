/*
 * Wraps the Win32 registry calls the store needs: checking key names, turning error codes into
 * results and words, and listing subkeys and values. Names are read through the ANSI calls, except
 * in reportedNameOf, which asks ntdll for the stored UTF-16 name and returns it as UTF-8. The
 * store derives its mutex name from that text.
 */
#include "registry_key_win32.h"

#include <winternl.h>

#include <algorithm>

#include "ostrel/results.h"

namespace registry_store {

namespace {

// ntdll's query of a key, which alone tells a key's name as stored; the
// Win32 API has none. Both are looked up, as the import library of ntdll
// is no part of the build.
using QueryKey = NTSTATUS(NTAPI*)(HANDLE key, int informationClass, void* information, ULONG length,
                                  ULONG* resultLength);
using StatusToError = ULONG(NTAPI*)(NTSTATUS status);
constexpr int kKeyNameInformation = 3;

// Null when the module or the export is missing; reportedNameOf turns that into
// ERROR_NOT_SUPPORTED. GetModuleHandleW takes no reference, so there is nothing to free.
template <typename Function>
Function ntdllFunction(const char* name) {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(ntdll, name)))
                 : nullptr;
}

std::string utf8Of(const wchar_t* text, int length) {
    // WideCharToMultiByte treats a length of 0 as an error, so empty text returns early. Otherwise
    // the first call measures and the second fills.
    if (length == 0) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], size, nullptr, nullptr);
    return out;
}

}  // namespace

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
    // System messages end in a full stop and a line end; both go so that the words fit inside a
    // longer message: "Access is denied.\r\n" becomes "Access is denied".
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

// Codes other than success keep their number, so the store can cast a result back to LONG to find
// its words.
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
        // Set anew for each name: the call takes the buffer's size here and leaves the name's
        // length without its terminator.
        DWORD size = sizeof name;
        const LONG rc = RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) return results::kOk;
        // A name longer than a key name may be is never cut.
        if (rc == ERROR_MORE_DATA) return results::kBufferTooSmall;
        if (rc != ERROR_SUCCESS) return resultOf(rc);
        names.emplace_back(name, size);
    }
}

LONG reportedNameOf(HKEY key, std::string& name) {
    static const auto query = ntdllFunction<QueryKey>("NtQueryKey");
    static const auto errorOf = ntdllFunction<StatusToError>("RtlNtStatusToDosError");
    if (query == nullptr || errorOf == nullptr) return ERROR_NOT_SUPPORTED;
    // KEY_NAME_INFORMATION: the name's length in bytes, then its UTF-16 text.
    std::vector<ULONG> information(64);
    // The first try has 64 ULONGs, 256 bytes: 4 for the length and 252 for text, or 126
    // characters. If 300 bytes are needed, the buffer grows to 300 / 4 + 1 = 76 ULONGs, 304 bytes.
    for (;;) {
        const ULONG size = static_cast<ULONG>(information.size() * sizeof(ULONG));
        ULONG needed = 0;
        const NTSTATUS status = query(key, kKeyNameInformation, information.data(), size, &needed);
        if (status >= 0) {
            const ULONG bytes = std::min<ULONG>(information[0], size - sizeof(ULONG));
            name = utf8Of(reinterpret_cast<const wchar_t*>(&information[1]),
                          static_cast<int>(bytes / sizeof(wchar_t)));
            return ERROR_SUCCESS;
        }
        const LONG rc = static_cast<LONG>(errorOf(status));
        // Retry only when the buffer was too small and a larger size is asked for; otherwise the
        // loop could repeat the same query forever.
        if ((rc != ERROR_MORE_DATA && rc != ERROR_INSUFFICIENT_BUFFER) || needed <= size) return rc;
        information.resize(needed / sizeof(ULONG) + 1);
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
        // Names gathered before a failure stay in `names`, so callers must go by the result.
        if (rc != ERROR_SUCCESS) return rc;
        names.emplace_back(name.data(), size);
    }
}

}  // namespace registry_store
