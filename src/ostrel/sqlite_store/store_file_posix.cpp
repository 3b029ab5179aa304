#include "store_file_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace sqlite_store {

namespace {

bool fileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A file descriptor, closed when it goes.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

  private:
    int fd_;
};

// The last name of `path`, which folderOf leaves out.
std::string nameIn(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A folder that holds what the run creates. Its own name may be a link (a
// home's .config often is), so it is followed.
int openHolder(const std::string& folder) {
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// What the run creates belongs to the owner of the folder that holds it, so
// that root's run in a user's folder (an Ansible task with VELOCAN_STORE
// under that user's home) leaves the user's store the user's. Only root can
// give a file away; anyone else's are their own. The owner is given on the
// open descriptor, never by a path that a link could redirect.
bool giveHoldersOwner(int holder, int fd, const std::string& what, std::string& reason) {
    if (geteuid() != 0) return true;
    struct stat st;
    if (fstat(holder, &st) == 0 && fchown(fd, st.st_uid, st.st_gid) == 0) return true;
    reason = "cannot give " + what + " the owner of its folder: " + std::strerror(errno);
    return false;
}

// Gives a new file or folder, open as `fd`, its mode whatever the umask
// left, and its holder's owner.
bool giveModeAndOwner(int holder, int fd, mode_t mode, const std::string& what,
                      std::string& reason) {
    if (fchmod(fd, mode) != 0) {
        reason = "cannot set the mode of " + what + ": " + std::strerror(errno);
        return false;
    }
    return giveHoldersOwner(holder, fd, what, reason);
}

bool makeFolder(const std::string& folder, bool& made, std::string& reason) {
    made = false;
    const Descriptor holder(openHolder(folderOf(folder)));
    const std::string name = nameIn(folder);
    if (!holder.valid() || mkdirat(holder.get(), name.c_str(), 0700) != 0) {
        if (holder.valid() && errno == EEXIST) return true;  // another first run made it
        reason = "cannot create folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    made = true;
    const Descriptor fd(
        openat(holder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        reason = "cannot open folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    return giveModeAndOwner(holder.get(), fd.get(), 0700, "folder " + folder, reason);
}

// Where a symbolic link `name` in `holder` (the folder `folder`) points, as
// a path; false when it is no link.
bool linkTarget(int holder, const std::string& folder, const std::string& name,
                std::string& target) {
    char buffer[4096];
    const ssize_t n = readlinkat(holder, name.c_str(), buffer, sizeof buffer);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof buffer)) return false;
    target.assign(buffer, static_cast<size_t>(n));
    if (target.front() != '/') target = folder + "/" + target;
    return true;
}

// How many links a path may go through, as the kernel counts them.
constexpr int kMostLinks = 40;

}  // namespace

bool syncFolder(const std::string& folder, std::string& reason) {
    const Descriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid() && fsync(fd.get()) == 0) return true;
    reason = "cannot sync folder " + folder + ": " + std::strerror(errno);
    return false;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool createFolders(const std::string& folder, std::vector<std::string>& created,
                   std::string& reason) {
    struct stat st;
    if (stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        reason = "cannot create the store's folder: " + folder + " is not a folder";
        return false;
    }
    if (folder != "/" && folder != "." && !createFolders(folderOf(folder), created, reason))
        return false;
    bool made = false;
    const bool fine = makeFolder(folder, made, reason);
    if (made) created.push_back(folder);
    return fine;
}

bool inspectFile(const std::string& path, FileFacts& facts, std::string& reason) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        reason = std::strerror(errno);
        return false;
    }
    facts.exists = true;
    if (!S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? "is a folder, not a database file" : "not a regular file";
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    unsigned char header[20] = {};
    const ssize_t n = read(fd, header, sizeof header);
    const int readError = errno;
    close(fd);
    if (n < 0) {
        reason = std::strerror(readError);
        return false;
    }
    if (n == 0) return true;
    facts.empty = false;
    if (n < static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header, "SQLite format 3", 16) != 0) {
        reason = "not an SQLite database";
        return false;
    }
    // Bytes 18 and 19 are the file format's write and read versions: 2 is WAL.
    facts.wal = header[18] == 2 && header[19] == 2;
    return true;
}

// A name that is a link to nothing (a dotfiles manager's link to a store
// still to be made) is followed, as SQLite follows it: the file is created
// where the link points, exclusively and never through a further link.
bool createPrivateFile(const std::string& path, std::string& createdIn, std::string& reason) {
    std::string target = path;
    for (int links = 0; links <= kMostLinks; ++links) {
        const std::string folder = folderOf(target);
        const std::string name = nameIn(target);
        const Descriptor holder(openHolder(folder));
        if (!holder.valid()) {
            reason = std::strerror(errno);
            return false;
        }
        const Descriptor fd(openat(holder.get(), name.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.valid()) {
            createdIn = folder;
            return giveModeAndOwner(holder.get(), fd.get(), 0600, target, reason);
        }
        if (errno != EEXIST) {
            reason = std::strerror(errno);
            return false;
        }
        // Another first run's file, or a link to one, is as good.
        struct stat st;
        if (!linkTarget(holder.get(), folder, name, target) ||
            fstatat(holder.get(), name.c_str(), &st, 0) == 0)
            return true;
    }
    reason = std::strerror(ELOOP);
    return false;
}

bool CreatedPlaces::sync(std::string& reason) {
    if (synced_) return true;
    synced_ = true;
    std::vector<std::string> holders = folders_;
    for (std::string& folder : holders) folder = folderOf(folder);
    if (!fileFolder_.empty()) holders.insert(holders.begin(), fileFolder_);
    bool fine = true;
    for (const std::string& folder : holders) {
        std::string failure;
        if (syncFolder(folder, failure)) continue;
        if (fine) reason = failure;
        fine = false;
    }
    return fine;
}

std::string plainFileName(const std::string& path) {
    return path.front() == '/' ? path : "./" + path;
}

std::string readOnlyUri(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : plainFileName(path)) {
        if (std::isalnum(c) || std::strchr("-._~/", c) != nullptr) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0xF];
        }
    }
    return uri + "?mode=ro&readonly_shm=1";
}

bool walAndIndexExist(const std::string& path) {
    return fileExists(path + "-wal") && fileExists(path + "-shm");
}

bool opensReadOnly(const std::string& path, const FileFacts& facts) {
    return facts.wal && !walAndIndexExist(path);
}

}  // namespace sqlite_store
