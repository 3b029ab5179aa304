// Whole-process timings of the tool against a real store, paired with a
// trivial program that writes the same bytes and with the tool's own usage
// text, the least it can do: run in turn, many times, and report the medians
// of the per-round ratios.
//
//   process_bench [rounds]     (the tool and trivial_output beside it)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include "process_timing.h"

namespace {

struct Series {
    const char* what;
    std::vector<std::string> args;
    std::vector<double> seconds, toTrivial, toUsage;
};

Series series(const char* what, std::vector<std::string> args) {
    Series s;
    s.what = what;
    s.args = std::move(args);
    return s;
}

void printHeader() {
    std::cout << std::left << std::setw(42) << "run" << std::right << std::setw(12) << "median"
              << std::setw(12) << "/ trivial" << std::setw(12) << "/ usage" << std::endl;
}

void printSeries(const Series& s) {
    std::cout << std::left << std::setw(42) << s.what << std::right << std::fixed
              << std::setprecision(3) << std::setw(9) << median(s.seconds) * 1000 << " ms"
              << std::setprecision(2) << std::setw(11) << median(s.toTrivial) << "x"
              << std::setw(11) << median(s.toUsage) << "x" << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const std::string dir = folderOfThisProgram();
    const std::string tool = dir + "dravolin";
    char folderTemplate[] = "/tmp/dravolin-bench-XXXXXX";
    const std::string work = mkdtemp(folderTemplate);
    setenv("VELOCAN_STORE", (work + "/store.db").c_str(), 1);
    const std::string reference = work + "/main-job.out";
    const std::string sink = "/dev/null";

    Series trivial =
        series("trivial_output (static, same bytes)", {dir + "trivial_output", reference});
    Series usage = series("dravolin /HELP (the usage floor)", {tool, "/HELP"});
    Series mainJob = series("dravolin /SVC:ALL /SC:16384,4096 /NGL:0",
                            {tool, "/SVC:ALL", "/SC:16384,4096", "/NGL:0"});
    Series report = series("dravolin /SVC:ALL /SYS:nowhere", {tool, "/SVC:ALL", "/SYS:nowhere"});
    timeRun(mainJob.args, reference);  // creates the store and the bytes to copy
    for (int i = 0; i < rounds; ++i) {
        const double t = timeRun(trivial.args, sink).seconds;
        const double u = timeRun(usage.args, sink).seconds;
        for (Series* s : {&trivial, &usage, &mainJob, &report}) {
            const double seconds = s == &trivial ? t
                                   : s == &usage ? u
                                                 : timeRun(s->args, sink).seconds;
            s->seconds.push_back(seconds);
            s->toTrivial.push_back(seconds / t);
            s->toUsage.push_back(seconds / u);
        }
    }
    std::cout << rounds << " rounds; medians of time and of the paired ratios" << std::endl;
    printHeader();
    for (const Series* s : {&trivial, &usage, &mainJob, &report}) printSeries(*s);
    std::remove(reference.c_str());
    std::remove((work + "/store.db").c_str());
    for (const char* suffix : {"-wal", "-shm"}) std::remove((work + "/store.db" + suffix).c_str());
    rmdir(work.c_str());
    return 0;
}
