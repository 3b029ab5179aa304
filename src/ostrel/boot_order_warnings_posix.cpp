// At boot, systemd-sysctl and `sysctl --system` apply every *.conf file of
// the sysctl.d folders in the order of their names, a name in an earlier
// folder of kFolders hiding the same name in the later ones (sysctl.d(5));
// /etc/sysctl.conf comes after them all. A key set twice keeps the value set
// last. So a file whose name sorts after the one that the registry values
// persist, or /etc/sysctl.conf, that sets one of its keys wins over it. After
// a reset there is no persisted file, and each file that sets a key puts its
// value in place of the kernel's default.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "ostrel/boot_order_warnings.h"
#include "ostrel/results.h"
#include "sysctl_file_posix.h"

namespace {

constexpr const char* kFolders[] = {"/etc/sysctl.d", "/run/sysctl.d", "/usr/local/lib/sysctl.d",
                                    "/usr/lib/sysctl.d", "/lib/sysctl.d"};
constexpr char kLastFile[] = "/etc/sysctl.conf";
// The keys that the registry values persist.
constexpr const char* kKeys[] = {kKeepAliveTimeKey, kKeepAliveIntervalKey};

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What the scan of one file or folder found: the keys it sets, in the order
// of kKeys, or why it could not be read.
struct Scan {
    std::vector<std::string> keys;
    std::string problem;  // empty when it was read
};

Scan unreadable(int error) {
    Scan scan;
    scan.problem = std::strerror(error);
    return scan;
}

// Why a place that is there but is no regular file cannot be read as one.
Scan notAFile(mode_t mode) {
    if (S_ISDIR(mode)) return unreadable(EISDIR);
    Scan scan;
    scan.problem = "not a regular file";
    return scan;
}

// A place that boot would apply, and what stands in the way of reading it.
struct Entry {
    std::string path;
    std::optional<Scan> unreadable;
};

// The files of the sysctl.d folders under `sysroot` that boot applies, by
// name, in their order; each name from the first folder that holds it. A
// folder that is there but cannot be listed goes to `unlisted`.
std::map<std::string, std::string> folderFiles(const std::string& sysroot,
                                               std::vector<Entry>& unlisted) {
    std::map<std::string, std::string> byName;
    for (const char* folder : kFolders) {
        const std::string path = sysroot + folder;
        DIR* dir = opendir(path.c_str());
        if (dir == nullptr && errno != ENOENT && errno != ENOTDIR)
            unlisted.push_back({path, unreadable(errno)});
        if (dir == nullptr) continue;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (endsWith(name, ".conf")) byName.emplace(name, path + "/" + name);
        }
        closedir(dir);
    }
    return byName;
}

// The files that boot applies after the persisted one (after a write) or at
// all (after a reset), in their order, each file once: Debian's
// 99-sysctl.conf is a link to /etc/sysctl.conf. An entry that is no regular
// file, or a link that leads to none (a loop, a dangling link), is kept with
// why it cannot be read, since boot would try it; only a /etc/sysctl.conf
// that is not there at all is no entry.
std::vector<Entry> filesAppliedAfter(const std::string& sysroot, bool afterPersisted,
                                     std::vector<Entry>& unlisted) {
    std::vector<std::string> files;
    // After a reset the persisted file sets no key of its own: its other
    // lines are no warning.
    const std::string persisted = sysroot + kSysctlPersistFolder + "/" + kSysctlPersistName;
    for (const auto& [name, path] : folderFiles(sysroot, unlisted))
        if (afterPersisted ? name > kSysctlPersistName : path != persisted) files.push_back(path);
    const std::string lastFile = sysroot + kLastFile;
    files.push_back(lastFile);
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<Entry> once;
    for (const std::string& path : files) {
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) {
            const int error = errno;
            struct stat link {};
            if (path != lastFile || lstat(path.c_str(), &link) == 0)
                once.push_back({path, unreadable(error)});
        } else if (!S_ISREG(status.st_mode)) {
            once.push_back({path, notAFile(status.st_mode)});
        } else if (seen.insert({status.st_dev, status.st_ino}).second) {
            once.push_back({path, std::nullopt});
        }
    }
    return once;
}

// A configuration file is read this far at most: the keys that matter sit in
// files of a few lines, and a huge file must not cost the run its memory.
constexpr size_t kScanLimit = 1 << 20;

