// Help-file services on POSIX. The viewer is $BROWSER when set, else
// xdg-open; it is started directly, never through a shell, so nothing in the
// path can become a command.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/shell.h"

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

const char* viewerProgram() {
    const char* browser = std::getenv("BROWSER");
    return browser != nullptr && *browser != '\0' ? browser : "xdg-open";
}

// Runs in the short-lived middle process: starts the viewer, whose parent
// then becomes init, so the tool neither waits for it nor leaves a zombie.
[[noreturn]] void spawnViewerAndLeave(const char* path) {
    const char* program = viewerProgram();
    char* const argv[] = {const_cast<char*>(program), const_cast<char*>(path), nullptr};
    pid_t viewer = 0;
    posix_spawnp(&viewer, program, nullptr, nullptr, argv, environ);
    _exit(0);
}

}  // namespace

char pathSeparator() { return '/'; }

// There are no named modules here: the running executable is always meant.
bool getModulePath(const char*, char* buffer, uint32_t size) {
    char path[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path) return copyIfFits("", 0, buffer, size);
    return copyIfFits(path, static_cast<size_t>(n), buffer, size);
}

bool getCurrentDirectory(char* buffer, uint32_t size) {
    if (size == 0) return false;
    if (getcwd(buffer, size) != nullptr) return true;
    buffer[0] = '\0';
    return false;
}

bool fileExists(const char* path) { return access(path, F_OK) == 0; }

void openDocument(const char* path) {
    const pid_t middle = fork();
    if (middle == 0) spawnViewerAndLeave(path);
    if (middle < 0) return;
    // The middle process ends at once; collecting it is not waiting for the viewer.
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
}
