// The registry value functions over the Linux kernel's TCP keepalive
// parameters. The kernel holds seconds and these functions speak
// milliseconds, as the Windows values do. A write sets the live value and
// persists it in a sysctl.d file so that it survives a reboot; a delete drops
// the persisted line and puts the kernel's own default back.
//
// A unit (beginUpdate to endUpdate) holds an exclusive flock on the sysctl.d
// folder itself, which every run takes, so runs at the same time never mix
// their pairs. Within it each value is set live at once, and at its end the
// file is rewritten once with the values that were really set, in place, so
// that a pair already in force rewrites nothing and syncs nothing. The new
// file is written under one fixed hidden name, created afresh (never through
// a link or over a file someone else made there) with the mode of the file it
// replaces, synced, renamed over the old one and its folder synced: a crash
// leaves the old file or the new one, whole, and at most that one temporary
// file, which the next run removes. A persisted file that is a symbolic link
// is never followed: it is replaced by a file of the tool's own lines, and
// whatever it points at is neither read nor written. Anything else at its
// name (a FIFO, a folder) is neither read nor replaced: the unit fails before
// any value goes live, and no open waits. A
// pair that cannot be persisted (the temporary file's write or sync, the
// rename) is not left in force: the live values are put back as they were
// before the unit, and the run says why; when only the folder's sync fails,
// the new pair stays in force and in the file, and the run says that the
// file's durability is not confirmed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/error_line.h"
#include "os/lock_wait.h"
#include "ostrel/registry_value.h"
#include "ostrel/results.h"
#include "sysctl_file_posix.h"

