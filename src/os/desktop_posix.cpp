// Help-file services on POSIX. The viewer is $BROWSER when set, else
// xdg-open; it is started directly, never through a shell, so nothing in the
// path can become a command. A viewer that cannot be started is said on
// standard error with the reason.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "os/desktop.h"
#include "os/error_line.h"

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

// Writes the line that says why the viewer could not be started. The tool's
// own stream belongs to the parent: the line goes to the error descriptor
// itself, which the processes share.
void sayNotStarted(const char* program, int error) {
    const std::string line = std::string(kErrorPrefix) + program +
                             ": cannot start the browser: " + std::strerror(error) + "\n";
    if (write(STDERR_FILENO, line.data(), line.size()) < 0) _exit(1);
}

// Runs in the short-lived middle process: starts the viewer, whose parent
// then becomes init, so the tool neither waits for it nor leaves a zombie.
// The viewer starts with the signals at their defaults: the tool ignores
// SIGPIPE for itself, and an ignored signal would otherwise stay ignored.
// Whether it started is known once its exec is done: a pipe closed by the
// exec carries the exec's error otherwise.
[[noreturn]] void spawnViewerAndLeave(const char* program, const char* path) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) _exit(0);
    const pid_t viewer = fork();
    if (viewer == 0) {
        char* const argv[] = {const_cast<char*>(program), const_cast<char*>(path), nullptr};
        signal(SIGPIPE, SIG_DFL);
        execvp(program, argv);
        const int error = errno;
        if (write(report[1], &error, sizeof error) < 0) _exit(127);
        _exit(127);
    }
    close(report[1]);
    int error = viewer < 0 ? errno : 0;
    if (viewer > 0) {
        ssize_t n;
        while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        if (n != static_cast<ssize_t>(sizeof error)) error = 0;
    }
    if (error != 0) sayNotStarted(program, error);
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
