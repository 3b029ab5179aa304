#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/file_replace.h"

namespace {

constexpr mode_t kFileMode = 0644;

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool fail(const std::string& what, std::string& reason) {
    reason = what + ": " + std::strerror(errno);
    return false;
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The rename is durable once the folder that holds the name is synced.
bool syncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

}  // namespace

bool replaceFile(const std::string& path, const std::string& text, std::string& reason) {
    const std::string temporary = path + ".tmp";
    // A stale temporary file of a killed run is not followed, and goes.
    if (unlink(temporary.c_str()) != 0 && errno != ENOENT) return fail(temporary, reason);
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0) return fail(temporary, reason);
    // The mode is the file's whatever the umask.
    const bool written = fchmod(fd, kFileMode) == 0 && writeAll(fd, text) && fsync(fd) == 0;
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
