// Runs a program (by default the built dravolin beside the test program) as
// an administrator would: arguments, standard input, environment, and the
// captured output and exit code.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct ToolRun {
    int exitCode = -1;
    std::string out;        // standard output, line ends normalised to "\n"
    std::string err;        // standard error, line ends normalised to "\n"
    bool timedOut = false;  // killed when its time ran out
};

struct ToolOptions {
    std::string input;  // fed to standard input, which is then closed
    // Variables to set (a value) or remove (nullopt) for the child only.
    std::map<std::string, std::optional<std::string>> env;
    std::string program;  // empty: the dravolin executable beside the tests
    bool keepLineEnds = false;
    // When set, standard error goes to this file as the program writes it, so
    // that a test can watch it during the run; `err` is read from it after.
    std::string errorFile;
    // The folder the program starts in; empty: on POSIX the tests' own home
    // (withTestsOwnPlaces), on Windows the test's.
    std::string workingDir;
    // POSIX: a run that may write keepalive values (one that names MKA or
    // VELOCAN_SYSROOT, or any run with this set) is kept away from the
    // machine's own (support/keepalive_guard.h); this folder, when set, is
    // its /etc/sysctl.d instead of a fresh one, and the run must get private
    // namespaces.
    std::string sysctlFolder;
    // POSIX: a run still going after this long is killed and marked
    // `timedOut`, so that a run that hangs fails its test instead of holding
    // the suite; zero: no limit.
    std::chrono::milliseconds timeout{0};
};

ToolRun runTool(const std::vector<std::string>& args, const ToolOptions& options = {});

// Folder of the running test program, with a trailing separator.
std::string testBinaryDir();
// The program `name` (with ".exe" on Windows) in testBinaryDir().
std::string programBeside(const std::string& name);
// The built tool's path: dravolin or dravolin.exe in testBinaryDir().
std::string toolPath();
std::string normalizeLineEnds(const std::string& text);
bool runningOnWindows();
// `text` as a run takes it in its environment and command line: in the ANSI
// code page on Windows, UTF-8 on POSIX; nullopt when a character has no
// byte of its own there.
std::optional<std::string> runTextOf(const std::u16string& text);

// `options` with the places the test did not name made the tests' own: a
// run given no store finds none of the caller's (VELOCAN_STORE removed) and,
// on POSIX, a home folder of the tests' own (HOME, XDG_CONFIG_HOME removed),
// which is also the folder it starts in, so that whatever it makes unasked
// stays in a temporary folder.
ToolOptions withTestsOwnPlaces(const ToolOptions& options);

// Platform part, in tool_runner_<platform>.cpp.
ToolRun spawnAndWait(const std::string& program, const std::vector<std::string>& args,
                     const ToolOptions& options);
std::string runningProgramPath();
