// At boot, systemd-sysctl and `sysctl --system` apply every *.conf file of
// the sysctl.d folders in the order of their names, a name in an earlier
// folder of kFolders hiding the same name in the later ones (sysctl.d(5));
// /etc/sysctl.conf comes after them all. A key set twice keeps the value set
// last. So a file whose name sorts after the one that the registry values
// persist, or /etc/sysctl.conf, that sets one of its keys wins over it. After
// a reset there is no persisted file, and each file that sets a key puts its
// value in place of the kernel's default.
#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "os/error_line.h"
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

// The files of the sysctl.d folders under `sysroot` that boot applies, by
// name, in their order; each name from the first folder that holds it.
std::map<std::string, std::string> folderFiles(const std::string& sysroot) {
    std::map<std::string, std::string> byName;
    for (const char* folder : kFolders) {
        const std::string path = sysroot + folder;
        DIR* dir = opendir(path.c_str());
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
// 99-sysctl.conf is a link to /etc/sysctl.conf.
std::vector<std::string> filesAppliedAfter(const std::string& sysroot, bool afterPersisted) {
    std::vector<std::string> files;
    for (const auto& [name, path] : folderFiles(sysroot))
        if (!afterPersisted || name > kSysctlPersistName) files.push_back(path);
    files.push_back(sysroot + kLastFile);
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<std::string> once;
    for (const std::string& path : files) {
        struct stat status {};
        if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            seen.insert({status.st_dev, status.st_ino}).second)
            once.push_back(path);
    }
    return once;
}

// The keepalive keys that the file sets, in the order of kKeys.
std::vector<std::string> keysSetIn(const std::string& path) {
    std::set<std::string> found;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) found.insert(sysctlKeyOfLine(line));
    std::vector<std::string> keys;
    for (const char* key : kKeys)
        if (found.count(key) != 0) keys.push_back(key);
    return keys;
}

std::string joined(const std::vector<std::string>& keys) {
    std::string text;
    for (size_t i = 0; i < keys.size(); ++i) text += (i == 0 ? "" : " and ") + keys[i];
    return text;
}

void nameWinningFiles(const std::string& sysroot, bool afterWrite, std::ostream& notices) {
    for (const std::string& path : filesAppliedAfter(sysroot, afterWrite)) {
        const std::vector<std::string> keys = keysSetIn(path);
        if (keys.empty()) continue;
        notices << kWarningPrefix << path << " sets " << joined(keys);
        if (afterWrite)
            notices << " and is applied after " << sysroot << kSysctlPersistFolder << "/"
                    << kSysctlPersistName << ": its value wins at boot" << std::endl;
        else
            notices << ": at boot its value takes the place of the kernel's default" << std::endl;
    }
}

// Passes every call on, and notes what really changed: once the change is
// kept (at the unit's end, or at once outside a unit), the files that win
// over it are named.
class BootOrderWarnings : public RegistryValues {
  public:
    BootOrderWarnings(std::unique_ptr<RegistryValues> registry, std::string sysroot,
                      std::ostream& notices)
        : registry_(std::move(registry)), sysroot_(std::move(sysroot)), notices_(notices) {}

    uint32_t beginUpdate(uint32_t root, const char* keyPath) override {
        const uint32_t result = registry_->beginUpdate(root, keyPath);
        inUnit_ = result == results::kOk;
        return result;
    }
    uint32_t keepUpdate() override { return registry_->keepUpdate(); }
    uint32_t endUpdate() override {
        const uint32_t result = registry_->endUpdate();
        inUnit_ = false;
        warnOfChanges();
        return result;
    }
    uint32_t readRegistryDword(uint32_t root, const char* keyPath, const char* valueName,
                               uint32_t* value) override {
        return registry_->readRegistryDword(root, keyPath, valueName, value);
    }
    uint32_t writeRegistryDword(uint32_t root, const char* keyPath, const char* valueName,
                                uint32_t value, uint32_t type) override {
        return noted(registry_->writeRegistryDword(root, keyPath, valueName, value, type), true);
    }
    uint32_t deleteRegistryValue(uint32_t root, const char* keyPath,
                                 const char* valueName) override {
        return noted(registry_->deleteRegistryValue(root, keyPath, valueName), false);
    }

  private:
    uint32_t noted(uint32_t result, bool written) {
        if (result != results::kOk) return result;
        changed_ = true;
        written_ = written_ || written;
        if (!inUnit_) warnOfChanges();
        return result;
    }
    void warnOfChanges() {
        if (changed_) nameWinningFiles(sysroot_, written_, notices_);
        changed_ = written_ = false;
    }

    std::unique_ptr<RegistryValues> registry_;
    std::string sysroot_;
    std::ostream& notices_;
    bool inUnit_ = false;
    bool changed_ = false;  // a write or deletion of the unit worked
    bool written_ = false;  // one of them set a value, so the persisted file holds it
};

}  // namespace

std::unique_ptr<RegistryValues> withBootOrderWarnings(std::unique_ptr<RegistryValues> registry,
                                                      const std::string& sysroot,
                                                      std::ostream& notices) {
    return std::make_unique<BootOrderWarnings>(std::move(registry), sysroot, notices);
}
