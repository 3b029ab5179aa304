#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <streambuf>
#include <string_view>

#include "block_buffer.h"
#include "os/file_replace.h"

namespace {

constexpr mode_t kFileMode = 0644;
// Names a run tries for its temporary file before it gives up: another run
// holding each of them is next to impossible.
constexpr int kTemporaryNameTries = 16;

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool fail(const std::string& what, std::string& reason) {
    reason = what + ": " + std::strerror(errno);
    return false;
}

bool refuse(const std::string& what, const char* why, std::string& reason) {
    reason = what + ": " + why;
    return false;
}

bool writeAll(int fd, std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// What goes into the file: written to its descriptor, false (errno saying
// why) when a write failed.
using WriteInto = std::function<bool(int fd)>;

WriteInto streamInto(const WriteText& write) {
    return [&write](int fd) {
        int failedErrno = 0;
        BlockBuffer buffer([fd, &failedErrno](std::string_view block) {
            if (writeAll(fd, block)) return true;
            failedErrno = errno != 0 ? errno : EIO;
            return false;
        });
        std::ostream out(&buffer);
        write(out);
        out.flush();
        // The stream's own calls since may have changed errno.
        if (buffer.failed()) errno = failedErrno;
        return !buffer.failed() && out.good();
    };
}

// The rename is durable once the folder that holds the name is synced.
bool syncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

// A name beside the target that no other run uses: runs that replace one
// file at once each write a whole file of their own, and the last rename
// wins.
std::string temporaryNameFor(const std::string& path) {
    static std::random_device device;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%ld-%08x.tmp", static_cast<long>(getpid()), device());
    return path + suffix;
}

// Creates the temporary file: exclusively, so that no other run's file and
// nothing planted at the name (a link above all) is ever written through.
int createTemporary(const std::string& path, std::string& temporary) {
    for (int i = 0; i < kTemporaryNameTries; ++i) {
        temporary = temporaryNameFor(path);
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            kFileMode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool writeTemporaryAndRename(const std::string& path, const WriteInto& writeInto,
                             std::string& reason) {
    std::string temporary;
    const int fd = createTemporary(path, temporary);
    if (fd < 0) return fail(temporary, reason);
    // The mode is the file's whatever the umask.
    const bool written = fchmod(fd, kFileMode) == 0 && writeInto(fd) && fsync(fd) == 0;
    if (!written) fail(temporary, reason);
    if (close(fd) != 0 && written) fail(temporary, reason);
    if (!written || !reason.empty()) {
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        fail(path, reason);
        unlink(temporary.c_str());
        return false;
    }
    if (!syncFolder(folderOf(path))) return fail(folderOf(path), reason);
    return true;
}

// A character device (a terminal, /dev/null, /dev/full) is no file to
// replace: the text is written to it, and fails as a write to it fails. It
// is opened without waiting, and checked again once open, so that a FIFO put
// in its place meanwhile neither blocks the run nor is written.
bool writeThroughDevice(const std::string& path, const WriteInto& writeInto, std::string& reason) {
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(path, reason);
    struct stat opened {};
    bool written = false;
    if (fstat(fd, &opened) != 0)
        fail(path, reason);
    else if (!S_ISCHR(opened.st_mode))
        refuse(path, "not a regular file", reason);
    else if (fcntl(fd, F_SETFL, 0) != 0 || !writeInto(fd))
        fail(path, reason);
    else
        written = true;
    if (close(fd) != 0 && written) return fail(path, reason);
    return written;
}

bool replaceFileWith(const std::string& path, const WriteInto& text, std::string& reason) {
    struct stat named {};
    if (lstat(path.c_str(), &named) != 0) {
        if (errno != ENOENT) return fail(path, reason);
        return writeTemporaryAndRename(path, text, reason);
    }
    std::string target = path;
    struct stat found = named;
    if (S_ISLNK(named.st_mode)) {
        // A link is kept and the file it names is replaced, as an editor
        // saves through one: the administrator who linked the file where a
        // tool expects it keeps the link, and the file stays where it lives.
        char* resolved = realpath(path.c_str(), nullptr);
        if (resolved == nullptr) {
            if (errno == ENOENT) return refuse(path, "a link to nothing", reason);
            return fail(path, reason);
        }
        target = resolved;
        std::free(resolved);
        if (stat(target.c_str(), &found) != 0) return fail(path, reason);
    }
    if (S_ISREG(found.st_mode)) return writeTemporaryAndRename(target, text, reason);
    if (S_ISCHR(found.st_mode)) return writeThroughDevice(target, text, reason);
    // A folder, a FIFO, a socket or a block device is never replaced by a
    // file, nor written.
    return refuse(path, "not a regular file", reason);
}

}  // namespace

bool replaceFile(const std::string& path, const std::string& text, std::string& reason) {
    return replaceFileWith(
        path, [&text](int fd) { return writeAll(fd, text); }, reason);
}

bool replaceFile(const std::string& path, const WriteText& write, std::string& reason) {
    return replaceFileWith(path, streamInto(write), reason);
}
