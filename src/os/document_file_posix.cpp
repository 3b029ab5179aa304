#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "os/document_file.h"

namespace {

bool readAll(int descriptor, size_t most, std::string& bytes, std::string& reason) {
    bytes.clear();
    // A file's size known beforehand is held once, never grown by copies.
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0)
        bytes.reserve(std::min(static_cast<size_t>(status.st_size), most));
    char buffer[65536];
    while (bytes.size() < most) {
        const size_t want = std::min(sizeof buffer, most - bytes.size());
        const ssize_t got = ::read(descriptor, buffer, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            reason = std::strerror(errno);
            return false;
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

}  // namespace

bool readDocumentFile(const std::string& path, size_t most, std::string& bytes,
                      std::string& reason) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        reason = std::strerror(errno);
        return false;
    }
    const bool read = readAll(descriptor, most, bytes, reason);
    ::close(descriptor);
    return read;
}

bool readDocumentStandardInput(size_t most, std::string& bytes, std::string& reason) {
    return readAll(STDIN_FILENO, most, bytes, reason);
}