namespace {

using namespace results;

constexpr uint32_t kMillisecondsPerSecond = 1000;

// sysctl reads *.conf files only; the leading dot hides it from a listing too.
constexpr char kTemporaryName[] = ".60-velocan-keepalive.conf.new";
constexpr char kLiveFolder[] = "/proc/sys/net/ipv4/";
// The mode of a persisted file that replaces none: sysctl.d's files are
// read by all.
constexpr mode_t kNewFileMode = 0644;

struct KernelParameter {
    const char* valueName;
    const char* sysctlName;
    const char* liveFile;
    uint32_t defaultSeconds;
};

const KernelParameter kParameters[] = {
    {kKeepAliveTimeValue, kKeepAliveTimeKey, "tcp_keepalive_time", 7200},
    {kKeepAliveIntervalValue, kKeepAliveIntervalKey, "tcp_keepalive_intvl", 75},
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
std::string persistFolder(const std::string& root) { return root + kSysctlPersistFolder; }

// Reads the file that `fd` has open, to its end, and closes it.
uint32_t readAndClose(int fd, std::string& text) {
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

uint32_t readWholeFile(const std::string& path, std::string& text) {
    return readAndClose(open(path.c_str(), O_RDONLY | O_CLOEXEC), text);
}

// Writes all of `text` to `fd`; false with errno set when it cannot.
bool writeWhole(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

uint32_t writeAll(int fd, const std::string& text) {
    return writeWhole(fd, text) ? kOk : resultOfErrno(errno);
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

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// What a unit leaves for a parameter's line: the seconds, or no line at all.
using Persisted = std::optional<uint32_t>;

// The file with the line of each parameter of `changes` set, in the place of
// its first line, or added after the others, or dropped; its later lines,
// which would win at boot, go; every other line stays as it was.
std::string updatedText(const std::string& text,
                        const std::map<const KernelParameter*, Persisted>& changes) {
    std::map<const KernelParameter*, Persisted> pending = changes;
    std::string updated;
    for (const std::string& line : linesOf(text)) {
        const std::string key = sysctlKeyOfLine(line);
        const auto change = std::find_if(changes.begin(), changes.end(),
                                         [&](const auto& c) { return key == c.first->sysctlName; });
        if (change == changes.end()) {
            updated += line + "\n";
            continue;
        }
        if (pending.erase(change->first) == 0) continue;
        if (change->second)
            updated += std::string(change->first->sysctlName) + " = " +
                       std::to_string(*change->second) + "\n";
    }
    for (const KernelParameter& p : kParameters) {
        const auto change = pending.find(&p);
        if (change != pending.end() && change->second)
            updated += std::string(p.sysctlName) + " = " + std::to_string(*change->second) + "\n";
    }
    return updated;
}

// How far a change of the persisted file got: not in place (the old file
// stands), in place but its folder's sync failed, or whole and durable.
struct Persisting {
    enum Step { NotInPlace, NotDurable, Done } step = Done;
    int error = 0;  // errno of the failure

    uint32_t result() const { return step == Done ? kOk : resultOfErrno(error); }
};

Persisting failedAt(Persisting::Step step) { return {step, errno}; }

Persisting syncFolder(int folder) {
    return fsync(folder) == 0 ? Persisting{} : failedAt(Persisting::NotDurable);
}

// The mode the new persisted file keeps: that of the regular file it
// replaces, else that of a new one.
mode_t modeToKeep(int folder) {
    struct stat status {};
    if (fstatat(folder, kSysctlPersistName, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode))
        return status.st_mode & 07777;
    return kNewFileMode;
}

// Puts `text` in place of the persisted file in `folder` in one step: a
// reader or a crash sees either the old file or the new one, never a part of
// either. The temporary file is made here or not at all: a name that another
// put there first fails the run rather than being written through.
Persisting replaceFile(int folder, const std::string& text) {
    const mode_t mode = modeToKeep(folder);
    const int fd =
        openat(folder, kTemporaryName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return failedAt(Persisting::NotInPlace);
    // fchmod, since the umask may have narrowed the mode of the creation.
    bool written = writeWhole(fd, text) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    const int error = errno;
    written = close(fd) == 0 && written;
    if (written && renameat(folder, kTemporaryName, folder, kSysctlPersistName) == 0)
        return syncFolder(folder);
    const Persisting failed{Persisting::NotInPlace, written ? errno : error};
    unlinkat(folder, kTemporaryName, 0);
    return failed;
}

// What stands at the persisted file's name in `folder` when it is neither a
// regular file nor a link (a FIFO, whose open would wait for a writer, a
// folder, a device), which the run neither reads nor replaces, or when the
// name cannot be looked at: why, and its result. An empty `why` when the name
// holds a file, a link or nothing.
struct Obstacle {
    std::string why;
    uint32_t result = kOk;
};

Obstacle obstacleAt(int folder) {
    struct stat status {};
    if (fstatat(folder, kSysctlPersistName, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Obstacle{} : Obstacle{std::strerror(errno), resultOfErrno(errno)};
    if (S_ISREG(status.st_mode) || S_ISLNK(status.st_mode)) return {};
    const char* kind = S_ISDIR(status.st_mode)    ? "a folder"
                       : S_ISFIFO(status.st_mode) ? "a FIFO"
                       : S_ISSOCK(status.st_mode) ? "a socket"
                                                  : "a device";
    return {std::string("not a regular file but ") + kind, kInvalidData};
}

// Reads the persisted file in `folder`, never through a link and never
// waiting: kNotFound when there is none, results::kOk with `isLink` when a
// link stands in its place, kInvalidData (errno EINVAL) when something that
// is no regular file took its place since the unit began.
uint32_t readPersistedFile(int folder, std::string& text, bool& isLink) {
    text.clear();
    isLink = false;
    const int fd =
        openat(folder, kSysctlPersistName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ELOOP) {
        isLink = true;
        return kOk;
    }
    if (fd < 0) return resultOfErrno(errno);
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        errno = EINVAL;
        return kInvalidData;
    }
    return readAndClose(fd, text);
}

// The seconds that a line sets its key to; nullopt when it is no number.
std::optional<uint32_t> valueOfLine(const std::string& line) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return std::nullopt;
    std::string value = line.substr(equals + 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    return parseSeconds(value);
}

// The pair that the text of a persisted file sets: the last line of a key
// wins, as at boot.
PersistedKeepalive pairOfText(const std::string& text) {
    PersistedKeepalive pair;
    for (const std::string& line : linesOf(text)) {
        const std::string key = sysctlKeyOfLine(line);
        std::optional<uint32_t>* slot = key == kKeepAliveTimeKey       ? &pair.timeMs
                                        : key == kKeepAliveIntervalKey ? &pair.intervalMs
                                                                       : nullptr;
        if (slot == nullptr) continue;
        const std::optional<uint32_t> seconds = valueOfLine(line);
        *slot = seconds ? std::optional<uint32_t>(*seconds * kMillisecondsPerSecond) : std::nullopt;
    }
    return pair;
}

class KernelRegistry : public RegistryValues {
  public:
    KernelRegistry(std::string root, std::chrono::seconds lockWait, std::ostream& notices)
        : root_(std::move(root)),
          failures_(notices),
          wait_(lockWait, notices, "the keepalive settings in " + persistFolder(root_)) {}
    ~KernelRegistry() override { endUpdate(); }

    uint32_t beginUpdate(uint32_t rootKey, const char* keyPath) override {
        if (folder_ >= 0) return kOk;
        if (rootKey != kRootLocalMachine || keyPath == nullptr) return kInvalidParameter;
        if (!sameName(keyPath, kTcpipParametersKey)) return kNotFound;
        folder_ = open(persistFolder(root_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder_ < 0) {
            const int error = errno;
            return failures_.say(persistFolder(root_) + ": " + std::strerror(error),
                                 resultOfErrno(error));
        }
        while (flock(folder_, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            const std::optional<std::chrono::milliseconds> pause =
                error == EWOULDBLOCK ? wait_.pause() : std::nullopt;
            if (!pause) {
                close(folder_);
                folder_ = -1;
                if (error == EWOULDBLOCK)
                    return failures_.say(persistFolder(root_) + ": " + wait_.timeoutReason(),
                                         kLockTimeout);
                return failures_.say(persistFolder(root_) + ": " + std::strerror(error),
                                     resultOfErrno(error));
            }
            std::this_thread::sleep_for(*pause);
        }
        // Before any value goes live, so that a file that cannot be kept
        // leaves nothing to put back.
        const Obstacle obstacle = obstacleAt(folder_);
        if (obstacle.why.empty()) return kOk;
        close(folder_);
        folder_ = -1;
        return failures_.say(persistFolder(root_) + "/" + kSysctlPersistName + ": " + obstacle.why +
                                 ": the keepalive values are left as they are",
                             obstacle.result);
    }

    uint32_t keepUpdate() override {
        if (folder_ < 0) return kOk;
        const uint32_t result = persistChanges();
        changes_.clear();
        before_.clear();
        return result;
    }

    uint32_t endUpdate() override {
        if (folder_ < 0) return kOk;
        const uint32_t result = keepUpdate();
        close(folder_);  // releases the lock
        folder_ = -1;
        return result;
    }

    std::optional<PersistedKeepalive> readPersisted() override {
        const int folder = open(persistFolder(root_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) return std::nullopt;
        std::string text;
        bool isLink = false;
        const uint32_t result =
            obstacleAt(folder).why.empty() ? readPersistedFile(folder, text, isLink) : kInvalidData;
        close(folder);
        // A link is not a file of ours: what it points at is not read.
        if (result != kOk || isLink) return std::nullopt;
        return pairOfText(text);
    }

    std::vector<RegistryFailure> takeFailures() override { return failures_.take(); }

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
        return change(rootKey, keyPath, *p, seconds, seconds);
    }

    uint32_t deleteRegistryValue(uint32_t rootKey, const char* keyPath,
                                 const char* valueName) override {
        uint32_t result = kOk;
        const KernelParameter* p = findParameter(rootKey, keyPath, valueName, result);
        if (p == nullptr) return result;
        return change(rootKey, keyPath, *p, p->defaultSeconds, std::nullopt);
    }

  private:
    // Sets `p` live to `seconds` and, once that worked, leaves `persisted` for
    // the unit to keep; outside a unit, as a unit of its own.
    uint32_t change(uint32_t rootKey, const char* keyPath, const KernelParameter& p,
                    uint32_t seconds, Persisted persisted) {
        const bool alone = folder_ < 0;
        if (alone) {
            if (uint32_t rc = beginUpdate(rootKey, keyPath)) return rc;
        }
        if (before_.count(&p) == 0) before_[&p] = liveSeconds(p);
        uint32_t result = setLiveSeconds(root_, p, seconds);
        if (result == kOk) changes_[&p] = persisted;
        if (alone) {
            const uint32_t ended = endUpdate();
            if (result == kOk) result = ended;
        }
        return result;
    }

    std::optional<uint32_t> liveSeconds(const KernelParameter& p) const {
        std::string text;
        if (readWholeFile(livePath(root_, p), text) != kOk) return std::nullopt;
        return parseSeconds(text);
    }

    // Under the lock: a temporary file that a killed run left goes first;
    // then the file is rewritten, or removed once it holds nothing, when the
    // unit's changes change it. A pair that cannot be persisted is not left
    // in force: the values go back to what they were before the unit.
    uint32_t persistChanges() {
        if (unlinkat(folder_, kTemporaryName, 0) != 0 && errno != ENOENT)
            return changes_.empty() ? resultOfErrno(errno)
                                    : settle(failedAt(Persisting::NotInPlace));
        if (changes_.empty()) return kOk;
        std::string text;
        bool isLink = false;
        const uint32_t readResult = readPersistedFile(folder_, text, isLink);
        if (readResult != kOk && readResult != kNotFound)
            return settle(failedAt(Persisting::NotInPlace));
        const std::string updated = updatedText(text, changes_);
        if (updated == text && !isLink) return kOk;
        if (!updated.empty()) return settle(replaceFile(folder_, updated));
        if (readResult == kNotFound) return kOk;
        if (unlinkat(folder_, kSysctlPersistName, 0) != 0)
            return settle(failedAt(Persisting::NotInPlace));
        return settle(syncFolder(folder_));
    }

    // Says how far the persisted file got, and puts the values in force
    // back where the file could not follow them.
    uint32_t settle(const Persisting& persisting) {
        if (persisting.step == Persisting::Done) return kOk;
        const std::string file = persistFolder(root_) + "/" + kSysctlPersistName;
        const char* reason = std::strerror(persisting.error);
        if (persisting.step == Persisting::NotDurable)
            return failures_.say(file +
                                     ": the keepalive values are in force and in this file, but "
                                     "its durability is not confirmed: " +
                                     reason,
                                 persisting.result());
        for (const auto& [p, seconds] : before_)
            if (seconds) setLiveSeconds(root_, *p, *seconds);
        return failures_.say(file + ": cannot be written: " + reason +
                                 "; the keepalive values in force are put back as they were",
                             persisting.result());
    }

    std::string root_;
    FailureLines failures_;
    LockWait wait_;
    int folder_ = -1;  // the locked sysctl.d folder while a unit runs
    std::map<const KernelParameter*, Persisted> changes_;
    // The seconds in force before the unit changed each parameter, where
    // they could be read.
    std::map<const KernelParameter*, std::optional<uint32_t>> before_;
};

}  // namespace

std::unique_ptr<RegistryValues> platformRegistryValues(const std::string& sysroot,
                                                       std::chrono::seconds lockWait,
                                                       std::ostream& notices) {
    return std::make_unique<KernelRegistry>(sysroot, lockWait, notices);
}
