#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "os/utf8_text.h"
#include "support/keepalive_guard.h"
#include "support/killed_run.h"
#include "support/tool_runner.h"

extern char** environ;

bool runningOnWindows() { return false; }

std::optional<std::string> runTextOf(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        appendUtf8(out, c);
    }
    return out;
}

std::string runningProgramPath() {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<size_t>(n));
}

namespace {

std::vector<std::string> childEnvironment(const ToolOptions& options) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (options.env.count(name) == 0) env.push_back(entry);
    }
    for (const auto& [name, value] : options.env)
        if (value) env.push_back(name + "=" + *value);
    return env;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& t : texts) pointers.push_back(&t[0]);
    pointers.push_back(nullptr);
    return pointers;
}

// Whether the run may write keepalive values: the tool does so only for
// MKA, which a test names in an argument (or inside a script), and a test
// that points it at a stand-in names VELOCAN_SYSROOT.
bool mayWriteKeepalive(const std::vector<std::string>& words, const ToolOptions& options) {
    if (options.env.count("VELOCAN_SYSROOT") != 0 || !options.sysctlFolder.empty()) return true;
    return std::any_of(words.begin(), words.end(), [](const std::string& word) {
        std::string folded = word;
        for (char& c : folded) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return folded.find("MKA") != std::string::npos;
    });
}

void makePipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

}  // namespace

// DRAVOLIN_TOOL_WRAPPER (say "valgrind --error-exitcode=97") runs every
// program under a checker; its words go before the program's path.
static std::vector<std::string> wrapperWords() {
    std::vector<std::string> words;
    const char* wrapper = getenv("DRAVOLIN_TOOL_WRAPPER");
    if (wrapper == nullptr) return words;
    std::string word;
    for (const char* p = wrapper;; ++p) {
        if (*p == ' ' || *p == '\0') {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (*p == '\0') break;
        } else {
            word.push_back(*p);
        }
    }
    return words;
}

namespace {

// A started program and our ends of its standard streams' pipes.
struct Child {
    pid_t pid;
    int in, out, err;  // err: -1 when the child writes to ours
};

// Starts `words` (the program and its arguments) with the environment of
// `options`, its standard input and output, and its error when `withErr`,
// on pipes of their own.
Child startChild(std::vector<std::string> words, const ToolOptions& options, bool withErr) {
    std::vector<std::string> envTexts = childEnvironment(options);
    std::vector<char*> argv = pointersTo(words);
    std::vector<char*> envp = pointersTo(envTexts);
    int in[2], out[2], err[2] = {-1, -1};
    makePipe(in);
    makePipe(out);
    if (withErr) makePipe(err);
    const bool guarded = mayWriteKeepalive(words, options);
    const KeepaliveGuard guard = guarded ? keepaliveGuard() : KeepaliveGuard::None;
    const char* sysctlFolder =
        options.sysctlFolder.empty() ? nullptr : options.sysctlFolder.c_str();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    const std::string& errorFile = options.errorFile;
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        if (withErr) dup2(err[1], 2);
        if (!errorFile.empty()) {
            const int fd = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0) _exit(126);
            dup2(fd, 2);
        }
        if (guarded && !enterKeepaliveGuard(guard, sysctlFolder)) _exit(125);
        if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0) _exit(126);
        // As an administrator's shell starts it: the tests ignore SIGPIPE for
        // themselves, and an ignored signal would stay ignored across exec.
        signal(SIGPIPE, SIG_DFL);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (withErr) close(err[1]);
    return {pid, in[1], out[0], err[0]};
}

}  // namespace

ToolRun spawnAndWait(const std::string& program, const std::vector<std::string>& args,
                     const ToolOptions& options) {
    std::vector<std::string> words = wrapperWords();
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    const Child child = startChild(words, options, options.errorFile.empty());
    const pid_t pid = child.pid;

    // Feed standard input and drain both outputs together, so that a child
    // which writes a lot before reading cannot deadlock against us.
    signal(SIGPIPE, SIG_IGN);
    ToolRun run;
    size_t written = 0;
    int inFd = child.in;
    if (options.input.empty()) {
        close(inFd);
        inFd = -1;
    }
    int readFds[2] = {child.out, child.err};
    std::string* sinks[2] = {&run.out, &run.err};
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    while (readFds[0] >= 0 || readFds[1] >= 0) {
        pollfd fds[3] = {{readFds[0], POLLIN, 0}, {readFds[1], POLLIN, 0}, {inFd, POLLOUT, 0}};
        int wait = -1;
        if (options.timeout.count() > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                kill(pid, SIGKILL);
                run.timedOut = true;
                break;
            }
            wait = static_cast<int>(left.count()) + 1;
        }
        const int ready = poll(fds, 3, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) continue;
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            if (readFds[i] < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(readFds[i], buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(readFds[i]);
                readFds[i] = -1;
            }
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n =
                write(inFd, options.input.data() + written, options.input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if (n <= 0 || written == options.input.size()) {
                close(inFd);
                inFd = -1;
            }
        }
    }
    if (inFd >= 0) close(inFd);
    for (int fd : readFds)
        if (fd >= 0) close(fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!options.errorFile.empty()) {
        std::ifstream written(options.errorFile, std::ios::binary);
        run.err.assign(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>());
    }
    return run;
}

KilledRun runUntilKilled(const std::string& program, const std::vector<std::string>& args,
                         const ToolOptions& options, std::chrono::microseconds after) {
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    const auto until = std::chrono::steady_clock::now() + after;
    const Child child = startChild(words, withTestsOwnPlaces(options), false);
    signal(SIGPIPE, SIG_IGN);
    if (!options.input.empty() && write(child.in, options.input.data(), options.input.size()) !=
                                      static_cast<ssize_t>(options.input.size()))
        throw std::runtime_error("input not written");
    close(child.in);

    std::string text;
    char buffer[65536];
    bool ended = false;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fd{child.out, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = read(child.out, buffer, sizeof buffer);
        if (n <= 0)
            ended = true;
        else
            text.append(buffer, static_cast<size_t>(n));
    }
    if (!ended) {
        // Short delays land between polls: wait out the remainder precisely.
        std::this_thread::sleep_until(until);
        kill(child.pid, SIGKILL);
    }
    for (ssize_t n; (n = read(child.out, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(child.out);
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    KilledRun run;
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    // A line cut by the kill has no line end and does not count.
    run.out = text.substr(0, text.rfind('\n') + 1);
    return run;
}
