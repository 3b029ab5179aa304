// Whole-process timings of the tool against a real store, each run paired
// with the floors that a user would compare it with:
//   - the C floor (c_floor): a static C program that sets the user's locale,
//     as a C program whose output may depend on it must, and writes the same
//     bytes a line at a time;
//   - for the runs that open the store, an SQLite floor (sqlite_floor): the
//     same, linked as the tool is with the same SQLite, doing the least
//     SQLite work that gives the run's outcome. A run that only reads is
//     paired with a read-only open that reads the records with one statement
//     and leaves the WAL and its index in place; a changing run with the same
//     change made in one transaction with the tool's durability, on a store
//     of its own made by the tool.
// The programs run from copies in a temporary folder, as installed files are.
// Standard output is one pipe for every run, drained after each, as when a
// script reads a run's output. Runs take turns, many rounds; each row gives
// the median time, and the median of each paired ratio with its middle half
// (the 25th to 75th percentiles), its spread.
//
//   process_bench [rounds]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "process_timing.h"

namespace {

using Args = std::vector<std::string>;

enum class Floor { None, Read, Change };

// One kind of run. Some alternate between two command lines, so that every
// run changes what the store holds.
struct Series {
    const char* what;
    double goal;  // of the paired ratio to the C floor; 0: none set
    Floor floor;
    double floorGoal;  // of the paired ratio to the SQLite floor; 0: none set
    std::vector<Args> commands;
    std::vector<std::string> outputs = {};  // in even and odd rounds: the floors' text
    std::vector<double> seconds = {}, toCFloor = {}, toSqliteFloor = {};
    int differentOutputs = 0;  // runs whose output was not the one captured
};

// A goal's column, empty when none is set.
std::string goalText(double goal) {
    if (goal <= 0) return "";
    std::ostringstream text;
    text << std::fixed << std::setprecision(2) << goal << "x";
    return text.str();
}

// A paired ratio's median and its middle half.
std::string ratioText(const std::vector<double>& ratios) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(2) << median(ratios) << "x (" << quantile(ratios, 0.25)
         << "-" << quantile(ratios, 0.75) << ")";
    return text.str();
}

void printHeader() {
    std::cout << std::left << std::setw(42) << "run" << std::right << std::setw(11) << "median"
              << std::setw(20) << "/ C floor" << std::setw(7) << "goal" << std::setw(20)
              << "/ SQLite floor" << std::setw(7) << "goal" << std::endl;
}

void printSeries(const Series& s) {
    std::cout << std::left << std::setw(42) << s.what << std::right << std::fixed
              << std::setprecision(3) << std::setw(8) << median(s.seconds) * 1000 << " ms"
              << std::setw(20) << ratioText(s.toCFloor) << std::setw(7) << goalText(s.goal);
    if (s.floor != Floor::None)
        std::cout << std::setw(20) << ratioText(s.toSqliteFloor) << std::setw(7)
                  << goalText(s.floorGoal);
    std::cout << std::endl;
    if (s.differentOutputs > 0)
        std::cout << "  warning: " << s.differentOutputs
                  << " runs printed something else than the floors' text" << std::endl;
}

// The SQLite floor's command line in a round of the parity given.
Args floorCommand(const Series& s, size_t parity, const std::string& dir, const std::string& store,
                  const std::string& floorStore) {
    const std::string floor = dir + "sqlite_floor";
    if (s.floor == Floor::Change)
        return {floor, "change", floorStore, s.outputs[parity], std::to_string(parity)};
    return {floor, "read", store, s.outputs[parity]};
}

// The programs timed, copied into the folder given. The same program run
// from the build folder and from a fresh copy took different numbers of page
// faults at every start (the SQLite floor 90 against 82, some 8% of its
// time), and by different amounts for different programs, as the page cache
// happened to hold their files: fresh copies of all three, made alike, put
// them on the same footing, as files a package has just installed.
const char* const kTimedPrograms[] = {"dravolin", "c_floor", "sqlite_floor"};

