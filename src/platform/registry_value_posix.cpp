// The registry value functions over the Linux kernel's TCP keepalive
// parameters. The kernel holds seconds and these functions speak
// milliseconds, as the Windows values do. A write sets the live value and
// persists it in a sysctl.d file so that it survives a reboot; a delete drops
// the persisted line and puts the kernel's own default back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/registry_value.h"
#include "ostrel/results.h"

namespace {

using namespace results;

constexpr uint32_t kMillisecondsPerSecond = 1000;

constexpr char kPersistFile[] = "/etc/sysctl.d/60-velocan-keepalive.conf";
constexpr char kLiveFolder[] = "/proc/sys/net/ipv4/";

struct KernelParameter {
    const char* valueName;
    const char* sysctlName;
    const char* liveFile;
    uint32_t defaultSeconds;
};

const KernelParameter kParameters[] = {
    {kKeepAliveTimeValue, "net.ipv4.tcp_keepalive_time", "tcp_keepalive_time", 7200},
    {kKeepAliveIntervalValue, "net.ipv4.tcp_keepalive_intvl", "tcp_keepalive_intvl", 75},
};

// Registry names compare without regard to case.
bool sameName(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(*a) != lower(*b)) return false;
    }
    return *a == *b;
}

uint32_t resultOfErrno(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return kAccessDenied;
        case ENOENT:
            return kNotFound;
        case ENOTDIR:
            return kPathNotFound;
        case EINVAL:
        case ERANGE:
            return kInvalidParameter;
        default:
            return kGeneralFailure;
    }
}

// Finds the parameter that a key and value name stand for. `result` tells
// why there is none: an unknown key or value is not found, bad arguments are
// invalid.
const KernelParameter* findParameter(uint32_t root, const char* keyPath, const char* valueName,
                                     uint32_t& result) {
    result = kInvalidParameter;
    if (root != kRootLocalMachine || keyPath == nullptr || valueName == nullptr) return nullptr;
    result = kNotFound;
    if (!sameName(keyPath, kTcpipParametersKey)) return nullptr;
    for (const KernelParameter& p : kParameters)
        if (sameName(valueName, p.valueName)) {
            result = kOk;
            return &p;
        }
    return nullptr;
}

// `root` prefixes every path: empty for the machine itself.
std::string livePath(const std::string& root, const KernelParameter& p) {
    return root + kLiveFolder + p.liveFile;
}
std::string persistPath(const std::string& root) { return root + kPersistFile; }

uint32_t readWholeFile(const std::string& path, std::string& text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return resultOfErrno(errno);
    text.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            return resultOfErrno(error);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return kOk;
}

uint32_t writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return resultOfErrno(errno);
        done += static_cast<size_t>(n);
    }
    return kOk;
}

// Kernel values are plain decimal seconds with a line end.
std::optional<uint32_t> parseSeconds(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    uint64_t seconds = 0;
    const size_t first = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        seconds = seconds * 10 + static_cast<uint64_t>(text[i] - '0');
        if (seconds > UINT32_MAX / kMillisecondsPerSecond) return std::nullopt;
    }
    if (i == first) return std::nullopt;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    if (i != text.size()) return std::nullopt;
    return static_cast<uint32_t>(seconds);
}

