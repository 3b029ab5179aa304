#include <windows.h>

#include <algorithm>

#include "os/document_file.h"

namespace {

std::string systemReason(DWORD error) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = n > 0 && text != nullptr ? std::string(text, n) : std::string();
    if (text != nullptr) LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    return reason.empty() ? "error " + std::to_string(error) : reason;
}

// A pipe whose writer has closed it, like a file, simply ends.
bool readAll(HANDLE handle, size_t most, std::string& bytes, std::string& reason) {
    bytes.clear();
    // A file's size known beforehand is held once, never grown by copies.
    LARGE_INTEGER size{};
    if (GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size) && size.QuadPart > 0)
        bytes.reserve(static_cast<size_t>(std::min(static_cast<unsigned long long>(size.QuadPart),
                                                   static_cast<unsigned long long>(most))));
    char buffer[65536];
    while (bytes.size() < most) {
        const DWORD want = static_cast<DWORD>(std::min(sizeof buffer, most - bytes.size()));
        DWORD got = 0;
        if (!ReadFile(handle, buffer, want, &got, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE) break;
            reason = systemReason(error);
            return false;
        }
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    return true;
}

}  // namespace

bool readDocumentFile(const std::string& path, size_t most, std::string& bytes,
                      std::string& reason) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = systemReason(GetLastError());
        return false;
    }
    const bool read = readAll(file, most, bytes, reason);
    CloseHandle(file);
    return read;
}

bool readDocumentStandardInput(size_t most, std::string& bytes, std::string& reason) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        bytes.clear();
        return true;
    }
    return readAll(input, most, bytes, reason);
}
