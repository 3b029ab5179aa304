#include "os/named_mutex_win32.h"

#include <cstdint>
#include <cstdio>

namespace {

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string canonicalKeyPath(const std::string& path) {
    std::string canonical;
    for (char c : path) {
        if (c == '\\' && (canonical.empty() || canonical.back() == '\\')) continue;
        canonical += foldAscii(c);
    }
    if (!canonical.empty() && canonical.back() == '\\') canonical.pop_back();
    return canonical;
}

std::string mutexStemOf(const std::string& prefix, const std::string& path) {
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : canonicalKeyPath(path)) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char stem[32];
    std::snprintf(stem, sizeof stem, "-%016llx", static_cast<unsigned long long>(hash));
    return prefix + stem;
}

NamedMutex::NamedMutex(std::string name) : name_(std::move(name)) {}

NamedMutex::~NamedMutex() {
    release();
    if (handle_ != nullptr) CloseHandle(handle_);
}

LONG NamedMutex::acquire(LockWait& wait) {
    if (owned_) return ERROR_SUCCESS;
    if (handle_ == nullptr) handle_ = CreateMutexA(nullptr, FALSE, name_.c_str());
    if (handle_ == nullptr) return static_cast<LONG>(GetLastError());
    DWORD slice = 0;
    for (;;) {
        const DWORD waited = WaitForSingleObject(handle_, slice);
        // An abandoned mutex was held by a run that was killed: what it wrote
        // stays, and the mutex is this run's now.
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
            owned_ = true;
            return ERROR_SUCCESS;
        }
        if (waited == WAIT_FAILED) return static_cast<LONG>(GetLastError());
        const std::optional<std::chrono::milliseconds> pause = wait.pause();
        if (!pause) return WAIT_TIMEOUT;
        slice = static_cast<DWORD>(pause->count());
    }
}

void NamedMutex::release() {
    if (owned_) ReleaseMutex(handle_);
    owned_ = false;
}
