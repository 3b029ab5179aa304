#include "process_timing.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>

extern char** environ;

std::string folderOfThisProgram() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "./";
    std::string path(buffer, static_cast<size_t>(n));
    return path.substr(0, path.find_last_of('/') + 1);
}

namespace {

TimedRun spawnAndWait(const std::vector<std::string>& args, posix_spawn_file_actions_t& actions) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::cerr << "cannot start " << args[0] << std::endl;
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    TimedRun run;
    run.seconds = std::chrono::duration<double>(end - start).count();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

TimedRun timeRun(const std::vector<std::string>& args, const std::string& outputFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const TimedRun run = spawnAndWait(args, actions);
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

OutputPipe::OutputPipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        std::cerr << "cannot make a pipe" << std::endl;
        std::exit(1);
    }
    read_ = ends[0];
    write_ = ends[1];
    fcntl(write_, F_SETPIPE_SZ, 1 << 20);
    fcntl(read_, F_SETFL, O_NONBLOCK);
    null_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
}

OutputPipe::~OutputPipe() {
    close(read_);
    close(write_);
    close(null_);
}

TimedRun OutputPipe::run(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, write_, 1);
    posix_spawn_file_actions_adddup2(&actions, null_, 2);
    const TimedRun run = spawnAndWait(args, actions);
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

std::string OutputPipe::drain() {
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = read(read_, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

double quantile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double at = share * static_cast<double>(values.size() - 1);
    const size_t below = static_cast<size_t>(at);
    const size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    if (n == 0) return 0;
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
