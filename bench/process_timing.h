// Timing whole processes for the benchmarks: start a program, wait for it,
// and summarise many such runs by their median and spread.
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

// A pipe that the programs timed write their standard output into, as a
// shell pipeline or a script reading a run's output gives it, drained after
// each run. It holds a mebibyte, more than any output timed.
class OutputPipe {
  public:
    OutputPipe();
    ~OutputPipe();
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    // Runs the program with standard output into the pipe and standard error
    // into /dev/null, both opened once for every run.
    TimedRun run(const std::vector<std::string>& args);
    // What the runs since the last call wrote.
    std::string drain();

  private:
    int read_ = -1, write_ = -1, null_ = -1;
};

double median(std::vector<double> values);
// The value below which the given share (0 to 1) of the values lie.
double quantile(std::vector<double> values, double share);
// Folder of the running benchmark, with a trailing slash.
std::string folderOfThisProgram();
