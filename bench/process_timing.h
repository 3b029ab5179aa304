// Timing whole processes for the benchmarks: start a program, wait for it,
// and summarise many such runs by their median.
#pragma once

#include <string>
#include <vector>

struct TimedRun {
    double seconds = 0;
    int exitCode = -1;
};

// Runs the program with standard output into `outputFile` and standard error
// into /dev/null.
TimedRun timeRun(const std::vector<std::string>& args, const std::string& outputFile);
double median(std::vector<double> values);
// Folder of the running benchmark, with a trailing slash.
std::string folderOfThisProgram();
