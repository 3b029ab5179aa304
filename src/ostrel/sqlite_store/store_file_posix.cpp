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

void syncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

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
    if (mkdir(folder.c_str(), 0700) != 0) {
        if (errno == EEXIST) return true;
        reason = "cannot create folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    created.push_back(folder);
    return true;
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

bool createPrivateFile(const std::string& path, std::string& reason) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
        reason = std::strerror(errno);
        return false;
    }
    if (fd >= 0) close(fd);
    return true;
}

void CreatedPlaces::sync(const std::string& path) {
    if (synced_) return;
    synced_ = true;
    if (folders_.empty() && !file_) return;
    syncFolder(folderOf(path));
    for (const std::string& folder : folders_) syncFolder(folderOf(folder));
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

bool opensReadOnly(const std::string& path, const FileFacts& facts) {
    return facts.wal && (!fileExists(path + "-wal") || !fileExists(path + "-shm"));
}

}  // namespace sqlite_store