// The keepalive keys that the file sets, read line by line from its first
// kScanLimit bytes; only the line being read is held. Only a regular file is
// read, and the open never waits: what was a file a moment ago may since
// have been replaced by a FIFO, whose open would wait for a writer.
Scan scanFile(const std::string& path) {
    // A link is followed, as boot follows it.
    const int opened = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) return unreadable(errno);
    struct stat status {};
    Scan scan;
    if (fstat(opened, &status) != 0)
        scan = unreadable(errno);
    else if (!S_ISREG(status.st_mode))
        scan = notAFile(status.st_mode);
    if (!scan.problem.empty()) {
        close(opened);
        return scan;
    }
    std::set<std::string> found;
    std::string line;
    char buffer[8192];
    size_t total = 0;
    while (total < kScanLimit) {
        const ssize_t n = read(opened, buffer, std::min(sizeof buffer, kScanLimit - total));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            scan = unreadable(errno);
            break;
        }
        if (n == 0) break;
        total += static_cast<size_t>(n);
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n') {
                line += buffer[i];
                continue;
            }
            found.insert(sysctlKeyOfLine(line));
            line.clear();
        }
    }
    close(opened);
    if (!scan.problem.empty()) return scan;
    found.insert(sysctlKeyOfLine(line));
    for (const char* key : kKeys)
        if (found.count(key) != 0) scan.keys.push_back(key);
    return scan;
}

std::string joined(const std::vector<std::string>& keys) {
    std::string text;
    for (size_t i = 0; i < keys.size(); ++i) text += (i == 0 ? "" : " and ") + keys[i];
    return text;
}

std::string warningLine(const std::string& sysroot, const std::string& path, const Scan& scan,
                        bool afterWrite) {
    if (!scan.problem.empty())
        return path + " could not be checked for " + joined({kKeys[0], kKeys[1]}) + ": " +
               scan.problem;
    if (afterWrite)
        return path + " sets " + joined(scan.keys) + " and is applied after " + sysroot +
               kSysctlPersistFolder + "/" + kSysctlPersistName + ": its value wins at boot";
    return path + " sets " + joined(scan.keys) +
           ": at boot its value takes the place of the kernel's default";
}

// Passes every call on, and answers which files win over the persisted pair.
class BootOrderWarnings : public RegistryValues {
  public:
    BootOrderWarnings(std::unique_ptr<RegistryValues> registry, std::string sysroot)
        : registry_(std::move(registry)), sysroot_(std::move(sysroot)) {}

    uint32_t beginUpdate(uint32_t root, const char* keyPath) override {
        return registry_->beginUpdate(root, keyPath);
    }
    uint32_t keepUpdate() override { return registry_->keepUpdate(); }
    uint32_t endUpdate() override { return registry_->endUpdate(); }
    uint32_t readRegistryDword(uint32_t root, const char* keyPath, const char* valueName,
                               uint32_t* value) override {
        return registry_->readRegistryDword(root, keyPath, valueName, value);
    }
    uint32_t writeRegistryDword(uint32_t root, const char* keyPath, const char* valueName,
                                uint32_t value, uint32_t type) override {
        return registry_->writeRegistryDword(root, keyPath, valueName, value, type);
    }
    uint32_t deleteRegistryValue(uint32_t root, const char* keyPath,
                                 const char* valueName) override {
        return registry_->deleteRegistryValue(root, keyPath, valueName);
    }
    std::optional<PersistedKeepalive> readPersisted() override {
        return registry_->readPersisted();
    }
    std::vector<RegistryFailure> takeFailures() override { return registry_->takeFailures(); }

    std::vector<BootOrderWarning> bootOrderWarnings(bool afterWrite) override {
        std::vector<BootOrderWarning> warnings;
        std::vector<Entry> unlisted;
        for (const Entry& entry : filesAppliedAfter(sysroot_, afterWrite, unlisted)) {
            const Scan scan = entry.unreadable ? *entry.unreadable : scanFile(entry.path);
            if (scan.problem.empty() && scan.keys.empty()) continue;
            warnings.push_back(
                {entry.path, scan.keys, warningLine(sysroot_, entry.path, scan, afterWrite)});
        }
        // A folder whose files nobody can list may hold one that wins.
        for (const Entry& entry : unlisted)
            warnings.push_back(
                {entry.path, {}, warningLine(sysroot_, entry.path, *entry.unreadable, afterWrite)});
        return warnings;
    }

  private:
    std::unique_ptr<RegistryValues> registry_;
    std::string sysroot_;
};

}  // namespace

std::unique_ptr<RegistryValues> withBootOrderWarnings(std::unique_ptr<RegistryValues> registry,
                                                      const std::string& sysroot) {
    return std::make_unique<BootOrderWarnings>(std::move(registry), sysroot);
}
