#include <windows.h>

#include <stdexcept>

#include "os/named_mutex_win32.h"
#include "support/keepalive_sysroot.h"
#include "support/temp_dir.h"

namespace {

const char kParameters[] = "\\system\\currentcontrolset\\services\\tcpip\\parameters";
const char kMutexPrefix[] = "dravolin-keepalive";

}  // namespace

bool runningAsRoot() { return false; }
bool keepaliveRunsAsNobody() { return false; }

KeepaliveSysroot::KeepaliveSysroot() {
    root_ = "Software\\dravolin-tests\\" + uniqueName("keepalive-");
    HKEY key = nullptr;
    // Creates the missing keys along the path as well; the handle is needed for nothing further.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, (root_ + kParameters).c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        throw std::runtime_error("cannot create the stand-in key");
    RegCloseKey(key);
}

// Deletes from root_ downwards, so the nested parameters key and its values go too, while the
// shared parent key stays for other tests.
KeepaliveSysroot::~KeepaliveSysroot() { RegDeleteTreeA(HKEY_CURRENT_USER, root_.c_str()); }

std::optional<uint32_t> KeepaliveSysroot::stored(const std::string& valueName) const {
    DWORD data = 0;
    DWORD size = sizeof data;
    // Accepts a REG_DWORD only, so a string put there by storeText() reads as nullopt, just like
    // an absent value.
    if (RegGetValueA(HKEY_CURRENT_USER, (root_ + kParameters).c_str(), valueName.c_str(),
                     RRF_RT_REG_DWORD, nullptr, &data, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return data;
}

void KeepaliveSysroot::store(const std::string& valueName, uint32_t milliseconds) {
    const DWORD data = milliseconds;
    RegSetKeyValueA(HKEY_CURRENT_USER, (root_ + kParameters).c_str(), valueName.c_str(), REG_DWORD,
                    &data, sizeof data);
}

void KeepaliveSysroot::storeText(const std::string& valueName, const std::string& text) {
    // The size of REG_SZ data counts the terminating null: "abc" is stored as 4 bytes.
    RegSetKeyValueA(HKEY_CURRENT_USER, (root_ + kParameters).c_str(), valueName.c_str(), REG_SZ,
                    text.c_str(), static_cast<DWORD>(text.size() + 1));
}

void KeepaliveSysroot::remove(const std::string& valueName) {
    RegDeleteKeyValueA(HKEY_CURRENT_USER, (root_ + kParameters).c_str(), valueName.c_str());
}

std::optional<std::string> KeepaliveSysroot::persisted() const { return std::nullopt; }
void KeepaliveSysroot::persist(const std::string&) {}
std::string KeepaliveSysroot::persistFolder() const { return {}; }
void KeepaliveSysroot::denyWrites() {}
void KeepaliveSysroot::denyWrite(const std::string&) {}
void KeepaliveSysroot::handOver(uint32_t) {}

std::string KeepaliveSysroot::lockedPlace() const {
    return "HKEY_CURRENT_USER\\" + root_ + kParameters;
}

// The name is the one every run derives from the key, so that the test's hold
// is the runs' own lock.
KeepaliveLock::KeepaliveLock(const KeepaliveSysroot& sysroot) {
    const std::string name = "Global\\" + mutexStemOf(kMutexPrefix, sysroot.lockedPlace());
    // Opens the mutex if a run has created it already. Ownership is not asked for at creation, as
    // it would be ignored for an existing mutex; the wait takes it in both cases.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    if (mutex == nullptr || WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0)
        throw std::runtime_error("cannot lock " + name);
    handle_ = reinterpret_cast<intptr_t>(mutex);
}

KeepaliveLock::~KeepaliveLock() {
    const HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
    // Must come before the handle is closed, since closing alone does not give up ownership while
    // the thread lives.
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}
