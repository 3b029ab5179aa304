// Help-file services on POSIX. The viewer is $BROWSER when set, else
// xdg-open; it is started directly, never through a shell, so nothing in the
// path can become a command.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/desktop.h"

extern char** environ;

namespace {

bool copyIfFits(const char* text, size_t length, char* buffer, uint32_t size) {
    if (size == 0) return false;
    if (length >= size) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return true;
}

// Runs in the short-lived middle process: starts the viewer, whose parent
// then becomes init, so the tool neither waits for it nor leaves a zombie.
[[noreturn]] void spawnViewerAndLeave(const char* program, const char* path) {
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>(path), nullptr};
    pid_t viewer = 0;
    posix_spawnp(&viewer, program, nullptr, nullptr, argv, environ);
    _exit(0);
}

class PosixDesktop : public Desktop {
  public:
    explicit PosixDesktop(std::string viewer) : viewer_(std::move(viewer)) {}

    // There are no named modules here: the running executable is always meant.
    bool getModulePath(const char*, char* buffer, uint32_t size) override {
        char path[PATH_MAX + 1];
        const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return copyIfFits("", 0, buffer, size);
        return copyIfFits(path, static_cast<size_t>(n), buffer, size);
    }

    bool getCurrentDirectory(char* buffer, uint32_t size) override {
        if (size == 0) return false;
        if (getcwd(buffer, size) != nullptr) return true;
        buffer[0] = '\0';
        return false;
    }

    bool fileExists(const char* path) override { return access(path, F_OK) == 0; }

    void openDocument(const char* path) override {
        const pid_t middle = fork();
        if (middle == 0) spawnViewerAndLeave(viewer_.c_str(), path);
        if (middle < 0) return;
        // The middle process ends at once; collecting it is not waiting for the viewer.
        while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
        }
    }

  private:
    std::string viewer_;
};

}  // namespace

char pathSeparator() { return '/'; }

std::unique_ptr<Desktop> platformDesktop(const std::string& browser) {
    return std::make_unique<PosixDesktop>(browser.empty() ? "xdg-open" : browser);
}