bool copyTimedPrograms(const std::string& from, const std::string& to) {
    for (const char* name : kTimedPrograms) {
        std::error_code error;
        std::filesystem::copy_file(from + name, to + name, error);
        if (error) {
            std::cerr << "process_bench: cannot copy " << from << name << ": " << error.message()
                      << std::endl;
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    char folderTemplate[] = "/tmp/dravolin-bench-XXXXXX";
    const std::string work = mkdtemp(folderTemplate);
    const std::string dir = work + "/";
    if (!copyTimedPrograms(folderOfThisProgram(), dir)) return 1;
    const std::string tool = dir + "dravolin";
    const std::string store = work + "/store.db";
    const std::string floorStore = work + "/floor.db";
    OutputPipe output;

    const Args mainJob{tool, "/SVC:ALL", "/SC:16384,4096", "/NGL:0"};
    const Args otherJob{tool, "/SVC:ALL", "/SC:8192,1024", "/NGL:1"};
    // The goals are those of a quiet machine; a busy one gives lower ratios.
    std::vector<Series> all = {
        {"dravolin /HELP", 1.15, Floor::None, 0, {{tool, "/HELP"}}},
        {"main job, changing 18 records", 0, Floor::Change, 1.05, {mainJob, otherJob}},
        // Runs right after the one above, the same command: nothing changes.
        {"main job, values already in force", 0, Floor::Read, 0, {mainJob, otherJob}},
        {"dravolin /SVC:ALL (reads only)", 0, Floor::Read, 1.05, {{tool, "/SVC:ALL"}}},
        // Its goal is against the table report's run: at most 1.05 of it.
        {"dravolin /SVC:ALL /FO:JSON (reads only)",
         0,
         Floor::Read,
         0,
         {{tool, "/SVC:ALL", "/FO:JSON"}}},
        {"dravolin /SVC:ALL /SYS:nowhere", 0, Floor::Read, 0, {{tool, "/SVC:ALL", "/SYS:nowhere"}}},
    };
    // The changing floor's store, made by the tool as the tool's own is.
    setenv("VELOCAN_STORE", floorStore.c_str(), 1);
    output.run(mainJob);
    setenv("VELOCAN_STORE", store.c_str(), 1);
    // The outputs, from the same states of the store as in the rounds: the
    // main job's runs in even rounds, the other job's in odd ones, each
    // after a round of the other.
    const Args jobs[] = {mainJob, otherJob};
    for (size_t parity = 0; parity < 2; ++parity) {
        output.run(jobs[1 - parity]);
        output.drain();
        for (Series& s : all) {
            output.run(s.commands[parity % s.commands.size()]);
            s.outputs.push_back(output.drain());
        }
    }

    const std::string cFloor = dir + "c_floor";
    for (int i = 0; i < rounds; ++i) {
        for (Series& s : all) {
            const size_t parity = static_cast<size_t>(i) % 2;
            const double c = output.run({cFloor, s.outputs[parity]}).seconds;
            const double f =
                s.floor != Floor::None
                    ? output.run(floorCommand(s, parity, dir, store, floorStore)).seconds
                    : 0;
            output.drain();
            const double t = output.run(s.commands[parity % s.commands.size()]).seconds;
            s.differentOutputs += output.drain() != s.outputs[parity];
            s.seconds.push_back(t);
            s.toCFloor.push_back(t / c);
            if (s.floor != Floor::None) s.toSqliteFloor.push_back(t / f);
        }
    }
    std::cout << rounds << " rounds, standard output a pipe; medians of the time and of the paired"
              << std::endl
              << "ratios, with their middle half: to the C floor, a static C program that sets"
              << std::endl
              << "the user's locale and writes the same bytes a line at a time, and for the runs"
              << std::endl
              << "that open the store to the SQLite floor, the same as a static PIE with the"
              << std::endl
              << "tool's SQLite: a read-only open reading the records with one statement, or"
              << std::endl
              << "the same 18 records changed in one transaction with the tool's durability"
              << std::endl;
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

    for (const std::string& base : {store, floorStore})
        for (const char* suffix : {"", "-wal", "-shm"}) std::remove((base + suffix).c_str());
    for (const char* name : kTimedPrograms) std::remove((dir + name).c_str());
    rmdir(work.c_str());
    return 0;
}
