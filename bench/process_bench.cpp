// Whole-process timings of the tool against a real store. Each run of the
// tool is paired with a run of a statically linked program that sets the
// user's locale, as the tool must, and writes the same bytes, a line at a
// time with a flush at every line end: the least a program can do to give
// that output. The runs that open the store are paired with a second
// yardstick as well, sqlite_floor: the same and the least SQLite work that
// gives the report, so that what the tool takes beyond it is its own share.
// Runs take turns, many rounds, and the medians of the times and of the
// paired ratios are reported.
//
//   process_bench [rounds]     (the tool and the yardsticks beside it)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "process_timing.h"

namespace {

using Args = std::vector<std::string>;

// One kind of run. Some alternate between two command lines, so that every
// run changes what the store holds.
struct Series {
    const char* what;
    double goal;  // of the paired ratio to the yardstick; 0: none set
    bool opensStore;
    double floorGoal;  // of the paired ratio to the SQLite floor; 0: none set
    std::vector<Args> commands;
    std::vector<std::string> outputs = {};  // what each command prints: the yardstick's bytes
    std::vector<double> seconds = {}, toYardstick = {}, toPlainYardstick = {}, toSqliteFloor = {};
};

void printHeader() {
    std::cout << std::left << std::setw(48) << "run" << std::right << std::setw(11) << "median"
              << std::setw(16) << "/ yardstick" << std::setw(18) << "/ no-locale one"
              << std::setw(8) << "goal" << std::setw(17) << "/ SQLite floor" << std::setw(8)
              << "goal" << std::endl;
}

// A goal's column, empty when none is set.
std::string goalText(double goal) {
    if (goal <= 0) return "";
    std::ostringstream text;
    text << std::fixed << std::setprecision(2) << goal << "x";
    return text.str();
}

void printSeries(const Series& s) {
    std::cout << std::left << std::setw(48) << s.what << std::right << std::fixed
              << std::setprecision(3) << std::setw(8) << median(s.seconds) * 1000 << " ms"
              << std::setprecision(2) << std::setw(15) << median(s.toYardstick) << "x"
              << std::setw(17) << median(s.toPlainYardstick) << "x" << std::setw(8)
              << goalText(s.goal);
    if (s.opensStore)
        std::cout << std::setw(16) << median(s.toSqliteFloor) << "x" << std::setw(8)
                  << goalText(s.floorGoal);
    std::cout << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const std::string dir = folderOfThisProgram();
    const std::string tool = dir + "dravolin";
    char folderTemplate[] = "/tmp/dravolin-bench-XXXXXX";
    const std::string work = mkdtemp(folderTemplate);
    const std::string store = work + "/store.db";
    setenv("VELOCAN_STORE", store.c_str(), 1);
    const std::string sink = "/dev/null";

    const Args mainJob{tool, "/SVC:ALL", "/SC:16384,4096", "/NGL:0"};
    const Args otherJob{tool, "/SVC:ALL", "/SC:8192,1024", "/NGL:1"};
    // The goals are those of a quiet machine; a busy one gives lower ratios.
    std::vector<Series> all = {
        {"dravolin /HELP", 1.05, false, 0, {{tool, "/HELP"}}},
        {"main job, changing 18 records", 2.0, true, 0, {mainJob, otherJob}},
        // Runs right after the one above, the same command: nothing changes.
        {"main job, values already in force", 1.5, true, 0, {mainJob, otherJob}},
        {"dravolin /SVC:ALL (reads only)", 1.4, true, 1.15, {{tool, "/SVC:ALL"}}},
        // Its goal is against the table report's run: at most 1.05 of it.
        {"dravolin /SVC:ALL /FO:JSON (reads only)", 0, true, 0, {{tool, "/SVC:ALL", "/FO:JSON"}}},
        {"dravolin /SVC:ALL /SYS:nowhere", 0, true, 0, {{tool, "/SVC:ALL", "/SYS:nowhere"}}},
    };
    // The outputs, once the store exists and holds the main job's values.
    timeRun(mainJob, sink);
    int files = 0;
    for (Series& s : all)
        for (const Args& command : s.commands) {
            const std::string file = work + "/output-" + std::to_string(files++);
            timeRun(command, file);
            s.outputs.push_back(file);
        }
    timeRun(mainJob, sink);

    const std::string yardstick = dir + "locale_output";
    const std::string plainYardstick = dir + "trivial_output";
    const std::string sqliteFloor = dir + "sqlite_floor";
    for (int i = 0; i < rounds; ++i) {
        for (Series& s : all) {
            const size_t which = static_cast<size_t>(i) % s.commands.size();
            const double y = timeRun({yardstick, s.outputs[which]}, sink).seconds;
            const double p = timeRun({plainYardstick, s.outputs[which]}, sink).seconds;
            const double f =
                s.opensStore ? timeRun({sqliteFloor, store, s.outputs[which]}, sink).seconds : 0;
            const double t = timeRun(s.commands[which], sink).seconds;
            s.seconds.push_back(t);
            s.toYardstick.push_back(t / y);
            s.toPlainYardstick.push_back(t / p);
            if (s.opensStore) s.toSqliteFloor.push_back(t / f);
        }
    }
    std::cout << rounds << " rounds; medians of the time and of the paired ratios to a static"
              << std::endl
              << "program writing the same bytes after setting the user's locale (and to one"
              << std::endl
              << "that does not set it), and for the runs that open the store to the SQLite"
              << std::endl
              << "floor: that program as a static PIE with the same SQLite, which also opens"
              << std::endl
              << "the store read-only, reads the 19 services' overrides with one statement"
              << std::endl
              << "and makes the same stack probe" << std::endl;
    printHeader();
    for (const Series& s : all) printSeries(s);
    // The same report as a document for a script and as the table.
    const auto seriesOf = [&](const char* what) {
        return *std::find_if(all.begin(), all.end(),
                             [&](const Series& s) { return std::string(s.what) == what; });
    };
    std::cout << "JSON report / table report: " << std::setprecision(3)
              << median(seriesOf("dravolin /SVC:ALL /FO:JSON (reads only)").seconds) /
                     median(seriesOf("dravolin /SVC:ALL (reads only)").seconds)
              << std::endl;

    for (const Series& s : all)
        for (const std::string& file : s.outputs) std::remove(file.c_str());
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((store + suffix).c_str());
    rmdir(work.c_str());
    return 0;
}
