#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <random>
#include <streambuf>
#include <string_view>
#include <vector>

#include "block_buffer.h"
#include "os/file_replace.h"

namespace {

// Names a run tries for its temporary file before it gives up: another run
// holding each of them is next to impossible.
constexpr int kTemporaryNameTries = 16;
// Windows refuses to rename over a file while another handle is open on it,
// or while another rename replaces it: runs that export to one file at once
// meet that for a moment, and try again for at most about a second.
constexpr int kRenameTries = 50;
constexpr DWORD kRenamePauseMs = 20;

bool fail(const std::string& what, std::string& reason) {
    reason = what + ": error " + std::to_string(GetLastError());
    return false;
}

bool refuse(const std::string& what, const char* why, std::string& reason) {
    reason = what + ": " + why;
    return false;
}

bool writeAll(HANDLE file, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 30));
        if (!WriteFile(file, text.data() + done, chunk, &written, nullptr)) return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        done += written;
    }
    return true;
}

// What goes into the file: written to its handle, false (the last error
// saying why) when a write failed.
using WriteInto = std::function<bool(HANDLE file)>;

WriteInto streamInto(const WriteText& write) {
    return [&write](HANDLE file) {
        DWORD failedError = 0;
        BlockBuffer buffer([file, &failedError](std::string_view block) {
            if (writeAll(file, block)) return true;
            const DWORD error = GetLastError();
            failedError = error != 0 ? error : ERROR_WRITE_FAULT;
            return false;
        });
        std::ostream out(&buffer);
        write(out);
        out.flush();
        // The stream's own calls since may have changed the last error.
        if (buffer.failed()) SetLastError(failedError);
        return !buffer.failed() && out.good();
    };
}

// A name beside the target that no other run uses: runs that replace one
// file at once each write a whole file of their own, and the last rename
// wins.
std::string temporaryNameFor(const std::string& path) {
    static std::random_device device;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%lu-%08x.tmp", GetCurrentProcessId(), device());
    return path + suffix;
}

// CREATE_NEW fails on any name that exists, a link or a hard link planted
// there included, so nothing but the run's own new file is ever written.
HANDLE createTemporary(const std::string& path, std::string& temporary) {
    for (int i = 0; i < kTemporaryNameTries; ++i) {
        temporary = temporaryNameFor(path);
        HANDLE file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

bool renameOver(const std::string& temporary, const std::string& path) {
    for (int i = 0;; ++i) {
        // MOVEFILE_WRITE_THROUGH returns once the rename is on disk.
        if (MoveFileExA(temporary.c_str(), path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = GetLastError();
        if (i + 1 == kRenameTries ||
            (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION))
            return false;
        Sleep(kRenamePauseMs);
    }
}

bool writeTemporaryAndRename(const std::string& path, const WriteInto& writeInto,
                             std::string& reason) {
    std::string temporary;
    HANDLE file = createTemporary(path, temporary);
    if (file == INVALID_HANDLE_VALUE) return fail(temporary, reason);
    const bool whole = writeInto(file) && FlushFileBuffers(file);
    if (!whole) fail(temporary, reason);
    CloseHandle(file);
    if (!whole) {
        DeleteFileA(temporary.c_str());
        return false;
    }
    if (!renameOver(temporary, path)) {
        fail(path, reason);
        DeleteFileA(temporary.c_str());
        return false;
    }
    return true;
}

// A character device (NUL, CON) is no file to replace: the text is written
// to it, and fails as a write to it fails.
bool writeThroughDevice(const std::string& path, const WriteInto& writeInto, std::string& reason) {
    HANDLE device = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (device == INVALID_HANDLE_VALUE) return fail(path, reason);
    bool written = GetFileType(device) == FILE_TYPE_CHAR;
    if (!written)
        refuse(path, "not a regular file", reason);
    else if (!writeInto(device))
        written = fail(path, reason);
    CloseHandle(device);
    return written;
}

// The file a link names, as a path that the calls below take.
bool finalPathOf(HANDLE file, std::string& path) {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            GetFinalPathNameByHandleA(file, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
        if (n == 0) return false;
        if (n < buffer.size()) {
            path.assign(buffer.data(), n);
            return true;
        }
        buffer.resize(n + 1);
    }
}

enum class Found { Nothing, File, Device, Refused, Failed };

// What is at the path, links followed; `target` is the file to replace.
Found whatIsAt(const std::string& path, std::string& target, std::string& reason) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    const bool link =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (!link && GetLastError() == ERROR_FILE_NOT_FOUND) return Found::Nothing;
        if (link)
            refuse(path, "a link to nothing", reason);
        else
            fail(path, reason);
        return Found::Failed;
    }
    Found found = Found::Refused;
    BY_HANDLE_FILE_INFORMATION information{};
    const DWORD type = GetFileType(file);
    target = path;
    if (type == FILE_TYPE_CHAR)
        found = Found::Device;
    else if (type == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) &&
             !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        found = !link || finalPathOf(file, target) ? Found::File : Found::Failed;
    if (found == Found::Refused) refuse(path, "not a regular file", reason);
    if (found == Found::Failed) fail(path, reason);
    CloseHandle(file);
    return found;
}

bool replaceFileWith(const std::string& path, const WriteInto& text, std::string& reason) {
    std::string target;
    switch (whatIsAt(path, target, reason)) {
        case Found::Nothing:
            return writeTemporaryAndRename(path, text, reason);
        case Found::File:
            // A link is kept and the file it names is replaced, as on POSIX.
            return writeTemporaryAndRename(target, text, reason);
        case Found::Device:
            return writeThroughDevice(path, text, reason);
        case Found::Refused:
        case Found::Failed:
            break;
    }
    return false;
}

}  // namespace

bool replaceFile(const std::string& path, const std::string& text, std::string& reason) {
    return replaceFileWith(
        path, [&text](HANDLE file) { return writeAll(file, text); }, reason);
}

bool replaceFile(const std::string& path, const WriteText& write, std::string& reason) {
    return replaceFileWith(path, streamInto(write), reason);
}
