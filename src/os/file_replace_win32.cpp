#include <windows.h>

#include "os/file_replace.h"

namespace {

bool fail(const std::string& what, std::string& reason) {
    reason = what + ": error " + std::to_string(GetLastError());
    return false;
}

}  // namespace

bool replaceFile(const std::string& path, const std::string& text, std::string& reason) {
    const std::string temporary = path + ".tmp";
    HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fail(temporary, reason);
    DWORD written = 0;
    const bool whole =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size() && FlushFileBuffers(file);
    if (!whole) fail(temporary, reason);
    CloseHandle(file);
    if (!whole) {
        DeleteFileA(temporary.c_str());
        return false;
    }
    // MOVEFILE_WRITE_THROUGH returns once the rename is on disk.
    if (!MoveFileExA(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        fail(path, reason);
        DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}
