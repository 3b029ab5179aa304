// Whole-process timings of the tool against a real store, paired with a
// trivial program that writes the same bytes: run in turn, many times, and
// report the medians of the per-round ratios.
//
//   process_bench [rounds]     (the tool and trivial_output beside it)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string folderOfThisProgram() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "./";
    std::string path(buffer, static_cast<size_t>(n));
    return path.substr(0, path.find_last_of('/') + 1);
}

// Runs the program with its output into `outputFile`; returns seconds.
double timeRun(const std::vector<std::string>& args, const std::string& outputFile) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::cerr << "cannot start " << args[0] << std::endl;
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    return std::chrono::duration<double>(end - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void printFigure(const char* what, const std::vector<double>& seconds,
                 const std::vector<double>& ratios) {
    std::cout << std::left << std::setw(34) << what << std::right << std::setw(10) << std::fixed
              << std::setprecision(3) << median(seconds) * 1000 << " ms" << std::setw(10)
              << std::setprecision(2) << median(ratios) << "x" << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const std::string dir = folderOfThisProgram();
    const std::string tool = dir + "dravolin";
    const std::string trivial = dir + "trivial_output";
    char folderTemplate[] = "/tmp/dravolin-bench-XXXXXX";
    const std::string work = mkdtemp(folderTemplate);
    setenv("VELOCAN_STORE", (work + "/store.db").c_str(), 1);
    const std::string reference = work + "/main-job.out";
    const std::string sink = "/dev/null";
    const std::vector<std::string> mainJob = {tool, "/SVC:ALL", "/SC:16384,4096", "/NGL:0"};
    const std::vector<std::string> reportOnly = {tool, "/SVC:ALL", "/SYS:nowhere"};
    const std::vector<std::string> help = {tool, "/HELP"};
    const std::vector<std::string> yardstick = {trivial, reference};

    timeRun(mainJob, reference);  // creates the store and the bytes to copy
    std::vector<double> tTrivial, tHelp, tMain, tReport, rHelp, rMain, rReport;
    for (int i = 0; i < rounds; ++i) {
        tTrivial.push_back(timeRun(yardstick, sink));
        tHelp.push_back(timeRun(help, sink));
        tMain.push_back(timeRun(mainJob, sink));
        tReport.push_back(timeRun(reportOnly, sink));
        rHelp.push_back(tHelp.back() / tTrivial.back());
        rMain.push_back(tMain.back() / tTrivial.back());
        rReport.push_back(tReport.back() / tTrivial.back());
    }
    std::cout << rounds << " rounds; medians of time and of the paired ratio to the trivial "
              << "program" << std::endl;
    printFigure("trivial_output (static)", tTrivial, std::vector<double>(rounds, 1.0));
    printFigure("dravolin /HELP", tHelp, rHelp);
    printFigure("dravolin /SVC:ALL /SC:16384,4096 /NGL:0", tMain, rMain);
    printFigure("dravolin /SVC:ALL /SYS:nowhere", tReport, rReport);
    std::remove(reference.c_str());
    std::remove((work + "/store.db").c_str());
    rmdir(work.c_str());
    return 0;
}