uint32_t setLiveSeconds(const std::string& root, const KernelParameter& p, uint32_t seconds) {
    const int fd = open(livePath(root, p).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return resultOfErrno(errno);
    uint32_t result = writeAll(fd, std::to_string(seconds) + "\n");
    if (close(fd) != 0 && result == kOk) result = resultOfErrno(errno);
    return result;
}

std::string keyOfLine(const std::string& line) {
    const size_t begin = line.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    const size_t end = line.find_first_of(" \t=", begin);
    return line.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Every line of the persisted file except the one for `sysctlName`.
std::vector<std::string> otherLines(const std::string& text, const char* sysctlName) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (keyOfLine(line) != sysctlName) lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

uint32_t syncFolderOf(const std::string& path) {
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return resultOfErrno(errno);
    fsync(fd);
    close(fd);
    return kOk;
}

// Replaces `path` by `text` in one step: a reader or a crash sees either the
// old file or the new one, never a part of either.
uint32_t replaceFile(const std::string& path, const std::string& text) {
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) return resultOfErrno(errno);
    uint32_t result = writeAll(fd, text);
    if (result == kOk && fchmod(fd, 0644) != 0) result = resultOfErrno(errno);
    if (result == kOk && fsync(fd) != 0) result = resultOfErrno(errno);
    if (close(fd) != 0 && result == kOk) result = resultOfErrno(errno);
    if (result == kOk && rename(temporary.c_str(), path.c_str()) != 0)
        result = resultOfErrno(errno);
    if (result != kOk) {
        unlink(temporary.c_str());
        return result;
    }
    return syncFolderOf(path);
}

// Rewrites the persisted file with the line for `p` set to `seconds`, or
// without it; the lines for other parameters stay as they were.
uint32_t persist(const std::string& root, const KernelParameter& p,
                 std::optional<uint32_t> seconds) {
    const std::string path = persistPath(root);
    std::string text;
    const uint32_t readResult = readWholeFile(path, text);
    if (readResult != kOk && readResult != kNotFound) return readResult;
    const bool existed = readResult == kOk;
    std::vector<std::string> lines = otherLines(text, p.sysctlName);
    if (seconds) lines.push_back(std::string(p.sysctlName) + " = " + std::to_string(*seconds));
    std::string updated;
    for (const std::string& line : lines) updated += line + "\n";
    if (updated == text) return kOk;
    if (!updated.empty()) return replaceFile(path, updated);
    if (existed && unlink(path.c_str()) != 0) return resultOfErrno(errno);
    return existed ? syncFolderOf(path) : kOk;
}

class KernelRegistry : public RegistryValues {
  public:
    explicit KernelRegistry(std::string root) : root_(std::move(root)) {}

    uint32_t readRegistryDword(uint32_t rootKey, const char* keyPath, const char* valueName,
                               uint32_t* value) override {
        uint32_t result = kOk;
        const KernelParameter* p = findParameter(rootKey, keyPath, valueName, result);
        if (p == nullptr) return result;
        if (value == nullptr) return kInvalidParameter;
        std::string text;
        if ((result = readWholeFile(livePath(root_, *p), text)) != kOk) return result;
        const std::optional<uint32_t> seconds = parseSeconds(text);
        if (!seconds) return kInvalidData;
        *value = *seconds * kMillisecondsPerSecond;
        return kOk;
    }

    uint32_t writeRegistryDword(uint32_t rootKey, const char* keyPath, const char* valueName,
                                uint32_t value, uint32_t type) override {
        uint32_t result = kOk;
        const KernelParameter* p = findParameter(rootKey, keyPath, valueName, result);
        if (p == nullptr) return result == kNotFound ? kInvalidParameter : result;
        // The kernel keeps whole seconds and takes none below one.
        const uint32_t seconds = value / kMillisecondsPerSecond;
        if (type != kValueTypeDword || seconds == 0) return kInvalidParameter;
        if ((result = setLiveSeconds(root_, *p, seconds)) != kOk) return result;
        return persist(root_, *p, seconds);
    }

    uint32_t deleteRegistryValue(uint32_t rootKey, const char* keyPath,
                                 const char* valueName) override {
        uint32_t result = kOk;
        const KernelParameter* p = findParameter(rootKey, keyPath, valueName, result);
        if (p == nullptr) return result;
        if ((result = setLiveSeconds(root_, *p, p->defaultSeconds)) != kOk) return result;
        return persist(root_, *p, std::nullopt);
    }

  private:
    std::string root_;
};

}  // namespace

std::unique_ptr<RegistryValues> platformRegistryValues(const std::string& sysroot) {
    return std::make_unique<KernelRegistry>(sysroot);
}
