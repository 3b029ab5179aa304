/*
 * Builds a throwaway folder tree that takes the place of the kernel's keepalive files and of
 * sysctl.d, and lets a test read, change, deny or lock it. Values go in and out in milliseconds
 * but lie on disk as decimal seconds. The value files and the persisted file pass through the same
 * two text helpers, and the tree is removed with the object.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/keepalive_guard.h"
#include "support/keepalive_sysroot.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string liveFile(const std::string& root, const std::string& valueName) {
    if (valueName == "KeepAliveTime") return root + "/proc/sys/net/ipv4/tcp_keepalive_time";
    if (valueName == "KeepAliveInterval") return root + "/proc/sys/net/ipv4/tcp_keepalive_intvl";
    throw std::invalid_argument(valueName);
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// An absent file gives nullopt but an empty one an empty string, so stored() returns nullopt for
// the first and throws from std::stoul on the second.
std::optional<std::string> readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

bool runningAsRoot() { return geteuid() == 0; }

bool keepaliveRunsAsNobody() { return keepaliveGuard() == KeepaliveGuard::Nobody; }

KeepaliveSysroot::KeepaliveSysroot() {
    root_ = (fs::temp_directory_path() / uniqueName("dravolin-sysroot-")).string();
    fs::create_directories(root_ + "/proc/sys/net/ipv4");
    fs::create_directories(persistFolder());
    // The folders must exist by now, since an ofstream creates files only; the two values are
    // written as 7200 and 75.
    store("KeepAliveTime", 7200000);
    store("KeepAliveInterval", 75000);
    // Runs made as nobody, where namespaces cannot be had, change it all.
    if (keepaliveGuard() == KeepaliveGuard::Nobody) handOver(kNobodyId);
}

KeepaliveSysroot::~KeepaliveSysroot() {
    std::error_code ignored;
    // denyWrites() may have taken the write bits from the sysctl.d folder, and remove_all could
    // not empty it then. Each folder gets its bits back before the walk goes into it.
    for (const auto& entry : fs::recursive_directory_iterator(root_, ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
}

std::optional<uint32_t> KeepaliveSysroot::stored(const std::string& valueName) const {
    const auto text = readText(liveFile(root_, valueName));
    if (!text) return std::nullopt;
    return static_cast<uint32_t>(std::stoul(*text) * 1000);
}

// The division drops any part of a second: 75999 is written as 75, which stored() gives back as
// 75000.
void KeepaliveSysroot::store(const std::string& valueName, uint32_t milliseconds) {
    storeText(valueName, std::to_string(milliseconds / 1000) + "\n");
}

void KeepaliveSysroot::storeText(const std::string& valueName, const std::string& text) {
    writeText(liveFile(root_, valueName), text);
}

void KeepaliveSysroot::remove(const std::string& valueName) {
    fs::remove(liveFile(root_, valueName));
}

std::string KeepaliveSysroot::persistFolder() const { return root_ + "/etc/sysctl.d"; }

std::optional<std::string> KeepaliveSysroot::persisted() const {
    return readText(persistFolder() + "/60-velocan-keepalive.conf");
}

void KeepaliveSysroot::persist(const std::string& text) {
    writeText(persistFolder() + "/60-velocan-keepalive.conf", text);
}

void KeepaliveSysroot::denyWrites() {
    const auto readOnlyFile =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    // The execute bits keep the files inside reachable, while the missing write bits stop files
    // from being created, replaced or removed there.
    const auto readOnlyDir =
        readOnlyFile | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    fs::permissions(liveFile(root_, "KeepAliveTime"), readOnlyFile);
    fs::permissions(liveFile(root_, "KeepAliveInterval"), readOnlyFile);
    fs::permissions(persistFolder(), readOnlyDir);
}

void KeepaliveSysroot::denyWrite(const std::string& valueName) {
    fs::permissions(liveFile(root_, valueName),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

void KeepaliveSysroot::handOver(uint32_t uid) {
    // lchown changes a link itself and not its target; a group of -1 leaves the group as it is.
    for (const auto& entry : fs::recursive_directory_iterator(root_))
        if (lchown(entry.path().c_str(), uid, static_cast<gid_t>(-1)) != 0)
            throw std::runtime_error("cannot hand over " + entry.path().string());
}

std::string KeepaliveSysroot::lockedPlace() const { return persistFolder(); }

KeepaliveLock::KeepaliveLock(const KeepaliveSysroot& sysroot)
    : handle_(open(sysroot.persistFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    // Blocks until the lock is free. flock is content with a descriptor opened for reading, so a
    // folder under denyWrites() can be locked too.
    if (handle_ < 0 || flock(static_cast<int>(handle_), LOCK_EX) != 0)
        throw std::runtime_error("cannot lock " + sysroot.persistFolder());
}

// Closing the descriptor gives up the lock; O_CLOEXEC keeps programs started meanwhile from
// holding it on.
KeepaliveLock::~KeepaliveLock() { close(static_cast<int>(handle_)); }
